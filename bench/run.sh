#!/usr/bin/env bash
# run.sh BUILD_DIR - measures kozpack and the kozmini stub against other archivers and
# self-extractors on the benchmark corpus, and writes bench/results.md and bench/results.png.
#
#   BENCH_CORPUS=full|small   corpus of about 100 MB (default) or its 10 MB subset
#   BENCH_RUNS=N              runs of every command (default 5)
#   BENCH_RESULTS=FILE        where the report goes (default bench/results.md; the plot goes
#                             beside it, with the extension .png)
#
# What is measured, all on the same folder:
#   packing   kozpack -9 and its default level against zip -9, zip -6 (the folder), gzip -9
#             and libdeflate-gzip -12 (the tar of the folder): bytes and time
#   testing   the stub's -t against unzipsfx -t, unzip -t and 7z t (a zip -9 of the folder)
#             and libdeflate-gunzip -t (the tar at level 12)
#   unpacking into a fresh folder on tmpfs (/dev/shm) and on the disk the build lives on: the
#             stub against unzipsfx, unzip, tar xzf (gzip -9) and tar xf (the plain tar)
#   and, once and untimed, the system calls of one extraction (strace -f -c) and how often it
#   opens /etc/localtime.
# Every command's wall time is taken around its process alone (bash's EPOCHREALTIME); its peak
# memory comes from /usr/bin/time, which runs it directly, so the figure is the program's own.
# Setting up (removing the previous run's folder) is not timed; commands run in turns, one run
# of each per round, so that a change in the machine's load hits all of them alike.
#
# The corpus comes from shared/bench/make-corpus.sh beside the repository and is kept in
# BUILD_DIR/bench-corpus-KIND between runs.
set -euo pipefail
export LC_ALL=C

BUILD="$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)"
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KIND="${BENCH_CORPUS:-full}"
RUNS="${BENCH_RUNS:-5}"
# shared/ lies beside the repository, or beside the folder of worktrees.
MAKE_CORPUS="$ROOT/../shared/bench/make-corpus.sh"
[ -e "$MAKE_CORPUS" ] || MAKE_CORPUS="$ROOT/../../shared/bench/make-corpus.sh"
RESULTS="${BENCH_RESULTS:-$ROOT/bench/results.md}"
PLOT="${RESULTS%.md}.png"
KOZPACK="$BUILD/kozpack"
STUB="$BUILD/kozmini"
# The stub may grow by this much over its size before the speed work (main at 248be6c, with
# the layered core).
STUB_BEFORE=6417
STUB_BUDGET=1024

case "$KIND" in full|small) ;; *) echo "BENCH_CORPUS must be full or small" >&2; exit 2 ;; esac
[ -x "$KOZPACK" ] && [ -x "$STUB" ] || { echo "build kozpack and kozmini first" >&2; exit 2; }
[ -x "$MAKE_CORPUS" ] || [ -f "$MAKE_CORPUS" ] || { echo "missing $MAKE_CORPUS" >&2; exit 2; }

# --- the peers and tools, from Debian's packages when missing.
need=()
command -v zip >/dev/null || need+=(zip)
command -v unzip >/dev/null && command -v unzipsfx >/dev/null || need+=(unzip)
command -v 7z >/dev/null || need+=(p7zip-full)
command -v libdeflate-gzip >/dev/null && command -v libdeflate-gunzip >/dev/null ||
  need+=(libdeflate-tools)
