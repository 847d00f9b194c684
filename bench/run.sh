#!/usr/bin/env bash
# run.sh BUILD_DIR - measures kozpack and the kozmini stub against zip, gzip and unzipsfx on the
# benchmark corpus, and writes bench/results.md.
#
#   BENCH_CORPUS=full|small   corpus of about 100 MB (default) or its 10 MB subset
#   BENCH_RUNS=N              runs of every command (default 5)
#   BENCH_RESULTS=FILE        where the report goes (default bench/results.md)
#
# The corpus comes from ../shared/bench/make-corpus.sh beside the repository and is kept in
# BUILD_DIR/bench-corpus-KIND between runs. Commands run in turns (one run of each, then the
# next round), so that a change in the machine's load hits all of them alike. Each run is
# timed by /usr/bin/time, which also gives its peak memory.
set -euo pipefail
export LC_ALL=C

BUILD="$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KIND="${BENCH_CORPUS:-full}"
RUNS="${BENCH_RUNS:-5}"
MAKE_CORPUS="$ROOT/../shared/bench/make-corpus.sh"
RESULTS="${BENCH_RESULTS:-$ROOT/bench/results.md}"
KOZPACK="$BUILD/kozpack"
STUB="$BUILD/kozmini"

case "$KIND" in full|small) ;; *) echo "BENCH_CORPUS must be full or small" >&2; exit 2 ;; esac
[ -x "$KOZPACK" ] && [ -x "$STUB" ] || { echo "build kozpack and kozmini first" >&2; exit 2; }
[ -x "$MAKE_CORPUS" ] || [ -f "$MAKE_CORPUS" ] || { echo "missing $MAKE_CORPUS" >&2; exit 2; }

# --- the peers, from Debian's packages when missing.
need=()
command -v zip >/dev/null || need+=(zip)
command -v unzip >/dev/null && command -v unzipsfx >/dev/null || need+=(unzip)
command -v gzip >/dev/null || need+=(gzip)
[ -x /usr/bin/time ] || need+=(time)
command -v tar >/dev/null || need+=(tar)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi

# --- the corpus. When the machine image lacks some of the manifest's source files, the
# corpus is built from a copy of the manifest without them, and results.md says so.
CORPUS_DIR="$BUILD/bench-corpus-$KIND"
MISSING_NOTE=""
if [ ! -f "$CORPUS_DIR.done" ]; then
  rm -rf "$CORPUS_DIR" "$CORPUS_DIR.note"
  mkdir -p "$CORPUS_DIR"
  manifest_dir="$(dirname "$MAKE_CORPUS")"
  manifest="$manifest_dir/corpus-$KIND.manifest"
  missing="$(awk -F'\t' '!/^#/ && $3 != "random" { print $4 }' "$manifest" |
             while read -r src; do [ -e "$src" ] || echo "$src"; done)"
  flag=(); [ "$KIND" = small ] && flag=(--small)
  start=$(date +%s.%N)
  if [ -z "$missing" ]; then
    bash "$MAKE_CORPUS" "${flag[@]}" "$CORPUS_DIR/corpus"
  else
    shim="$(mktemp -d)"
    cp "$MAKE_CORPUS" "$shim/make-corpus.sh"
    for m in full small; do
      printf '%s\n' "$missing" | awk -F'\t' 'NR == FNR { gone[$0] = 1; next }
        /^#/ || !($4 in gone)' - "$manifest_dir/corpus-$m.manifest" > "$shim/corpus-$m.manifest"
    done
    read -r n bytes < <(printf '%s\n' "$missing" | awk -F'\t' 'NR == FNR { gone[$0] = 1; next }
      !/^#/ && ($4 in gone) { n++; b += $6 } END { print n + 0, b + 0 }' - "$manifest")
    bash "$shim/make-corpus.sh" "${flag[@]}" "$CORPUS_DIR/corpus"
    rm -rf "$shim"
    echo "$n files of the manifest ($bytes bytes) are absent from this machine image and were left out; the figures are for the rest." > "$CORPUS_DIR.note"
  fi
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }' > "$CORPUS_DIR.seconds"
  touch "$CORPUS_DIR.done"
fi
[ -f "$CORPUS_DIR.note" ] && MISSING_NOTE="$(cat "$CORPUS_DIR.note")"
CORPUS_SECONDS="$(cat "$CORPUS_DIR.seconds" 2>/dev/null || echo '?')"

