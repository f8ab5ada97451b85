#!/usr/bin/env bash
# Builds the fuzz targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer, in build-fuzz/) and runs
# each in turn for the given number of seconds (default 60), or until it has run --runs inputs when that comes
# first, starting from its committed seeds. New inputs are kept in build-fuzz/fuzz/corpus/<target>; a finding
# is written to build-fuzz/fuzz/findings/ and ends the script with a failure after the remaining targets have
# run.
#   scripts/fuzz.sh [seconds] [--runs N] [target...]      (targets: the names under fuzz/corpus/)
#   scripts/fuzz.sh 1800 --runs 10000000                  (the long campaign: 30 minutes or 10 million each)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
runs=-1
if [ "${1:-}" = "--runs" ]; then
    runs="$2"
    shift 2
fi
bash scripts/install-deps.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DZELK_FUZZ=ON -DZELK_BUILD_TESTS=OFF -DZELK_BUILD_BENCHMARKS=OFF "${launcher[@]}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

out=$PWD/build-fuzz/fuzz
mkdir -p "$out/findings" "$out/logs"
# Each target works in a system root of its own under TMPDIR. Every write of the project is synced to disk,
# which on a real disk slows the file-heavy targets to a crawl: use memory when there is some.
if tmp=$(mktemp -d /dev/shm/zelk-fuzz.XXXXXX 2>/dev/null); then
    trap 'rm -rf "$tmp"' EXIT
else
    tmp="$out/tmp"
    mkdir -p "$tmp"
fi
export TMPDIR="$tmp" QT_QPA_PLATFORM=offscreen
failed=()
for t in "${targets[@]}"; do
    mkdir -p "$out/corpus/$t"
    echo "== $t: ${seconds}s"
    if ! "$out/../bin/fuzz_$t" -max_total_time="$seconds" -runs="$runs" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$out/findings/$t-" "$out/corpus/$t" "fuzz/corpus/$t" >"$out/logs/$t.log" 2>&1; then
        failed+=("$t")
        tail -n 40 "$out/logs/$t.log"
    fi
    grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$out/logs/$t.log" || true
    rm -rf "${TMPDIR:?}/"*
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "findings in: ${failed[*]} (inputs in $out/findings)"
    exit 1
fi
echo "no findings"
