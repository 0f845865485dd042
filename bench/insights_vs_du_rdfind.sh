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
quoted=$(printf "'%s' " "${roots[@]}")

time_against "du -s + rdfind" \
  "du -s '$home' > /dev/null && rdfind -dryrun true -makeresultsfile false -minsize 65536 $quoted" insights "${1:-5}"