# Outputs go beside the corpus folder, so that every command names it plainly as `corpus`.
WORK="$CORPUS_DIR"
cd "$WORK"
find . -mindepth 1 -maxdepth 1 ! -name corpus -exec rm -rf {} +
CORPUS_FILES=$(find corpus -type f | wc -l)
CORPUS_BYTES=$(find corpus -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
# The tar of the folder, made once and not timed; --sort keeps it the same on every machine.
tar --sort=name -cf corpus.tar corpus
TAR_BYTES=$(stat -c %s corpus.tar)
# unzipsfx with a zip -9 of the folder appended, offsets fixed by zip -A.
zip -q -9 -r ref9.zip corpus
cat /usr/bin/unzipsfx ref9.zip > ref9.sfx
zip -q -A ref9.sfx
chmod +x ref9.sfx
"$KOZPACK" create -q -9 -o ref9.exe corpus

# --- the commands: name, then the shell text. Each runs in $WORK from a clean state.
names=(koz9 koz_default zip9 zip6 gzip9_tar koz9_tar koz_sfx_test unzipsfx_test koz_sfx_extract
       unzipsfx_extract)
declare -A cmd=(
  [koz9]="rm -f out9.exe; $KOZPACK create -q -9 -o out9.exe corpus"
  [koz_default]="rm -f outd.exe; $KOZPACK create -q -o outd.exe corpus"
  [zip9]="rm -f out9.zip; zip -q -9 -r out9.zip corpus"
  [zip6]="rm -f out6.zip; zip -q -6 -r out6.zip corpus"
  [gzip9_tar]="gzip -9 -c corpus.tar > corpus.tar.gz"
  [koz9_tar]="rm -f tar9.koz; $KOZPACK create -q -9 --archive-only -o tar9.koz corpus.tar"
  [koz_sfx_test]="./ref9.exe -t -*"
  [unzipsfx_test]="./ref9.sfx -tqq"
  [koz_sfx_extract]="rm -rf x1 && mkdir x1 && cd x1 && ../ref9.exe -*"
  [unzipsfx_extract]="rm -rf x2 && mkdir x2 && cd x2 && ../ref9.sfx -qo"
)
# What each command's output is compared by: a file whose size counts, or nothing.
declare -A product=(
  [koz9]=out9.exe [koz_default]=outd.exe [zip9]=out9.zip [zip6]=out6.zip
  [gzip9_tar]=corpus.tar.gz [koz9_tar]=tar9.koz
)

for name in "${names[@]}"; do : > "times.$name"; done
echo "corpus: $KIND, $CORPUS_FILES files, $CORPUS_BYTES bytes; $RUNS rounds of ${#names[@]} commands"
for round in $(seq 1 "$RUNS"); do
  for name in "${names[@]}"; do
    if ! /usr/bin/time -f '%e %M' -o time.out bash -c "${cmd[$name]}" > /dev/null 2> err.out; then
      echo "command failed: $name: ${cmd[$name]}" >&2
      cat err.out >&2
      exit 1
    fi
    tail -n 1 time.out >> "times.$name"
  done
  echo "round $round done"
done

# Extracted files must be exactly the corpus, or the speed means nothing.
diff -r corpus x1/corpus > /dev/null || { echo "kozmini extraction differs from the corpus" >&2; exit 1; }

# --- figures.
stat_of() { # name column(1 seconds, 2 KB) -> "median min max"
  sort -n -k"$2","$2" "times.$1" | awk -v c="$2" '{ v[NR] = $c }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}
median() { stat_of "$1" 1 | cut -d' ' -f1; }
size_of() { stat -c %s "${product[$1]}"; }
commas() { printf '%s' "$1" | rev | sed -E 's/([0-9]{3})/\1,/g; s/,$//' | rev; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
rate() { awk -v bytes="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.0f", bytes / s / 1e6; else print "-" }'; }

STUB_BYTES=$(stat -c %s "$STUB")
K9=$(size_of koz9); KD=$(size_of koz_default); Z9=$(size_of zip9); Z6=$(size_of zip6)
G9=$(size_of gzip9_tar); KT=$(size_of koz9_tar)
T_KD=$(median koz_default); T_Z6=$(median zip6)
T_KT=$(median koz_sfx_test); T_UT=$(median unzipsfx_test)
T_KX=$(median koz_sfx_extract); T_UX=$(median unzipsfx_extract)
verdict() { if awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; then echo met; else echo "not met"; fi; }

cpu="$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
mem="$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
{
  echo "# Benchmark results"
  echo
  echo "Written by \`make bench\` (bench/run.sh). Every figure is the median of $RUNS runs, with"
  echo "min and max; the commands ran in turns, one run of each per round."
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- Machine: $cpu, $(nproc) cores, $mem, $(uname -sr)"
  echo "- Load average when the figures were taken: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "- Corpus: \`make-corpus.sh\` ${KIND}: $(commas "$CORPUS_FILES") files, $(commas "$CORPUS_BYTES") bytes (tar: $(commas "$TAR_BYTES") bytes); built in ${CORPUS_SECONDS} s"
  [ -n "$MISSING_NOTE" ] && echo "- Note: $MISSING_NOTE"
  echo "- kozmini stub: $(commas "$STUB_BYTES") bytes"
  echo "- Tools: $(zip -v | sed -n 2p | sed 's/^ *//'); $(gzip --version | head -1); $(unzip -v | head -1 | cut -d' ' -f1-2)"
  echo
  echo "## Commands"
  echo
  echo "| name | command (run in the folder that holds \`corpus\`) |"
  echo "|---|---|"
  for name in "${names[@]}"; do
    echo "| $name | \`$(printf '%s' "${cmd[$name]}" | sed "s#$BUILD/##g")\` |"
  done
  echo
  echo "ref9.exe is \`kozpack create -9\` of the folder; ref9.sfx is unzipsfx with \`zip -9 -r\` of"
  echo "the folder appended (\`zip -A\`). Both test and extract the same files."
  echo
  echo "## Figures"
  echo
  echo "| name | bytes | seconds: median (min-max) | MB/s | peak memory, KB: median (min-max) |"
  echo "|---|---:|---|---:|---|"
  for name in "${names[@]}"; do
    read -r s smin smax < <(stat_of "$name" 1)
    read -r k kmin kmax < <(stat_of "$name" 2)
    bytes="-"; [ -n "${product[$name]:-}" ] && bytes="$(commas "$(size_of "$name")")"
    input=$CORPUS_BYTES; case "$name" in *tar) input=$TAR_BYTES ;; esac
    echo "| $name | $bytes | $s ($smin-$smax) | $(rate "$input" "$s") | $(commas "$k") ($(commas "$kmin")-$(commas "$kmax")) |"
  done
  echo
  echo "MB/s is corpus bytes (tar bytes for the tar rows) per second."
  echo
  echo "## Ratios against the goals"
  echo
  echo "| goal | figure | verdict |"
  echo "|---|---|---|"
  echo "| \`-9\` at least 5% smaller than \`zip -9 -r\` | koz9 / zip9 = $(ratio "$K9" "$Z9") (goal <= 0.950) | $(verdict "$(ratio "$K9" "$Z9")" 0.950) |"
  echo "| tar packed at \`-9\` smaller than \`gzip -9\` | koz9_tar / gzip9_tar = $(ratio "$KT" "$G9") (goal < 1) | $(verdict "$(ratio "$KT" "$G9")" 0.99999) |"
  echo "| default level at least twice as fast as \`zip -6 -r\` | koz_default time / zip6 time = $(ratio "$T_KD" "$T_Z6") (goal <= 0.500) | $(verdict "$(ratio "$T_KD" "$T_Z6")" 0.500) |"
  echo "| default level no larger than \`zip -9 -r\` | koz_default / zip9 = $(ratio "$KD" "$Z9") (goal <= 1) | $(verdict "$(ratio "$KD" "$Z9")" 1) |"
  echo
  echo "Decoding, for comparison (no goal set): the stub tests at $(rate "$CORPUS_BYTES" "$T_KT") MB/s against"
  echo "unzipsfx's $(rate "$CORPUS_BYTES" "$T_UT") MB/s (time ratio $(ratio "$T_KT" "$T_UT")), and extracts at"
  echo "$(rate "$CORPUS_BYTES" "$T_KX") MB/s against $(rate "$CORPUS_BYTES" "$T_UX") MB/s (time ratio $(ratio "$T_KX" "$T_UX"))."
  echo "Other ratios: koz_default / zip6 bytes = $(ratio "$KD" "$Z6"); koz9 / gzip9_tar bytes = $(ratio "$K9" "$G9")."
} > "$RESULTS"
echo "wrote $RESULTS"
cat "$RESULTS"
