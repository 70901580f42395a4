#!/usr/bin/env bash
# A 16384 x 16384 drawing cut into 4 x 4 tiles: the 16 partials of
# gridmere-count --partial, merged, must print the whole picture's table
# byte for byte, for the corner grid and for every position, with the
# lacunarity, at sides 1 to 1024. Prints the wall time and peak resident
# memory of the whole run, of the 16 tiles' runs (each reads the whole
# PNG) and of the merge, and the partials' bytes a tile. Too slow for CI:
# run it by hand.
#
#   bench/large_tiles.sh [--side N] [--build DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
side=16384

while (($#)); do
  case $1 in
    --side) side=$2; shift ;;
    --build) build=$2; shift ;;
    *) sed -n '10p' "$0" | sed 's/^# //' >&2; exit 2 ;;
  esac
  shift
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDMERE_BENCH=ON >/dev/null
cmake --build "$build" -j --target gridmere-count make_picture run_measured >/dev/null

picture=$build/bench-pictures/drawing-$side.png
mkdir -p "$(dirname "$picture")"
[[ -s $picture ]] || "$build/bench/make_picture" drawing "$side" "$picture"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=$build/gridmere-count
measured=$build/bench/run_measured
sides=1,2,4,8,16,32,64,128,256,512,1024
tile=$(((side + 3) / 4))

# report LABEL FILE...: the summed wall time and the largest peak of the
# runs whose run_measured lines are in the files.
report() {
  local label=$1
  shift
  cat "$@" | awk -v l="$label" '/^run_measured:/ { t += $2; if ($6 > m) m = $6 }
    END { printf "%-24s %8.3f s  peak %8.1f MiB\n", l, t, m / 1024 }'
}

for grid in corner all; do
  "$measured" "$count" -l -g "$grid" -s "$sides" -i "$picture" >"$work/whole" 2>"$work/whole.time"
  : >"$work/tiles.time"
  for ((j = 0; j < 4; ++j)); do
    for ((i = 0; i < 4; ++i)); do
      x=$((i * tile)) y=$((j * tile))
      w=$((x + tile > side ? side - x : tile)) h=$((y + tile > side ? side - y : tile))
      "$measured" "$count" -l -g "$grid" -s "$sides" -i "$picture" \
        -p "$work/part.$i.$j" --tile "$x,$y,$w,$h" 2>>"$work/tiles.time"
    done
  done
  "$measured" "$count" --merge "$work"/part.* >"$work/merged" 2>"$work/merge.time"
  if cmp -s "$work/whole" "$work/merged"; then same="the same table"; else same="TABLES DIFFER"; fi
  echo "grid $grid, ${side}x$side, 4 x 4 tiles: $same;" \
    "partials $(($(cat "$work"/part.* | wc -c) / 16 / 1024)) KiB a tile"
  report "  whole run" "$work/whole.time"
  report "  16 tiles' runs" "$work/tiles.time"
  report "  merge" "$work/merge.time"
  rm -f "$work"/part.*
done
