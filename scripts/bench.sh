#!/usr/bin/env bash
# Speed and footprint of the running client, each against a floor measured in the same run on this machine.
# Builds in release mode in build-bench/ and prints one table: figure, floor, ratio, goal.
#
#   bash scripts/bench.sh [--starts N] [--idle-seconds N] [--no-deps]
#
# --starts: cold starts of the client and of the bare web view (default 15); --idle-seconds: length of each
# idle measurement, window hidden and shown (default 300, five minutes; shorter for a trial run).
set -euo pipefail
cd "$(dirname "$0")/.."

starts=15
idle=300
deps=1
while [ $# -gt 0 ]; do
    case "$1" in
        --starts) starts="$2"; shift 2 ;;
        --idle-seconds) idle="$2"; shift 2 ;;
        --no-deps) deps=0; shift ;;
        *) echo "usage: bash scripts/bench.sh [--starts N] [--idle-seconds N] [--no-deps]" >&2; exit 2 ;;
    esac
done

[ "$deps" = 1 ] && bash scripts/install-deps.sh

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DZELK_BUILD_BENCHMARKS=ON "${launcher[@]}" >/dev/null
cmake --build build-bench -j"$(nproc)" --target ZelkCertManager zelk-sys web_floor startup_bench keyload_bench \
    bean_bench certsweep_benchmark >/dev/null

bin=build-bench/bin
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The client and the floor both run offscreen.
export QT_QPA_PLATFORM=offscreen

load() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average at the start: $(load)"

echo "== 1: cold start to the first page loaded"
"$bin/startup_bench" start "$starts" | tee "$out/start"
echo "== 2: key plugged and unplugged"
"$bin/keyload_bench" | tee "$out/keyload"
echo "== 3: resident memory"
"$bin/startup_bench" memory | tee "$out/memory"
echo "== 4: idle CPU ($idle s hidden, $idle s shown)"
"$bin/startup_bench" idle "$idle" | tee "$out/idle"
echo "== 5: sweeps"
"$bin/bean_bench" --benchmark_format=json --benchmark_filter=Sweep >"$out/bean.json"
"$bin/certsweep_benchmark" --benchmark_format=json >"$out/certsweep.json"

python3 - "$out" "$(load)" <<'PY'
import json, sys, os
out, loadavg = sys.argv[1], sys.argv[2]
rows = []
for name in ("start", "keyload", "memory", "idle"):
    for line in open(os.path.join(out, name)):
        if line.startswith("ROW|"):
            rows.append(line.rstrip("\n").split("|")[1:])
names = {
    "BM_SweepOf10000HalfKeyLinked": "5 client's store sweep, 10,000 (half key-linked)",
    "SweepKeepingAll": "5 certsweep, 10,000 against 2,039, none listed",
    "SweepDeletingAll": "5 certsweep, 10,000 against 2,039, all deleted",
}
for f in ("bean.json", "certsweep.json"):
    for b in json.load(open(os.path.join(out, f)))["benchmarks"]:
        ms = b["real_time"] * {"ms": 1, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        label = names.get(b["name"].split("/")[0], "5 " + b["name"])
        rows.append([label, "%.0f ms" % ms, "-", "-", "< 500 ms", "met" if ms < 500 else "NOT MET"])
head = ["figure", "value", "floor", "ratio", "goal", ""]
widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
line = lambda r: "| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |"
print()
print(line(head))
print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
for r in rows:
    print(line(r))
print("\nload average at the end: " + loadavg)
PY
