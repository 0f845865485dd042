#!/usr/bin/env bash
# The memory of the disk map's reply, against gdu's export of the same tree.
#
# Builds the tree once (bench/scan_make_tree.py under $BENCH_DATA, default /work/bench-data), then
# prints peak resident sizes from /usr/bin/time -v: gdu's JSON export, and start_scan's compact and
# detailed replies through the real command registry and dispatcher (bench/scan_reply_main), each
# with what the reply added to the idle process. With --app it also asks the application itself,
# started in browser mode, over HTTP as the page does (with the page's Accept-Encoding), and reads
# the process's idle and peak resident sizes from /proc: the compact and detailed JSON replies, and
# the detailed tree in the binary form the page asks for ("binary": true).
#
# Usage: bench/scan_reply_memory.sh [--app]   (BUILD_DIR defaults to build/release, BUILD_JOBS to 3;
# BUILD=0 takes the build as it is, for a machine whose builds go through a lock of their own)
set -euo pipefail
cd "$(dirname "$0")/.."

data=${BENCH_DATA:-/work/bench-data}
tree="$data/scan-tree"
build=${BUILD_DIR:-build/release}
with_app=false
[ "${1:-}" = "--app" ] && with_app=true

if [ "${BUILD:-1}" != 0 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
  targets=(scan_reply_main)
  $with_app && targets+=(brisklane)
  cmake --build "$build" -j "${BUILD_JOBS:-3}" --target "${targets[@]}" >/dev/null
fi
mkdir -p "$data"
python3 bench/scan_make_tree.py "$tree"

# The scans read the protected-folder list from the data folder under HOME: an empty home keeps
# the user's own list out of the figures.
scratch=$(mktemp -d)
app_pid=""
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/home"

max_rss_kib() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }

/usr/bin/time -v -o "$scratch/gdu.time" gdu -npc -o /dev/null "$tree" >/dev/null
gdu_kib=$(max_rss_kib "$scratch/gdu.time")
echo "== peak memory (KiB, /usr/bin/time -v); goal: the detailed reply at most 0.15 of gdu's"
printf '%-26s %10s\n' "gdu -npc -o /dev/null" "$gdu_kib"

for mode in compact detailed; do
  flags=(--threads 8)
  [ "$mode" = detailed ] && flags+=(--detailed)
  line=$(HOME="$scratch/home" /usr/bin/time -v -o "$scratch/$mode.time" "$build/bench/scan_reply_main" "${flags[@]}" "$tree")
  kib=$(max_rss_kib "$scratch/$mode.time")
  awk -v m="start_scan $mode" -v k="$kib" -v g="$gdu_kib" -v l="$line" \
    'BEGIN {printf "%-26s %10d  %.2fx gdu  (%s)\n", m, k, k / g, l}'
done

$with_app || exit 0

echo "== through the application in browser mode, a fresh one per reply (KiB from /proc/<pid>/status; seconds to the last byte)"
# Starts the application and signs in; sets app_pid and origin.
start_app() {
  HOME="$scratch/home" "$build/src/brisklane" --browser >"$scratch/app.out" 2>&1 &
  app_pid=$!
  local entry=""
  for _ in $(seq 100); do
    entry=$(grep -o 'http://127\.0\.0\.1:[0-9]*/?token=[0-9a-f]*' "$scratch/app.out" || true)
    [ -n "$entry" ] && break
    sleep 0.1
  done
  [ -n "$entry" ] || { echo "the application printed no entry address" >&2; exit 1; }
  origin=${entry%%/\?*}
  curl -s -c "$scratch/cookies" -o /dev/null "$entry"
}
for mode in compact detailed binary; do
  detailed=true binary=""
  [ "$mode" = compact ] && detailed=false
  [ "$mode" = binary ] && binary=',"binary":true'
  start_app
  idle=$(awk '/^VmRSS/ {print $2}' "/proc/$app_pid/status")
  echo 5 >"/proc/$app_pid/clear_refs"  # the peak starts again from the idle size
  got=$(curl -s -b "$scratch/cookies" -H "Origin: $origin" -H 'Content-Type: application/json' \
    -H 'Accept-Encoding: gzip, deflate, br, zstd' -o /dev/null -w '%{size_download} %{time_total}' \
    --data "{\"cmd\":\"start_scan\",\"args\":{\"path\":\"$tree\",\"detailed\":$detailed}$binary}" "$origin/invoke")
  peak=$(awk '/^VmHWM/ {print $2}' "/proc/$app_pid/status")
  kill "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  read -r bytes seconds <<<"$got"
  awk -v m="start_scan $mode" -v i="$idle" -v p="$peak" -v g="$gdu_kib" -v b="$bytes" -v s="$seconds" \
    'BEGIN {printf "%-26s idle %8d  peak %8d  added %8d  %.2fx gdu  body %d bytes in %.2f s\n", m, i, p, p - i, p / g, b, s}'
done
