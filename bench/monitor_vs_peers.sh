#!/usr/bin/env bash
# What watching the machine once a second costs: the application with its System Monitor view
# open (browser backend, the page asking for a snapshot every second, menu-bar statistics on),
# the monitor loop alone, btop and htop, all measured side by side over the same seconds, with
# 200, 1,000 and 5,000 processes on the machine.
#
#   bench/monitor_vs_peers.sh [SECONDS] [COUNTS...]   (default 60; 200 1000 5000)
#
# Every process and thread counts against its cgroup's task limit, which a service manager sets
# for a whole session (systemd's default is 15 % of the kernel's pid_max: 4,915 where that is
# 32,768). As root the run gets a task group of its own without a limit below the kernel's;
# otherwise a count that would leave fewer than 1,500 tasks to everything else in the session is
# reported as not measured.
#
# The run happens in a process namespace of its own (unshare, as root), so the process count is
# exactly what the script makes it: the tools, the headless Chromium of the page, and idle
# processes (a copy of `sleep`) added until the count is reached. The namespace's end ends
# everything in it.
#
# For each tool: processor time of the process and of its reaped children (utime + stime +
# cutime + cstime from /proc/<pid>/stat) over SECONDS after a 10-second warm-up, as a share of
# one processor, and its peak resident memory (VmHWM). btop and htop need a terminal: each runs
# in a tmux session of its own, 200 x 50. The machine's load is printed beside the figures.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${BENCH_IN_NAMESPACE:-}" != 1 ]]; then
  cmake --preset release >/dev/null
  nice cmake --build --preset release -j4 --target brisklane monitor_loop_main >/dev/null
  group=/sys/fs/cgroup/pids/brisklane-bench-$$
  if [[ $EUID -eq 0 ]] && mkdir "$group" 2>/dev/null; then
    status=0
    (echo "$BASHPID" >"$group/cgroup.procs" && exec env BENCH_IN_NAMESPACE=1 unshare --pid --fork --mount-proc "$0" "$@") ||
      status=$?
    rmdir "$group"
    exit "$status"
  fi
  exec env BENCH_IN_NAMESPACE=1 unshare --pid --fork --mount-proc "$0" "$@"
fi

seconds=${1:-60}
shift || true
counts=("$@")
((${#counts[@]})) || counts=(200 1000 5000)
warmup=10
app=$PWD/build/release/src/brisklane
loop_driver=$PWD/build/release/bench/monitor_loop_main
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
sleepers=()

cleanup() {
  tmux -L bench-monitor kill-server 2>/dev/null || true
  for p in "${sleepers[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Processor ticks of a process and its reaped children.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 + $14 + $15 }' "/proc/$1/stat"; }
peak_mib() { awk '/^VmHWM:/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
processes() { find /proc -maxdepth 1 -name '[0-9]*' | wc -l; }
# The tasks (processes and threads) the cgroup of this run may still start: where the run shares
# its session's limit, a count that would leave fewer than 1,500 to everything else is skipped.
tasks_free() {
  local group limit
  group=$(awk -F: '$2 == "pids" { print $3 }' /proc/self/cgroup)
  limit=$(cat "/sys/fs/cgroup/pids$group/pids.max" 2>/dev/null || echo max)
  [[ "$limit" == max ]] && { echo 1000000; return; }
  echo $((limit - $(cat "/sys/fs/cgroup/pids$group/pids.current") - 1500))
}

# Starts a command in a tmux session of its own, 200 x 50, and prints its pid.
start_in_tmux() {
  local session=$1; shift
  tmux -L bench-monitor new-session -d -s "$session" -x 200 -y 50 "$@"
  tmux -L bench-monitor list-panes -t "$session" -F '#{pane_pid}'
}

# The extra processes: a private copy of sleep, so nothing that looks for `sleep` by name meets them.
cp /bin/sleep "$work/idle"
# btop reads its refresh from its configuration; a private one leaves the user's alone.
mkdir -p "$work/config/btop"
printf 'update_ms = 1000\nshow_battery = False\n' >"$work/config/btop/btop.conf"

printf '%-10s %-40s %10s %10s\n' processes tool "cpu %" "peak MiB"
for count in "${counts[@]}"; do
  node bench/monitor_view_page.mjs "$app" >"$work/page.out" 2>"$work/page.err" &
  page=$!
  until grep -q '^ready ' "$work/page.out"; do
    if ! kill -0 "$page" 2>/dev/null; then cat "$work/page.err" >&2; exit 1; fi
    sleep 0.2
  done
  ours=$(awk '/^ready / { print $2 }' "$work/page.out")
  # A snapshot samples for 0.6 s; 400 ms of waiting after it makes one cycle a second.
  "$loop_driver" --cycle-ms 400 >"$work/loop.out" 2>/dev/null &
  loop=$!
  btop=$(start_in_tmux btop env XDG_CONFIG_HOME="$work/config" btop --utf-force)
  htop=$(start_in_tmux htop htop -d 10)
  if ((count - $(processes) > $(tasks_free))); then
    echo "# $count processes: not measured, the machine's task limit leaves no room for them"
    kill "$page" "$loop"; wait "$page" "$loop" 2>/dev/null || true
    tmux -L bench-monitor kill-server 2>/dev/null || true
    continue
  fi
  # Counted again after each batch: processes of the tools may come and go meanwhile.
  while ((missing = count - $(processes), missing > 0)); do
    for ((i = 0; i < missing; i++)); do
      "$work/idle" 100000 &
      sleepers+=("$!")
    done
  done
  names=(ours loop btop htop)
  pids=("$ours" "$loop" "$btop" "$htop")
  labels=("brisklane, monitor view open" "brisklane monitor loop alone (1 s cycle)" "btop (update 1000 ms)" "htop (delay 10)")
  sleep "$warmup"
  present=$(processes)
  load_before=$(cut -d' ' -f1-3 /proc/loadavg)
  declare -A before
  for i in "${!names[@]}"; do before[${names[$i]}]=$(ticks "${pids[$i]}"); done
  sleep "$seconds"
  for i in "${!names[@]}"; do
    after=$(ticks "${pids[$i]}")
    share=$(awk -v b="${before[${names[$i]}]}" -v a="$after" -v hz="$hz" -v s="$seconds" \
      'BEGIN { printf "%.2f", (a - b) / hz / s * 100 }')
    printf '%-10s %-40s %10s %10s\n' "$present" "${labels[$i]}" "$share" "$(peak_mib "${pids[$i]}")"
  done
  echo "# load average before and after: $load_before / $(cut -d' ' -f1-3 /proc/loadavg)"
  kill "$page"; wait "$page" 2>/dev/null || true
  grep -v '^ready ' "$work/page.out" | sed 's/^/# /'
  kill "$loop"; wait "$loop" 2>/dev/null || true
  sed 's/^/# loop alone: /' "$work/loop.out"
  tmux -L bench-monitor kill-server 2>/dev/null || true
done
