#!/usr/bin/env bash
# The content-duplicate search against rdfind, jdupes, fdupes and rmlint on benchmark trees:
#   synthetic     about 100,000 files and 2 GB made by bench/dup_make_tree.py
#   node-modules  two projects' copies of the web UI's and the end-to-end suite's node_modules and
#                 of /usr/lib/node_modules (many small files, many small groups)
#   usr-lib       a copy of /usr/lib (many shared libraries, few copies)
# The copies are made by bench/dup_copy_tree.py, which leaves links out and renames folders that
# the scan skips, so that every tool compares the same files.
#
# For each tree, first every tool's groups are compared (hard links count as one file), and the
# tree's timing is skipped unless ours are exactly the groups all four peers agree on. Then the
# tools run in rounds, each round every tool once one after another (hyperfine, one run each), so
# a change of load falls on all of them alike: warm rounds after one untimed round, then cold
# rounds with every cache dropped (/proc/sys/vm/drop_caches, so directories and inodes are read
# from the disk too) where the script may write it, as root; elsewhere only the tree's pages are
# evicted (vmtouch -e). bench/dup_rounds.py prints the median wall and CPU times and each tool's
# ratio to the fastest peer. Last, the peak memory and bytes read of one cold run of each.
# The load average is printed before and after every tree.
#
# Usage: bench/dups_vs_peers.sh [rounds] [tree ...]   (default 3 rounds, every tree; BUILD_DIR
# defaults to build/release; the trees go to $BENCH_DATA, default /work/bench-data, outside the
# repository; BUILD_JOBS, default 3, bounds the build, and SKIP_BUILD=1 takes the build as it is;
# BENCH_CPUS, such as 0-5, pins every tool to those processors; OURS=driver times the benchmark
# driver, which runs the same library path as `jvq duplicates` and prints every group, instead of
# `jvq duplicates`, for a build without the command-line tool). The node-modules tree needs
# `npm --prefix ui ci` and `npm --prefix tests/e2e ci` first.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-3}
shift || true
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(synthetic node-modules usr-lib)
data=${BENCH_DATA:-/work/bench-data}
build=$(realpath -m "${BUILD_DIR:-build/release}")
jvq="$build/src/jvq"
driver="$build/bench/duplicates_main"

if [ -z "${SKIP_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRISKLANE_SANITIZE=OFF >/dev/null
  cmake --build "$build" -j "${BUILD_JOBS:-3}" --target jvq-cli duplicates_main >/dev/null
fi
ours_command="$jvq duplicates --path"
[ "${OURS:-jvq}" = jvq ] || ours_command="$driver"
pin=""
[ -z "${BENCH_CPUS:-}" ] || pin="taskset -c $BENCH_CPUS "
mkdir -p "$data"

make_tree() {
  case "$1" in
    synthetic) python3 bench/dup_make_tree.py "$2" ;;
    node-modules)
      for dir in ui/node_modules tests/e2e/node_modules; do
        [ -d "$dir" ] || { echo "$dir is missing: run npm ci there first" >&2; exit 1; }
      done
      python3 bench/dup_copy_tree.py "$2" ui/node_modules:app/modules /usr/lib/node_modules:app/tools \
        ui/node_modules:site/modules tests/e2e/node_modules:site/e2e /usr/lib/node_modules:site/tools ;;
    usr-lib) python3 bench/dup_copy_tree.py "$2" /usr/lib:lib ;;
    *) echo "unknown tree: $1" >&2; exit 1 ;;
  esac
}

evict_all="sync && echo 3 >/proc/sys/vm/drop_caches"
[ -w /proc/sys/vm/drop_caches ] || evict_all=""
order=(ours rdfind jdupes fdupes rmlint)

for name in "${trees[@]}"; do
  tree="$data/dup-$name"
  [ "$name" != synthetic ] || tree="$data/dup-tree"
  out="$data/dup-reports/$name"
  mkdir -p "$out"
  make_tree "$name" "$tree"
  echo "== tree $name: $(find "$tree" -type f | wc -l) files, $(du -sh "$tree" | cut -f1); load: $(uptime)"

  # Each peer with the options that give our rules: files of 4096 bytes and more, every file
  # (hidden ones too), hard links as one file, report only.
  declare -A commands=(
    [ours]="${pin}$ours_command $tree"
    [rdfind]="${pin}rdfind -minsize 4096 -removeidentinode true -dryrun true -outputname $out/rdfind.txt $tree"
    [jdupes]="${pin}jdupes -r -q -X size+=:4096 $tree"
    [fdupes]="${pin}fdupes -r -q -G 4096 $tree"
    [rmlint]="${pin}rmlint -T df --size 4096 -L -r -o json:$out/rmlint.json $tree"
  )

  echo "== answers"
  "$driver" "$tree" >"$out/ours.txt" 2>/dev/null
  (cd "$out" && eval "${commands[rdfind]}" >/dev/null)
  eval "${commands[jdupes]}" >"$out/jdupes.txt"
  eval "${commands[fdupes]}" >"$out/fdupes.txt"
  (cd "$out" && eval "${commands[rmlint]}" >/dev/null)
  if ! python3 bench/dup_compare.py "$out/ours.txt" "$out/rdfind.txt" "$out/jdupes.txt" "$out/fdupes.txt" "$out/rmlint.json"; then
    echo "answers differ on $name: its timing is skipped" >&2
    continue
  fi

  evict="${evict_all:-vmtouch -eq $tree}"
  echo "== cold means: $evict"
  args=()
  for tool in "${order[@]}"; do args+=(-n "$tool" "${commands[$tool]} >/dev/null 2>&1"); done
  for cache in warm cold; do
    prepare=(--warmup 0)
    if [ "$cache" = warm ]; then
      (cd "$out" && hyperfine --style none --runs 1 "${args[@]}" >/dev/null)
    else
      prepare=(--prepare "$evict")
    fi
    for ((round = 1; round <= rounds; round++)); do
      (cd "$out" && hyperfine --style none --runs 1 "${prepare[@]}" --export-json "$out/$cache-$round.json" "${args[@]}" >/dev/null)
    done
    echo "== $name, $cache cache, $rounds rounds; load: $(uptime)"
    python3 bench/dup_rounds.py "$out"/"$cache"-*.json
    rm -f "$out"/"$cache"-*.json
  done

  echo "== cost of one cold run (peak memory, bytes read: all reads / from the disk)"
  for tool in "${order[@]}"; do
    eval "$evict"
    # shellcheck disable=SC2086
    printf '%-7s %s\n' "$tool" "$(cd "$out" && python3 "$OLDPWD/bench/dup_measure.py" ${commands[$tool]})"
  done
  unset commands
done