command -v gzip >/dev/null || need+=(gzip)
[ -x /usr/bin/time ] || need+=(time)
command -v tar >/dev/null || need+=(tar)
command -v strace >/dev/null || need+=(strace)
command -v gnuplot >/dev/null || need+=(gnuplot-nox)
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
SHM="/dev/shm/koz-bench-$$"
cd "$WORK"
find . -mindepth 1 -maxdepth 1 ! -name corpus -exec rm -rf {} +
rm -rf "$SHM" && mkdir -p "$SHM"
trap 'rm -rf "$SHM"' EXIT
CORPUS_FILES=$(find corpus -type f | wc -l)
CORPUS_DIRS=$(find corpus -type d | wc -l)
CORPUS_BYTES=$(find corpus -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

# --- the archives that the tests and extractions read, made once and not timed. --sort keeps
# the tar the same on every machine.
tar --sort=name -cf corpus.tar corpus
TAR_BYTES=$(stat -c %s corpus.tar)
gzip -9 -c corpus.tar > ref9.tar.gz
libdeflate-gzip -12 -c corpus.tar > ref12.tar.gz
zip -q -9 -r ref9.zip corpus
# unzipsfx with the zip appended, offsets fixed by zip -A.
cat /usr/bin/unzipsfx ref9.zip > ref9.sfx
zip -q -A ref9.sfx
chmod +x ref9.sfx
"$KOZPACK" create -q -9 -o ref9.exe corpus

# --- the commands. For each name: the folder it runs in, what is done first (not timed), the
# program and its arguments (timed), and where its standard output goes.
names=()
declare -A dir setup run out group product
add() { # name group dir setup run [stdout]
  names+=("$1"); group[$1]=$2; dir[$1]=$3; setup[$1]=$4; run[$1]=$5; out[$1]=${6:-/dev/null}
}
# Packing: the product's size counts.
add koz9 pack "$WORK" "rm -f out9.exe" "$KOZPACK create -q -9 -o out9.exe corpus"
add koz_default pack "$WORK" "rm -f outd.exe" "$KOZPACK create -q -o outd.exe corpus"
add zip9 pack "$WORK" "rm -f out9.zip" "zip -q -9 -r out9.zip corpus"
add zip6 pack "$WORK" "rm -f out6.zip" "zip -q -6 -r out6.zip corpus"
add koz9_tar pack "$WORK" "rm -f tar9.koz" \
  "$KOZPACK create -q -9 --archive-only -o tar9.koz corpus.tar"
add gzip9_tar pack "$WORK" ":" "gzip -9 -c corpus.tar" corpus.tar.gz
add libdeflate12_tar pack "$WORK" ":" "libdeflate-gzip -12 -c corpus.tar" corpus.tar.ldgz
product=([koz9]=out9.exe [koz_default]=outd.exe [zip9]=out9.zip [zip6]=out6.zip
         [koz9_tar]=tar9.koz [gzip9_tar]=corpus.tar.gz [libdeflate12_tar]=corpus.tar.ldgz)
# Testing: decode and check everything, write nothing.
add koz_test test "$WORK" ":" "./ref9.exe -t -*"
add unzipsfx_test test "$WORK" ":" "./ref9.sfx -tqq"
add unzip_test test "$WORK" ":" "unzip -tqq ref9.zip"
add 7z_test test "$WORK" ":" "7z t -bd ref9.zip"
add libdeflate_test test "$WORK" ":" "libdeflate-gunzip -t ref12.tar.gz"
# Unpacking into a fresh folder; the previous run's folder is removed first.
for place in shm disk; do
  base="$WORK/x"; [ "$place" = shm ] && base="$SHM/x"
  add "koz_extract_$place" "extract_$place" "${base}1" \
    "rm -rf ${base}1 && mkdir ${base}1" "$WORK/ref9.exe -*"
  add "unzipsfx_extract_$place" "extract_$place" "${base}2" \
    "rm -rf ${base}2 && mkdir ${base}2" "$WORK/ref9.sfx -qo"
  add "unzip_extract_$place" "extract_$place" "${base}3" \
    "rm -rf ${base}3 && mkdir ${base}3" "unzip -qo $WORK/ref9.zip"
  add "tar_xzf_$place" "extract_$place" "${base}4" \
    "rm -rf ${base}4 && mkdir ${base}4" "tar xzf $WORK/ref9.tar.gz"
  add "tar_xf_$place" "extract_$place" "${base}5" \
    "rm -rf ${base}5 && mkdir ${base}5" "tar xf $WORK/corpus.tar"
done

run_once() { # name -> appends "seconds peak_kb" to times.NAME
  local name=$1 t0 t1
  (cd "$WORK" && eval "${setup[$name]}") || { echo "setup failed: $name" >&2; exit 1; }
  mkdir -p "${dir[$name]}"
  t0=$EPOCHREALTIME
  # shellcheck disable=SC2086 # the command line is split into words on purpose
  if ! (set -f && cd "${dir[$name]}" &&
        /usr/bin/time -f '%M' -o "$WORK/time.out" ${run[$name]} > "${out[$name]}" 2> "$WORK/err.out"); then
    echo "command failed: $name: ${run[$name]}" >&2
    cat "$WORK/err.out" >&2
    exit 1
  fi
  t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }') $(tail -n 1 "$WORK/time.out")" \
    >> "$WORK/times.$name"
}

