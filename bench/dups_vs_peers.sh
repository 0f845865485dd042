#!/usr/bin/env bash
# The content-duplicate search against rdfind, jdupes, fdupes and rmlint on one synthetic tree of
# about 100,000 files and 2 GB (bench/dup_make_tree.py).
#
# First every tool's groups are compared (hard links count as one file), and timing is skipped
# unless ours are exactly the groups all four peers agree on. Then each tool runs with a warm
# cache and with a cold one, and the script prints mean wall times, the ratio to rdfind, peak
# memory and bytes read (logical and from the disk). Cold means every cache dropped
# (/proc/sys/vm/drop_caches, so directories and inodes are read from the disk too) where the
# script may write it, as root; elsewhere only the tree's pages are evicted (vmtouch -e).
#
# Usage: bench/dups_vs_peers.sh [runs]      (BUILD_DIR defaults to build/release; the tree goes to
# $BENCH_DATA/dup-tree, default /work/bench-data, outside the repository; BUILD_JOBS, default 3,
# bounds the build, and SKIP_BUILD=1 takes the build as it is; BENCH_CPUS, such as 0-5, pins
# every tool to those processors)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-3}
data=${BENCH_DATA:-/work/bench-data}
tree="$data/dup-tree"
build=$(realpath -m "${BUILD_DIR:-build/release}")
jvq="$build/src/jvq"
driver="$build/bench/duplicates_main"
out="$data/dup-reports"

if [ -z "${SKIP_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
  cmake --build "$build" -j "${BUILD_JOBS:-3}" --target jvq-cli duplicates_main >/dev/null
fi
pin=""
[ -z "${BENCH_CPUS:-}" ] || pin="taskset -c $BENCH_CPUS "
mkdir -p "$data" "$out"
python3 bench/dup_make_tree.py "$tree"
echo "== tree: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1)"

# Each peer with the options that give our rules: files of 4096 bytes and more, every file
# (hidden ones too), hard links as one file, report only.
declare -A commands=(
  [ours]="${pin}$jvq duplicates --path $tree"
  [rdfind]="${pin}rdfind -minsize 4096 -removeidentinode true -dryrun true -outputname $out/rdfind.txt $tree"
  [jdupes]="${pin}jdupes -r -q -X size+=:4096 $tree"
  [fdupes]="${pin}fdupes -r -q -G 4096 $tree"
  [rmlint]="${pin}rmlint -T df --size 4096 -L -r -o json:$out/rmlint.json $tree"
)
order=(ours rdfind jdupes fdupes rmlint)

echo "== answers"
"$driver" "$tree" >"$out/ours.txt" 2>/dev/null
(cd "$out" && eval "${commands[rdfind]}" >/dev/null)
eval "${commands[jdupes]}" >"$out/jdupes.txt"
eval "${commands[fdupes]}" >"$out/fdupes.txt"
(cd "$out" && eval "${commands[rmlint]}" >/dev/null)
python3 bench/dup_compare.py "$out/ours.txt" "$out/rdfind.txt" "$out/jdupes.txt" "$out/fdupes.txt" "$out/rmlint.json" \
  || { echo "answers differ: timing skipped" >&2; exit 1; }

evict="vmtouch -eq $tree"
if [ -w /proc/sys/vm/drop_caches ]; then
  evict="sync && echo 3 >/proc/sys/vm/drop_caches"
fi
echo "== cold means: $evict"
mean_of() {
  local name=$1 prepare=$2 json="$out/hyperfine-$1.json"
  local cache=(--warmup 1)
  [ -z "$prepare" ] || cache=(--prepare "$prepare")
  (cd "$out" && hyperfine --style none --runs "$runs" "${cache[@]}" --export-json "$json" "${commands[$name]} >/dev/null 2>&1" >/dev/null)
  python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["mean"])' "$json"
}

for cache in warm cold; do
  prepare=""
  [ "$cache" = warm ] || prepare="$evict"
  declare -A mean=()
  for name in "${order[@]}"; do mean[$name]=$(mean_of "$name" "$prepare"); done
  echo "== $cache cache: mean wall seconds over $runs runs (ratio to rdfind)"
  for name in "${order[@]}"; do
    printf '%-7s %8s s  %5.2fx\n' "$name" "${mean[$name]}" "$(python3 -c "print(${mean[$name]} / ${mean[rdfind]})")"
  done
done

echo "== cost of one cold run (peak memory, bytes read: all reads / from the disk)"
for name in "${order[@]}"; do
  eval "$evict"
  # shellcheck disable=SC2086
  printf '%-7s %s\n' "$name" "$(cd "$out" && python3 "$OLDPWD/bench/dup_measure.py" ${commands[$name]})"
done
