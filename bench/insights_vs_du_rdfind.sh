#!/usr/bin/env bash
# The storage insights against du plus rdfind on the generated junk home (about 300,000 files).
#
# `jvq-cli insights` runs the whole analysis: one walk of the home's entries except Library
# feeding the duplicate search (files of 64 KiB and more, staged hashing), the large and stale
# files, while the junk scan measures its categories beside it. The peer is what it takes to get
# the two main answers from standard tools: `du -s` over the home for the sizes, then `rdfind`
# over the same roots for the duplicates, with the same 64 KiB floor and no results file.
#
# Usage: bench/insights_vs_du_rdfind.sh [runs]      (BUILD_DIR defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/cli_vs_du.sh
command -v rdfind >/dev/null || { echo "missing: rdfind" >&2; exit 1; }
prepare_home bench/junk_make_home.py junk-home

roots=()
for entry in "$home"/* "$home"/.[!.]*; do
  [ -e "$entry" ] && [ "$entry" != "$home/Library" ] && roots+=("$entry")
done
runs=${1:-5}
quoted=$(printf "'%s' " "${roots[@]}")
result="$data/hyperfine-insights.json"

echo "== home: $(find "$home" -type f | wc -l) files, $(find "$home" -type d | wc -l) folders"
echo "== load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
hyperfine --warmup 1 --runs "$runs" --export-json "$result" \
  --command-name "jvq-cli insights" "HOME='$home' '$cli' insights > /dev/null" \
  --command-name "du -s + rdfind" \
  "du -s '$home' > /dev/null && rdfind -dryrun true -makeresultsfile false -minsize 65536 $quoted > /dev/null"
python3 bench/hyperfine_ratio.py "$result" "jvq-cli insights" "du -s + rdfind"
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
