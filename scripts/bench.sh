#!/usr/bin/env bash
# Builds the programs and the benchmarks (in build-bench, or $1) and runs
# every benchmark; the output is what bench/README.md records.
#
#   scripts/bench.sh [BUILD_DIR]
#
# Takes a few minutes. The machine should be otherwise idle; the figures are
# medians and pairwise ratios, which tolerate some noise.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-bench}"

scripts/deps.sh --bench
cmake -S . -B "$build" -G Ninja -DOBJEVAL_BENCH=ON >/dev/null
cmake --build "$build"

echo "## $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo
echo "### Whole process (bench-process)"
"$build/bin/bench-process" --pairs 300
echo
echo "### In-process, through the library (bench-models)"
"$build/bin/bench-models" --benchmark_color=false | sed -n '/^allocation calls/,$p'
echo
echo "### Batch evaluator (objeval)"
python3 bench/batch_bench.py "$build/bin/objeval"
echo
echo "### Python module"
OBJEVAL_LIBRARY="$build/lib/libobjeval.so" python3 bench/python_bench.py
echo
echo "### Workbench (objeval-bench)"
OBJEVAL_LIBRARY="$build/lib/libobjeval.so" /usr/bin/python3 bench/workbench_bench.py
