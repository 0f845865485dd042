#!/usr/bin/env bash
# The junk scan against du on one fake home folder of about 300,000 files.
#
# Builds the home once under $BENCH_DATA (default /work/bench-data, outside the repository) and
# keeps it, then times `jvq-cli junk` with HOME pointing at it against `du -s` over the folders
# the scan reads, warm cache, and prints the ratios of the mean wall times and of the CPU times.
# The scan reads every folder's metadata at least once and does more (several categories, app
# discovery, a process listing), so its CPU time stays above du's; its wall time can still be
# lower, because its categories and their folders are measured in parallel and du reads one at a time.
#
# Usage: bench/junk_vs_du.sh [runs]      (BUILD_DIR defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
data=${BENCH_DATA:-/work/bench-data}
home="$data/junk-home"
build=${BUILD_DIR:-build/release}
cli="$build/src/jvq-cli"

for tool in hyperfine du python3 cmake; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
cmake --build "$build" --target jvq-cli -j4 >/dev/null
mkdir -p "$data"
python3 bench/junk_make_home.py "$home"

# What the categories measure: the caches, logs, developer and Xcode folders in Library, the chat
# app and editor folders in Application Support (and two App Store containers), everything
# outside Library that is not hidden (Downloads and Desktop for installers and old folders, the
# rest for the empty-items sweep), the Trash and the command-line tools' caches.
folders=()
for relative in "Library/Caches" "Library/Logs" "Library/Developer/Xcode" "Library/Application Support" \
  "Library/Containers" ".Trash" ".cargo" ".gradle" ".m2" ".android"; do
  [ -e "$home/$relative" ] && folders+=("$home/$relative")
done
for entry in "$home"/*; do
  [ "$entry" = "$home/Library" ] || folders+=("$entry")
done

echo "== home: $(find "$home" -type f | wc -l) files, $(find "$home" -type d | wc -l) folders"
echo "== du reads: ${folders[*]#"$home/"}"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

quoted=$(printf "'%s' " "${folders[@]}")
result="$data/hyperfine-junk.json"
hyperfine --warmup 1 --runs "$runs" --export-json "$result" \
  --command-name "jvq-cli junk" "HOME='$home' '$cli' junk > /dev/null" \
  --command-name "du -s" "du -s $quoted > /dev/null"

python3 bench/hyperfine_ratio.py "$result" "jvq-cli junk" "du -s"
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
