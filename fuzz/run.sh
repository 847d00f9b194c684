#!/usr/bin/env bash
# Runs the libFuzzer targets one after another, or minimises what they found into the corpus.
#
#   fuzz/run.sh BUILD FUZZ_BUILD SECONDS   each target for SECONDS, from the committed corpus,
#                                           the reproducers and fresh seeds (made with
#                                           BUILD/kozpack); new inputs go to FUZZ_BUILD/corpus
#   fuzz/run.sh --merge FUZZ_BUILD          fuzz/corpus/TARGET becomes the smallest set of its
#                                           files and FUZZ_BUILD/corpus/TARGET that keeps every
#                                           edge they reach (edges only, not hit counts: that
#                                           keeps the committed corpus to tens of KB)
#
# One target at a time: the machine's cores are shared. A finding lands in
# FUZZ_BUILD/crashes/TARGET/; once fixed, it belongs in fuzz/reproducers/TARGET/, which
# `make test` replays. FUZZ_TARGETS picks targets (default: all four).
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(${FUZZ_TARGETS:-run decode roundtrip stub_stream})

# Longest input per target: the run's scan covers 4000 bytes, decoded entries and files to
# pack need some room beyond one window's worth of matches.
max_len() {
    case $1 in
        run) echo 8192 ;;
        decode) echo 8192 ;;
        roundtrip) echo 32768 ;;
        stub_stream) echo 8192 ;;
    esac
}

if [ "${1:-}" = --merge ]; then
    fuzz_build=$2
    for t in "${targets[@]}"; do
        merged=$(mktemp -d)
        "$fuzz_build/fuzz_$t" -merge=1 -use_counters=0 -max_len="$(max_len "$t")" "$merged" \
            "fuzz/corpus/$t" \
            "$fuzz_build/corpus/$t" 2>&1 | grep -E 'MERGE-OUTER: [0-9]+ new files' || true
        rm -f "fuzz/corpus/$t"/*
        cp "$merged"/* "fuzz/corpus/$t"/
        rm -rf "$merged"
        echo "fuzz/corpus/$t: $(ls "fuzz/corpus/$t" | wc -l) files, $(cat "fuzz/corpus/$t"/* | wc -c) bytes"
    done
    exit 0
fi

build=$1 fuzz_build=$2 seconds=$3
python3 fuzz/make_seeds.py "$build/kozpack" "$fuzz_build/seeds"
for t in "${targets[@]}"; do
    mkdir -p "$fuzz_build/corpus/$t" "$fuzz_build/crashes/$t"
    log="$fuzz_build/fuzz-$t.log"
    echo "== fuzz_$t for ${seconds}s (log: $log)"
    status=0
    "$fuzz_build/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=60 \
        -print_final_stats=1 -artifact_prefix="$fuzz_build/crashes/$t/" \
        "$fuzz_build/corpus/$t" "fuzz/corpus/$t" "$fuzz_build/seeds/$t" "fuzz/reproducers/$t" \
        >"$log" 2>&1 || status=$?
    grep -E '^#[0-9]+ +(INITED|DONE)|stat::number_of_executed_units|stat::new_units_added' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "fuzz_$t found something (status $status): see $log and $fuzz_build/crashes/$t/"
        exit 1
    fi
done
