#!/usr/bin/env bash
# The monitor loop with statistics shown, against btop and htop, all refreshing every second,
# with about 100 and about 1,000 extra sleeping processes on the machine.
#
#   bench/monitor_vs_peers.sh [SECONDS]   (default 60)
#
# For each tool: processor time of the process and of its reaped children (utime + stime +
# cutime + cstime from /proc/<pid>/stat) over SECONDS after a 5-second warm-up, as a share of
# one processor, and its peak resident memory (VmHWM). btop and htop need a terminal: each runs
# in a tmux session of its own, 200 x 50.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
warmup=5
cmake --preset release >/dev/null
cmake --build --preset release -j3 --target monitor_loop_main >/dev/null
driver=build/release/bench/monitor_loop_main
hz=$(getconf CLK_TCK)
work=$(mktemp -d)
sleepers=()
sessions=()

cleanup() {
  for s in "${sessions[@]}"; do tmux kill-session -t "$s" 2>/dev/null || true; done
  for p in "${sleepers[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Processor ticks of a process and its reaped children.
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 + $14 + $15 }' "/proc/$1/stat"; }
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }

# Measures the process `pid` for `seconds` after the warm-up; prints "cpu% peak_MiB".
measure() {
  local pid=$1
  sleep "$warmup"
  local before after
  before=$(ticks "$pid")
  sleep "$seconds"
  after=$(ticks "$pid")
  awk -v b="$before" -v a="$after" -v hz="$hz" -v s="$seconds" -v kib="$(peak_kib "$pid")" \
    'BEGIN { printf "%.2f %.1f\n", (a - b) / hz / s * 100, kib / 1024 }'
}

# Starts `name` in a tmux session and prints the pid of the program itself.
start_in_tmux() {
  local session=$1; shift
  sessions+=("$session")
  tmux new-session -d -s "$session" -x 200 -y 50 "$@"
  local pane
  pane=$(tmux list-panes -t "$session" -F '#{pane_pid}')
  echo "$pane"
}

spawn_sleepers() {
  local wanted=$1
  while ((${#sleepers[@]} < wanted)); do
    sleep 100000 &
    sleepers+=("$!")
  done
}

# btop reads its refresh from its configuration; a private one leaves the user's alone.
mkdir -p "$work/config/btop"
printf 'update_ms = 1000\nshow_battery = False\n' >"$work/config/btop/btop.conf"

printf '%-8s %-22s %10s %12s\n' extra tool "cpu %" "peak MiB"
for extra in 100 1000; do
  spawn_sleepers "$extra"
  total=$(ls /proc | grep -c '^[0-9][0-9]*$')

  # A snapshot samples for 0.6 s; 400 ms of waiting after it makes one cycle a second.
  "$driver" --cycle-ms 400 >"$work/ours.out" &
  ours=$!
  read -r cpu mem < <(measure "$ours")
  kill "$ours"; wait "$ours" 2>/dev/null || true
  printf '%-8s %-22s %10s %12s   (%s over %s s)\n' "$extra" "brisklane monitor loop" "$cpu" "$mem" \
    "$(cat "$work/ours.out")" "$((seconds + warmup))"

  pid=$(start_in_tmux "bench-btop-$extra" env XDG_CONFIG_HOME="$work/config" btop --utf-force)
  read -r cpu mem < <(measure "$pid")
  tmux kill-session -t "bench-btop-$extra"
  printf '%-8s %-22s %10s %12s\n' "$extra" "btop (update 1000 ms)" "$cpu" "$mem"

  pid=$(start_in_tmux "bench-htop-$extra" htop -d 10)
  read -r cpu mem < <(measure "$pid")
  tmux kill-session -t "bench-htop-$extra"
  printf '%-8s %-22s %10s %12s\n' "$extra" "htop (delay 10)" "$cpu" "$mem"
  echo "# processes on the machine: $total"
done
