#!/usr/bin/env bash
# The disk tree scan of one very deep chain of folders against du.
#
# Builds chains of 15,000, 30,000 and 60,000 nested folders (each holding one 100-byte file) once
# under $BENCH_DATA (default /work/bench-data) with bench/deep_chain_make.py, checks that our
# totals agree with du's, then times, side by side in one hyperfine run per depth, `start_scan` as
# the disk map asks for it (the compact map, its JSON written to /dev/null), the detailed tree in
# the binary form our page takes, and `du -s`, and prints the wall-time and CPU-time ratios. The
# time per level should stay flat as the depth doubles: a walk that looks up the chain at every
# level grows with the square of the depth. The detailed tree's JSON text is not timed: it
# spells out every node's path, so its size itself grows with the square of the depth (about
# 7 GB at 60,000 levels).
#
# Usage: bench/deep_chain_vs_du.sh [runs] [depth...]     (BUILD_DIR defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
shift || true
depths=("$@")
[ ${#depths[@]} -gt 0 ] || depths=(15000 30000 60000)
data=${BENCH_DATA:-/work/bench-data}
build=${BUILD_DIR:-build/release}
driver="$build/bench/scan_tree_main"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
cmake --build "$build" --target scan_tree_main >/dev/null
mkdir -p "$data"

for depth in "${depths[@]}"; do
  chain="$data/chain-$depth"
  python3 bench/deep_chain_make.py "$chain" "$depth"
  # Our sizes cover what lies inside folders, not the folders' own blocks (du's apparent size
  # of a folder is its own length, which -S would not remove, so the files are summed by find).
  read -r our_size our_alloc < <("$driver" --totals "$chain")
  files_bytes=$(find "$chain" -type f -printf '%s\n' | awk '{s += $1} END {printf "%d", s}')
  files_blocks=$(find "$chain" -type f -printf '%b\n' | awk '{s += $1} END {printf "%d", s * 512}')
  echo "== chain of $depth folders: ours $our_size bytes, $our_alloc allocated; files $files_bytes bytes, $files_blocks allocated"
  if [ "$our_size" -ne "$files_bytes" ] || [ "$our_alloc" -ne "$files_blocks" ]; then
    echo "totals disagree: timing skipped" >&2
    exit 1
  fi
  result="$data/hyperfine-chain-$depth.json"
  hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$result" \
    --command-name "start_scan compact" "$driver --threads 8 $chain > /dev/null" \
    --command-name "start_scan detailed binary" "$driver --threads 8 --detailed --binary $chain > /dev/null" \
    --command-name "du -s" "du -s $chain > /dev/null" >/dev/null
  python3 bench/hyperfine_ratio.py "$result" "start_scan compact" "du -s"
  python3 bench/hyperfine_ratio.py "$result" "start_scan detailed binary" "du -s" | sed -n '1p;3p'
done
