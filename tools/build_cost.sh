#!/usr/bin/env bash
# What the last build cost, read from Ninja's log: the summed time of the compile jobs
# (the newest entry of each output) and the costliest units. Run after a build:
#   tools/build_cost.sh [build folder] [how many units, default 15]
set -euo pipefail
build=${1:-"$(cd "$(dirname "$0")/.." && pwd)/build"}
count=${2:-15}
log="$build/.ninja_log"
if [[ ! -f "$log" ]]; then
  echo "build_cost: no $log; build first (./tovik.sh test)" >&2
  exit 1
fi
# Each line of the log: start ms, end ms, mtime, output, command hash. A unit built
# again replaces its earlier entry.
awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { took[$4] = ($2 - $1) / 1000 }
  END { for (unit in took) printf "%.1f\t%s\n", took[unit], unit }' "$log" |
  sort -t$'\t' -k1,1nr |
  # Units no longer part of the build (renamed, or now compiled in a unity batch) stay in
  # the log; only outputs that still exist count.
  while IFS=$'\t' read -r took unit; do
    [[ -e "$build/$unit" ]] && printf '%s\t%s\n' "$took" "$unit"
  done >"$build/.build_cost"
awk -F'\t' '{ total += $1 } END { printf "%d compile units, %.0f s of compile jobs in all\n", NR, total }' \
  "$build/.build_cost"
head -n "$count" "$build/.build_cost" | awk -F'\t' '{ printf "%8.1f s  %s\n", $1, $2 }'
rm -f "$build/.build_cost"
