#!/usr/bin/env bash
# Precision and recall of the similar-image scan on 150 generated families of four pictures plus
# 150 unrelated ones, and its wall time beside findimagedupes on the same folder.
#   bench/similar_images_vs_findimagedupes.sh [build folder, default build/release] [earlier driver]
# Given the similar_images_main of an earlier build, the script also checks that both builds
# form the very same groups, in the same order, and times that build beside the others.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
baseline=${2:-}
driver="$build/bench/similar_images_main"
[ -x "$driver" ] || { echo "build $driver first: cmake --build --preset release -j3 --target similar_images_main" >&2; exit 1; }
folder=$(mktemp -d /tmp/similar-bench-XXXXXX)
trap 'rm -rf "$folder"' EXIT
"$driver" make "$folder/pictures"
echo "== our scan (default threshold)"
"$driver" scan "$folder/pictures" "$folder/groups"
commands=("$driver scan $folder/pictures")
if [ -n "$baseline" ]; then
  echo "== the earlier build's scan"
  "$baseline" scan "$folder/pictures" "$folder/groups-earlier"
  cmp "$folder/groups-earlier" "$folder/groups" && echo "the same groups in the same order"
  commands+=("$baseline scan $folder/pictures")
fi
echo "== wall time, warm cache"
uptime
hyperfine --warmup 1 --runs 3 "${commands[@]}" \
  "findimagedupes --quiet --threshold=90% $folder/pictures >/dev/null"
uptime
