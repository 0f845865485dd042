#!/usr/bin/env bash
# The disk tree scan against its peers on one synthetic tree of about a million files.
#
# Builds the tree once under $BENCH_DATA (default /work/bench-data, outside the repository),
# checks that our totals agree with du's, then times our scan (the disk map's compact reply and the
# detailed full tree, JSON written to /dev/null, 8 threads) against gdu, ncdu and du with a warm
# and, where dropping the page cache is permitted, a cold cache, and prints the ratios, the peak
# memory of each tool and how long a cancelled scan takes to stop.
#
# Usage: bench/scan_vs_peers.sh [runs]      (BUILD_DIR defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
data=${BENCH_DATA:-/work/bench-data}
tree="$data/scan-tree"
build=${BUILD_DIR:-build/release}
driver="$build/bench/scan_tree_main"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
cmake --build "$build" --target scan_tree_main >/dev/null
mkdir -p "$data"
python3 bench/scan_make_tree.py "$tree"

echo "== tree: $(find "$tree" -type f | wc -l) files, $(find "$tree" -type d | wc -l) folders"

# Our sizes cover what lies inside folders, not the folders' own blocks, and an apparent size
# counts every link of a file (allocated blocks only once), so du's figures are taken with the
# folders' own sizes removed and, for the apparent total, with links counted (-l).
read -r our_size our_alloc < <("$driver" --totals "$tree")
dir_blocks=$(find "$tree" -type d -printf '%b\n' | awk '{s += $1} END {printf "%d", s * 512}')
dir_bytes=$(find "$tree" -type d -printf '%s\n' | awk '{s += $1} END {printf "%d", s}')
du_alloc=$(du -sB1 "$tree" | cut -f1)
du_apparent_links=$(du -sb -l "$tree" | cut -f1)
du_apparent=$(du -sb "$tree" | cut -f1)
echo "== totals"
echo "allocated: ours $our_alloc, du -sB1 $du_alloc minus folders $dir_blocks = $((du_alloc - dir_blocks))"
echo "apparent:  ours $our_size, du -sb -l $du_apparent_links minus folders $dir_bytes = $((du_apparent_links - dir_bytes)) (du -sb, links once: $du_apparent)"
if [ "$our_alloc" -ne $((du_alloc - dir_blocks)) ] || [ "$our_size" -ne $((du_apparent_links - dir_bytes)) ]; then
  echo "totals disagree: timing skipped" >&2
  exit 1
fi

declare -A commands=(
  [ours_compact]="$driver --threads 8 $tree > /dev/null"
  [ours_detailed]="$driver --threads 8 --detailed $tree > /dev/null"
  [gdu]="gdu -npc -o /dev/null $tree"
  [ncdu]="ncdu -0 -o /dev/null $tree"
  [du]="du -s $tree > /dev/null"
)
order=(ours_compact ours_detailed gdu ncdu du)

# hyperfine's mean wall time in seconds for one command.
time_of() {
  local name=$1 prepare=$2 out="$data/hyperfine-$1.json"
  local cache=(--warmup 1)
  [ -z "$prepare" ] || cache=(--prepare "$prepare")
  hyperfine --style none --runs "$runs" "${cache[@]}" --export-json "$out" "${commands[$name]}" >/dev/null
  python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["mean"])' "$out"
}

report() {
  local label=$1 prepare=$2
  declare -A seconds
  for name in "${order[@]}"; do seconds[$name]=$(time_of "$name" "$prepare"); done
  echo "== $label cache, mean of $runs runs (seconds; ratio to gdu)"
  for name in "${order[@]}"; do
    awk -v n="$name" -v s="${seconds[$name]}" -v g="${seconds[gdu]}" 'BEGIN {printf "%-14s %8.3f  %5.2fx\n", n, s, s / g}'
  done
}

report warm ""
drop='sync; echo 3 > /proc/sys/vm/drop_caches'
if [ "$(id -u)" -eq 0 ] && sh -c "$drop" 2>/dev/null; then
  report cold "$drop"
else
  echo "== cold cache: skipped (dropping the page cache is not permitted here)"
fi

echo "== peak memory (KiB, /usr/bin/time -v)"
for name in "${order[@]}"; do
  kib=$(/usr/bin/time -v sh -c "${commands[$name]}" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}')
  printf "%-14s %10s\n" "$name" "$kib"
done

echo "== cancel: scan cancelled 100 ms after its start (goal: stops within 200 ms)"
for i in 1 2 3; do "$driver" --detailed --cancel-after-ms 100 "$tree"; done
