# Sourced by the scripts that time one `jvq-cli` scan of a generated home against `du -s` over
# the folders that scan reads (bench/junk_vs_du.sh, bench/dev_junk_vs_du.sh) or against another
# peer (bench/insights_vs_du_rdfind.sh).
#
# prepare_home GENERATOR NAME: checks the tools, builds jvq-cli optimised (BUILD_DIR, default
#   build/release) and generates the home once as $BENCH_DATA/NAME (default /work/bench-data,
#   outside the repository), keeping it for later runs; sets $cli, $data and $home.
# time_against PEER_NAME PEER_COMMAND SUBCOMMAND RUNS: times `jvq-cli SUBCOMMAND` with HOME at the
#   home against the shell command PEER_COMMAND (both with their output thrown away), warm
#   cache, and prints the ratios of the mean wall times and of the CPU times.
# time_against_du SUBCOMMAND RUNS FOLDER...: time_against with `du -s FOLDER...` as the peer.

prepare_home() {
  local generator=$1 name=$2 build=${BUILD_DIR:-build/release} tool
  for tool in hyperfine du python3 cmake; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  data=${BENCH_DATA:-/work/bench-data}
  home="$data/$name"
  cli="$build/src/jvq-cli"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
  cmake --build "$build" --target jvq-cli -j3 >/dev/null
  mkdir -p "$data"
  python3 "$generator" "$home"
}

time_against() {
  local peer_name=$1 peer_command=$2 subcommand=$3 runs=$4
  local result="$data/hyperfine-$subcommand.json"
  echo "== home: $(find "$home" -type f | wc -l) files, $(find "$home" -type d | wc -l) folders"
  echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  hyperfine --warmup 1 --runs "$runs" --export-json "$result" \
    --command-name "jvq-cli $subcommand" "HOME='$home' '$cli' $subcommand > /dev/null" \
    --command-name "$peer_name" "$peer_command > /dev/null"
  python3 bench/hyperfine_ratio.py "$result" "jvq-cli $subcommand" "$peer_name"
  echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
}

time_against_du() {
  local subcommand=$1 runs=$2
  shift 2
  echo "== du reads: ${*#"$home/"}"
  time_against "du -s" "du -s $(printf "'%s' " "$@")" "$subcommand" "$runs"
}
