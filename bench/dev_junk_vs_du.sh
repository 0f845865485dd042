#!/usr/bin/env bash
# The developer-junk scan against du on one fake home folder with 200 projects (about 500,000
# files, node_modules included).
#
# Builds the home once and times `jvq-cli dev-junk` against `du -s` over the same project folders
# and tool caches (bench/cli_vs_du.sh). The scan walks the project trees to find their roots,
# markers and build folders, and measures every listed folder in full (what removing it frees,
# hard links counted once); du reads every entry once, one folder after another.
#
# Usage: bench/dev_junk_vs_du.sh [runs]      (BUILD_DIR defaults to build/release)
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/cli_vs_du.sh
prepare_home bench/dev_junk_make_home.py dev-junk-home

folders=()
for relative in Developer Projects work .npm "Library/Caches/pip" "Library/Developer/Xcode/DerivedData"; do
  [ -e "$home/$relative" ] && folders+=("$home/$relative")
done

HOME="$home" "$cli" dev-junk | tail -2
time_against_du dev-junk "${1:-5}" "${folders[@]}"