for name in "${names[@]}"; do : > "times.$name"; done
echo "corpus: $KIND, $CORPUS_FILES files, $CORPUS_BYTES bytes; $RUNS rounds of ${#names[@]} commands"
for round in $(seq 1 "$RUNS"); do
  for name in "${names[@]}"; do run_once "$name"; done
  echo "round $round done"
done

# Extracted files must be exactly the corpus, or the speed means nothing.
for place in shm disk; do
  base="$WORK/x"; [ "$place" = shm ] && base="$SHM/x"
  diff -r corpus "${base}1/corpus" > /dev/null ||
    { echo "kozmini extraction ($place) differs from the corpus" >&2; exit 1; }
done

# --- system calls of one extraction into a fresh folder on tmpfs, not timed.
rm -rf "$SHM/s" && mkdir "$SHM/s"
(cd "$SHM/s" && strace -f -c -o "$WORK/strace.count" "$WORK/ref9.exe" -* > /dev/null)
rm -rf "$SHM/s" && mkdir "$SHM/s"
(cd "$SHM/s" && strace -f -e trace=open,openat -o "$WORK/strace.open" "$WORK/ref9.exe" -* > /dev/null)
rm -rf "$SHM/s"
SYSCALLS=$(awk '$NF == "total" { print $4 }' strace.count)
LOCALTIME_OPENS=$(grep -c '/etc/localtime' strace.open || true)
syscall_rows() { # the busiest calls: name calls errors
  awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { print $NF, $4, (NF == 6 ? $5 : 0) }' strace.count |
    sort -k2,2nr | head -8
}

# --- figures.
stat_of() { # name column(1 seconds, 2 KB) -> "median min max"
  sort -n -k"$2","$2" "times.$1" | awk -v c="$2" '{ v[NR] = $c }
    END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; print m, v[1], v[NR] }'
}
median() { stat_of "$1" 1 | cut -d' ' -f1; }
size_of() { stat -c %s "$WORK/${product[$1]}"; }
commas() { printf '%s' "$1" | rev | sed -E 's/([0-9]{3})/\1,/g; s/,$//' | rev; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
rate() { awk -v bytes="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.0f", bytes / s / 1e6; else print "-" }'; }
verdict() { # value goal: met when value <= goal
  if awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; then echo met; else echo "not met"; fi
}
verdict_at_least() { # value goal: met when value >= goal
  if awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; then echo met; else echo "not met"; fi
}

STUB_BYTES=$(stat -c %s "$STUB")
K9=$(size_of koz9); KD=$(size_of koz_default); Z9=$(size_of zip9); Z6=$(size_of zip6)
G9=$(size_of gzip9_tar); KT=$(size_of koz9_tar); L12=$(size_of libdeflate12_tar)
T_KD=$(median koz_default); T_Z6=$(median zip6)
T_KT=$(median koz_test); T_UT=$(median unzipsfx_test); T_LT=$(median libdeflate_test)
T_KXS=$(median koz_extract_shm); T_UXS=$(median unzipsfx_extract_shm)
T_KXD=$(median koz_extract_disk); T_TXD=$(median tar_xf_disk)
STUB_PEAK_KB=$(for n in koz_test koz_extract_shm koz_extract_disk; do stat_of "$n" 2 | cut -d' ' -f3; done |
               sort -n | tail -1)
EXTRACTED=$((CORPUS_FILES))
PER_FILE=$(awk -v c="$SYSCALLS" -v f="$EXTRACTED" 'BEGIN { printf "%.1f", c / f }')

cpu="$(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
mem="$(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
disk_fs="$(df -T "$WORK" | awk 'NR == 2 { print $2 }')"

# --- the plot: one panel per group, median seconds with min-max bars, kozmini in its own colour.
for g in test extract_shm extract_disk pack; do
  for name in "${names[@]}"; do
    [ "${group[$name]}" = "$g" ] || continue
    read -r s smin smax < <(stat_of "$name" 1)
    colour=2; case "$name" in koz*) colour=1 ;; esac
    echo "$name $s $smin $smax $colour"
  done > "plot.$g"
