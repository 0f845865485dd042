#!/usr/bin/env bash
# The developer-junk scan against du on one fake home folder with 200 projects (about 500,000
# files, node_modules included).
#
# Builds the home once under $BENCH_DATA (default /work/bench-data, outside the repository) and
# keeps it, then times `jvq-cli dev-junk` with HOME pointing at it against `du -s` over the same
# project folders and tool caches, warm cache, and prints the ratios of the mean wall times and
# of the CPU times. The scan walks the project trees to find their roots, markers and build
# folders, and measures every listed folder in full (what removing it frees, hard links counted
# once); du reads every entry once, one folder after another.
#
# Usage: bench/dev_junk_vs_du.sh [runs]      (BUILD_DIR defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
data=${BENCH_DATA:-/work/bench-data}
home="$data/dev-junk-home"
build=${BUILD_DIR:-build/release}
cli="$build/src/jvq-cli"

for tool in hyperfine du python3 cmake; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
cmake --build "$build" --target jvq-cli -j3 >/dev/null
mkdir -p "$data"
python3 bench/dev_junk_make_home.py "$home"

folders=()
for relative in Developer Projects work .npm "Library/Caches/pip" "Library/Developer/Xcode/DerivedData"; do
  [ -e "$home/$relative" ] && folders+=("$home/$relative")
done

echo "== home: $(find "$home" -type f | wc -l) files, $(find "$home" -type d | wc -l) folders"
echo "== du reads: ${folders[*]#"$home/"}"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
HOME="$home" "$cli" dev-junk | tail -2

quoted=$(printf "'%s' " "${folders[@]}")
result="$data/hyperfine-dev-junk.json"
hyperfine --warmup 1 --runs "$runs" --export-json "$result" \
  --command-name "jvq-cli dev-junk" "HOME='$home' '$cli' dev-junk > /dev/null" \
  --command-name "du -s" "du -s $quoted > /dev/null"

python3 bench/hyperfine_ratio.py "$result" "jvq-cli dev-junk" "du -s"
