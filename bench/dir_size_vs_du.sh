#!/bin/sh
# Directory sizing side by side with coreutils du: one generated tree of a million files, warm
# cache, our walk on 8 threads against `du -s`, timed with hyperfine; prints the ratio of the
# mean wall times (goal: at most 0.2).
#
#   bench/dir_size_vs_du.sh [TREE_PARENT]
#
# The tree is built once under TREE_PARENT (default /tmp/brisklane-bench) and kept for later
# runs: removing a million files takes a while. The optimised build goes to BUILD_DIR
# (default build/release).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
parent=${1:-/tmp/brisklane-bench}
tree="$parent/dir-size-1m"
files=1000000
threads=8
build=${BUILD_DIR:-$here/build/release}

for tool in hyperfine du python3 cmake; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
cmake --build "$build" --target dir_size_bench -j4 >/dev/null
bench="$build/bench/dir_size_bench"

if [ ! -f "$tree/.complete" ]; then
    echo "generating $files files under $tree ..."
    rm -rf "$tree"
    "$bench" --generate "$tree" "$files"
    touch "$tree/.complete"
fi

echo "ours: $("$bench" --measure "$tree" --threads "$threads") bytes (hard links once, folders' own blocks not counted)"
echo "du:   $(du -s -B1 "$tree" | cut -f1) bytes (folders' own blocks counted)"

result=$(mktemp)
trap 'rm -f "$result"' EXIT
hyperfine --warmup 3 --min-runs 10 --export-json "$result" \
    --command-name "du -s" "du -s '$tree'" \
    --command-name "dir_size_parallel ($threads threads)" "'$bench' --measure '$tree' --threads $threads"

python3 - "$result" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
du = next(v for k, v in runs.items() if k.startswith("du"))
ours = next(v for k, v in runs.items() if not k.startswith("du"))
print(f"du -s: {du:.3f} s   ours: {ours:.3f} s   ratio ours/du: {ours / du:.3f} (goal <= 0.2)")
PY
