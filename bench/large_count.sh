#!/usr/bin/env bash
# gridmere-count on a 30000 x 30000 drawing (a picture that compresses
# well, 4 MB as PNG, 2.5 GiB decoded): the run must finish, within the
# memory of a 24 GiB machine, beside gridmere -v on the same picture. Prints
# the wall time and peak resident memory of each run. Too slow for CI: run
# it by hand on a quiet machine.
#
#   bench/large_count.sh [--side N] [--build DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
side=30000

while (($#)); do
  case $1 in
    --side) side=$2; shift ;;
    --build) build=$2; shift ;;
    *) sed -n '8p' "$0" | sed 's/^# //' >&2; exit 2 ;;
  esac
  shift
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDMERE_BENCH=ON >/dev/null
cmake --build "$build" -j --target gridmere gridmere-count make_picture \
  run_measured >/dev/null

picture=$build/bench-pictures/drawing-$side.png
mkdir -p "$(dirname "$picture")"
[[ -s $picture ]] || "$build/bench/make_picture" drawing "$side" "$picture"

# measured NAME COMMAND...: one run, its table discarded.
measured() {
  local name=$1 line
  shift
  line=$("$build/bench/run_measured" "$@" 2>&1 >/dev/null | grep '^run_measured:')
  awk -v n="$name" '{ printf "%-24s %8.2f s  %8.1f MiB\n", n, $2, $6 / 1024 }' <<<"$line"
}

echo "picture: $side x $side, $(stat -c %s "$picture") bytes"
measured "gridmere -v" "$build/gridmere" -v -i "$picture"
measured "gridmere-count" "$build/gridmere-count" -i "$picture"
measured "gridmere-count -l" "$build/gridmere-count" -l -i "$picture"
measured "gridmere-count -j 1" "$build/gridmere-count" -j 1 -i "$picture"
