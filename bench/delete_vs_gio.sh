#!/usr/bin/env bash
# `jvq delete` of 2,000 small files against `gio trash` of the same files.
#
# Each run starts from the same 2,000 files of a few hundred bytes in one folder of a fresh home
# (rebuilt by hyperfine's --prepare, outside the timing), on the disk that holds $BENCH_DATA,
# since the journal's syncs are part of what a clean costs. `jvq delete` moves them into
# ~/.Trash under one recorded cleanup session; `gio trash` moves them into the freedesktop Trash
# with one description file each. Prints the mean wall times and the ratio ours/gio (goal: at
# most 2).
#
# Usage: bench/delete_vs_gio.sh [runs]      (BUILD_DIR defaults to build/release; JVQ_CLI names
#        an already built jvq-cli instead, to time another commit)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-10}
files=2000
data=${BENCH_DATA:-/work/bench-data}
build=${BUILD_DIR:-build/release}
cli=${JVQ_CLI:-"$(pwd)/$build/src/jvq-cli"}

for tool in hyperfine gio python3 cmake; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup installs it)" >&2; exit 1; }
done

if [ -z "${JVQ_CLI:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target jvq-cli -j3 >/dev/null
fi
mkdir -p "$data"
home="$data/delete-home"
work="$home/work"

# Fresh home and files before every run: nothing of an earlier run (Trash, history) is left.
prepare="rm -rf '$home' && mkdir -p '$work' '$home/.local/share' && python3 -c \"
import sys
for i in range($files):
    open(f'$work/f{i:04d}.dat', 'w').write('x' * (100 + i % 400))
\""
list="$data/delete-list.txt"
python3 -c "print(' '.join(f\"'$work/f{i:04d}.dat'\" for i in range($files)))" > "$list"
paths=$(cat "$list")

echo "== $files files of 100 to 500 bytes, home on $(df --output=fstype "$data" | tail -1) ($data)"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
result="$data/hyperfine-delete.json"
hyperfine --warmup 1 --runs "$runs" --export-json "$result" --prepare "$prepare" \
  --command-name "jvq delete" "cd '$work' && HOME='$home' '$cli' delete $paths > /dev/null" \
  --command-name "gio trash" "cd '$work' && HOME='$home' XDG_DATA_HOME='$home/.local/share' gio trash $paths"

python3 - "$result" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
ours, gio = runs["jvq delete"], runs["gio trash"]
for name, r in (("jvq delete", ours), ("gio trash", gio)):
    print(f"{name:11s} {r['mean']:.3f} s ± {r['stddev']:.3f} s  (user {r['user']:.3f} s, system {r['system']:.3f} s)")
print(f"ratio ours/gio: wall {ours['mean'] / gio['mean']:.2f} (goal: at most 2)")
PY
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
