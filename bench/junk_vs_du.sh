#!/usr/bin/env bash
# The junk scan against du on one fake home folder of about 300,000 files.
#
# Builds the home once and times `jvq-cli junk` against `du -s` over the folders the scan reads
# (bench/cli_vs_du.sh), and beside both `junk_read_floor_main` over the same folders: the least a
# walk can do there (one thread, one listing per folder, one status read per regular file), which
# bounds the CPU time any scan of these folders can reach. The scan reads each folder once, as du
# does, and one status per file, but on several cores at once, where each status read costs more
# kernel time: its CPU time comes out about du's, its wall time well below, because its categories
# and their folders are measured in parallel and du reads one at a time. bench/junk_scan_main
# prints the scan's whole reply, to compare two builds.
#
# Usage: bench/junk_vs_du.sh [runs]      (BUILD_DIR defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/cli_vs_du.sh
prepare_home bench/junk_make_home.py junk-home

# What the categories measure: the caches, logs, developer and Xcode folders in Library, the chat
# app and editor folders in Application Support (and two App Store containers), everything
# outside Library that is not hidden (Downloads and Desktop for installers and old folders, the
# rest for the empty-items sweep), the Trash and the command-line tools' caches.
folders=()
for relative in "Library/Caches" "Library/Logs" "Library/Developer/Xcode" "Library/Application Support" \
  "Library/Containers" ".Trash" ".cargo" ".gradle" ".m2" ".android"; do
  [ -e "$home/$relative" ] && folders+=("$home/$relative")
done
for entry in "$home"/*; do
  [ "$entry" = "$home/Library" ] || folders+=("$entry")
done

time_against_du junk "${1:-5}" "${folders[@]}"

floor="${BUILD_DIR:-build/release}/bench/junk_read_floor_main"
cmake --build "${BUILD_DIR:-build/release}" --target junk_read_floor_main -j2 >/dev/null
result="$data/hyperfine-junk-floor.json"
quoted=$(printf "'%s' " "${folders[@]}")
hyperfine --warmup 1 --runs "${1:-5}" --export-json "$result" \
  --command-name "least walk" "'$floor' $quoted > /dev/null" --command-name "du -s" "du -s $quoted > /dev/null"
python3 bench/hyperfine_ratio.py "$result" "least walk" "du -s"
