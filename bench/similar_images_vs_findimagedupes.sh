#!/usr/bin/env bash
# Precision and recall of the similar-image scan on 150 generated families of four pictures plus
# 150 unrelated ones, and its wall time beside findimagedupes on the same folder.
#   bench/similar_images_vs_findimagedupes.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
driver="$build/bench/similar_images_main"
[ -x "$driver" ] || { echo "build $driver first: cmake --build --preset release -j3 --target similar_images_main" >&2; exit 1; }
folder=$(mktemp -d /tmp/similar-bench-XXXXXX)
trap 'rm -rf "$folder"' EXIT
"$driver" make "$folder"
echo "== our scan (default threshold)"
"$driver" scan "$folder"
echo "== wall time, warm cache"
hyperfine --warmup 1 --runs 3 \
  "$driver scan $folder" \
  "findimagedupes --quiet --threshold=90% $folder >/dev/null"
