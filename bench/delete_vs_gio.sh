#!/usr/bin/env bash
# `jvq delete` against `gio trash` through GIO's local backend (no session bus, GIO_USE_VFS=local:
# its fastest form, a rename and a description file per item), side by side in one hyperfine run
# per size, over a scaling table: 1, 2,000, 20,000 and 200,000 small files in one folder, moved
# by `jvq delete` once with an empty History and once beside 50 earlier sessions of 20,000 items.
#
# Each run starts from a fresh home and fresh files, flushed to the disk (hyperfine's --prepare,
# outside the timing), on the disk that holds $BENCH_DATA, since the syncs of the journal and the
# manifests are part of what a clean costs. The earlier sessions are written once by
# bench/history_fill_main through the engine's own manifest writer and linked into each run's
# home (hard links: the files the clean finds are those the writer left, as a user's are),
# wherever the build keeps its data folder. The files are named on the command line through a
# glob, as a user would, with a stack limit that lets 200,000 names through. Prints each size's
# mean wall and CPU times and the ratios ours/gio (goal: at most 1.0) and History 50/History 0
# (goal: at most 1.2).
#
# Usage: bench/delete_vs_gio.sh [runs] [sizes...]   (defaults: 5 runs; 1 2000 20000 200000)
# Environment: BUILD_DIR (build/release), JVQ_CLI (an already built jvq-cli, to time another
# commit; History is then filled by this tree's build), BENCH_DATA (/work/bench-data), CPUS
# (taskset's list for both tools, default 2,3; empty: not pinned).
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-5}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 2000 20000 200000)
data=${BENCH_DATA:-/work/bench-data}
build=${BUILD_DIR:-build/release}
cli=${JVQ_CLI:-"$(pwd)/$build/src/jvq-cli"}
fill="$(pwd)/$build/bench/history_fill_main"
cpus=${CPUS-2,3}
sessions=50
session_items=20000

for tool in hyperfine gio python3 cmake taskset; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup installs it)" >&2; exit 1; }
done
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
targets=(history_fill_main)
[ -n "${JVQ_CLI:-}" ] || targets+=(jvq-cli)
cmake --build "$build" --target "${targets[@]}" -j3 >/dev/null

mkdir -p "$data"
data=$(cd "$data" && pwd)
pin=()
[ -z "$cpus" ] || pin=(taskset -c "$cpus")
# Nothing of the caller's desktop: every folder of either tool lies under the run's HOME.
clean_env="env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u DBUS_SESSION_BUS_ADDRESS"

# The earlier sessions, once: written into a home of their own, then found there by the index
# file beside them, so this script does not need to know where the data folder lies.
history_home="$data/delete-history-home"
rm -rf "$history_home"
mkdir -p "$history_home"
echo "== writing $sessions sessions of $session_items items"
$clean_env HOME="$history_home" "$fill" "$sessions" "$session_items"
index=$(find "$history_home" -name sessions.index -print -quit)
[ -n "$index" ] || { echo "no history index under $history_home" >&2; exit 1; }
history_rel=${index#"$history_home"/}
history_rel=${history_rel%/sessions.index}

make_files="python3 -c \"
import os, sys
work = sys.argv[1]
for i in range(int(sys.argv[2])):
    with open(os.path.join(work, f'f{i:06d}'), 'w') as f:
        f.write('x' * (100 + i % 400))
\""

echo "== home on $(df --output=fstype "$data" | tail -1) ($data); pinned to: ${cpus:-nothing}"
for n in "${sizes[@]}"; do
  home="$data/delete-home"
  work="$home/work"
  # Each prepare ends by flushing the volume, so the syncs a run makes wait for its own writes
  # only, not for the removals and links of the prepare.
  fresh="rm -rf '$home' && mkdir -p '$work' '$home/.local/share' && $make_files '$work' $n"
  with_history="$fresh && mkdir -p '$home/$(dirname "$history_rel")' && cp -al '$history_home/$history_rel' '$home/$history_rel'"
  fresh="$fresh && sync -f '$data'"
  with_history="$with_history && sync -f '$data'"
  # One shell per run: the glob and the stack limit are the same for both tools.
  run="cd '$work' && ulimit -s 65536 && $clean_env HOME='$home'"
  result="$data/hyperfine-delete-$n.json"
  echo "== $n file(s) of 100 to 500 bytes; load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  "${pin[@]}" hyperfine --shell=bash --runs "$runs" --export-json "$result" \
    --prepare "$fresh" --command-name "jvq delete" "$run '$cli' delete f* > /dev/null" \
    --prepare "$with_history" --command-name "jvq delete, History 50" "$run '$cli' delete f* > /dev/null" \
    --prepare "$fresh" --command-name "gio trash" "$run GIO_USE_VFS=local gio trash f*" > "$data/hyperfine-delete-$n.log"
  python3 bench/hyperfine_ratio.py "$result" "jvq delete" "gio trash"
  python3 - "$result" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
empty, full = runs["jvq delete"], runs["jvq delete, History 50"]
cpu = lambda r: r["user"] + r["system"]
print(f"jvq delete, History 50 {full['mean']:.3f} s ± {full['stddev']:.3f} s  (user {full['user']:.3f} s, system {full['system']:.3f} s)")
print(f"ratio History 50/History 0: wall {full['mean'] / empty['mean']:.2f}, CPU {cpu(full) / cpu(empty):.2f}")
PY
done
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