done
gnuplot <<EOF
set terminal pngcairo size 1400,900 font "sans,10" noenhanced
set output "$PLOT"
set multiplot layout 2,2 title "kozmini against its peers: $(commas "$CORPUS_BYTES") bytes in $(commas "$CORPUS_FILES") files; median of $RUNS runs, bars from min to max"
set style fill solid 0.8 border -1
set boxwidth 0.6
set grid ytics
set yrange [0:*]
set xtics rotate by -30
set ylabel "seconds"
set linetype 1 lc rgb "#c0392b"
set linetype 2 lc rgb "#7f8c8d"
set title "test every entry (-t): lower is better"
plot "plot.test" using 0:2:5:xtic(1) with boxes lc variable notitle, "" using 0:2:3:4 with yerrorbars lc rgb "black" pt -1 notitle
set title "extract into a fresh folder on tmpfs"
plot "plot.extract_shm" using 0:2:5:xtic(1) with boxes lc variable notitle, "" using 0:2:3:4 with yerrorbars lc rgb "black" pt -1 notitle
set title "extract into a fresh folder on the disk ($disk_fs)"
plot "plot.extract_disk" using 0:2:5:xtic(1) with boxes lc variable notitle, "" using 0:2:3:4 with yerrorbars lc rgb "black" pt -1 notitle
set title "pack (the tar for *_tar)"
plot "plot.pack" using 0:2:5:xtic(1) with boxes lc variable notitle, "" using 0:2:3:4 with yerrorbars lc rgb "black" pt -1 notitle
unset multiplot
EOF

{
  echo "# Benchmark results"
  echo
  echo "Written by \`make bench\` (bench/run.sh). Every figure is the median of $RUNS runs, with"
  echo "min and max; the commands ran in turns, one run of each per round. Times are wall"
  echo "seconds of the command's own process; peak memory is its maximum resident set."
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "- Machine: $cpu, $(nproc) cores, $mem, $(uname -sr); the disk is $disk_fs"
  echo "- Load average when the figures were taken: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "- Corpus: \`make-corpus.sh\` ${KIND}: $(commas "$CORPUS_FILES") files in $(commas "$CORPUS_DIRS") folders, $(commas "$CORPUS_BYTES") bytes (tar: $(commas "$TAR_BYTES") bytes); built in ${CORPUS_SECONDS} s"
  [ -n "$MISSING_NOTE" ] && echo "- Note: $MISSING_NOTE"
  echo "- kozmini stub: $(commas "$STUB_BYTES") bytes"
  echo "- Tools: $(zip -v | sed -n 2p | sed 's/^ *//'); $(unzip -v | head -1 | cut -d' ' -f1-2); $(7z i 2>/dev/null | grep -m1 '7-Zip' | cut -d: -f1 | sed 's/ *$//'); libdeflate-gzip $(libdeflate-gzip -V 2>&1 | head -1 | grep -o '[0-9][0-9.]*' | head -1); $(gzip --version | head -1); $(tar --version | head -1)"
  echo
  echo "![median seconds per command]($(basename "$PLOT"))"
  echo
  echo "## Commands"
  echo
  echo "| name | runs in | set-up (not timed) | command (timed) |"
  echo "|---|---|---|---|"
  for name in "${names[@]}"; do
    where="${dir[$name]}"; where="${where/#$WORK/.}"; where="${where/#$SHM//dev/shm/…}"
    redirect=""; [ "${out[$name]}" != /dev/null ] && redirect=" > ${out[$name]}"
    echo "| $name | \`$where\` | \`$(printf '%s' "${setup[$name]}" | sed "s#$WORK/#./#g; s#$WORK#.#g; s#$SHM#/dev/shm/…#g")\` | \`$(printf '%s' "${run[$name]}" | sed "s#$BUILD/##g; s#$WORK/##g")$redirect\` |"
  done
  echo
  echo "ref9.exe is \`kozpack create -9\` of the folder; ref9.zip is \`zip -9 -r\` of it, and"
  echo "ref9.sfx is unzipsfx with ref9.zip appended (\`zip -A\`); ref9.tar.gz and ref12.tar.gz are"
  echo "the tar at \`gzip -9\` and at \`libdeflate-gzip -12\`. All are made once, before the rounds."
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
  echo "| \`-t\` at least as fast as \`libdeflate-gunzip -t\` | koz_test time / libdeflate_test time = $(ratio "$T_KT" "$T_LT") (goal <= 1) | $(verdict "$(ratio "$T_KT" "$T_LT")" 1) |"
  echo "| \`-t\` about four times as fast as unzipsfx \`-tqq\` | unzipsfx_test time / koz_test time = $(ratio "$T_UT" "$T_KT") (goal >= 4) | $(verdict_at_least "$(ratio "$T_UT" "$T_KT")" 4) |"
  echo "| extraction on tmpfs at least three times as fast as unzipsfx \`-qo\` | unzipsfx_extract_shm / koz_extract_shm = $(ratio "$T_UXS" "$T_KXS") (goal >= 3) | $(verdict_at_least "$(ratio "$T_UXS" "$T_KXS")" 3) |"
  echo "| extraction on disk within 10% of \`tar xf\` | koz_extract_disk / tar_xf_disk = $(ratio "$T_KXD" "$T_TXD") (goal <= 1.100) | $(verdict "$(ratio "$T_KXD" "$T_TXD")" 1.100) |"
  echo "| at most 10 system calls per extracted file | $(commas "$SYSCALLS") calls / $(commas "$EXTRACTED") files = $PER_FILE (goal <= 10) | $(verdict "$PER_FILE" 10) |"
  echo "| /etc/localtime read once per run | opened $LOCALTIME_OPENS times (goal 1) | $(verdict "$LOCALTIME_OPENS" 1) |"
  echo "| stub at most $STUB_BUDGET bytes larger than before the speed work ($(commas $STUB_BEFORE)) | $(commas "$STUB_BYTES") bytes, $((STUB_BYTES - STUB_BEFORE)) more (goal <= $STUB_BUDGET) | $(verdict $((STUB_BYTES - STUB_BEFORE)) $STUB_BUDGET) |"
  echo "| stub's peak memory under 1 MiB | $(commas "$STUB_PEAK_KB") KB, the largest of its test and extraction runs (goal < 1024) | $(verdict "$STUB_PEAK_KB" 1023) |"
  echo
  echo "Other ratios: koz_default / zip6 bytes = $(ratio "$KD" "$Z6"); koz9 / gzip9_tar bytes = $(ratio "$K9" "$G9"); koz9_tar / libdeflate12_tar bytes = $(ratio "$KT" "$L12");"
  echo "test time against unzip -t $(ratio "$(median unzip_test)" "$T_KT")x and 7z t $(ratio "$(median 7z_test)" "$T_KT")x (theirs / ours);"
  echo "extraction on disk against unzipsfx $(ratio "$(median unzipsfx_extract_disk)" "$T_KXD")x (theirs / ours); on tmpfs against tar xf $(ratio "$T_KXS" "$(median tar_xf_shm)")x (ours / theirs)."
  echo
  echo "## System calls of one extraction"
  echo
  echo "\`strace -f -c\` of the stub extracting the corpus into a fresh folder on tmpfs: $(commas "$SYSCALLS") calls for"
  echo "$(commas "$CORPUS_FILES") files and $(commas "$CORPUS_DIRS") folders. The busiest:"
  echo
  echo "| call | calls | failed |"
  echo "|---|---:|---:|"
  syscall_rows | while read -r call calls errors; do echo "| $call | $(commas "$calls") | $(commas "$errors") |"; done
} > "$RESULTS"
echo "wrote $RESULTS and $PLOT"
cat "$RESULTS"
