#!/usr/bin/env bash
# A 16384 x 16384 drawing cut into 4 x 4 tiles: the 16 partials of
# gridmere-count --partial, merged, must print the whole picture's table
# byte for byte, for the corner grid and for every position, with the
# lacunarity, at sides 1 to 1024. Prints the wall time and peak resident
# memory of the whole run, of the 16 tiles' runs (each reads the whole
# PNG) and of the merge, and the partials' bytes a tile. Then the same
# drawing at 30000 x 30000 as a tiled TIFF (512 x 512 tiles) counted read
# a band at a time (--stream) beside the run that reads it whole, side by
# side in one run: the tables must be the same, and the ratios of wall
# time and peak memory are printed; with --largest N, an N x N sparse
# drawing as a tiled TIFF counted streamed, alone. Too slow for CI: run
# it by hand.
#
#   bench/large_tiles.sh [--side N] [--tiff-side N] [--largest N]
#                        [--stream-only] [--build DIR]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
side=16384
tiff_side=30000
largest=
stream_only=

while (($#)); do
  case $1 in
    --side) side=$2; shift ;;
    --tiff-side) tiff_side=$2; shift ;;
    --largest) largest=$2; shift ;;
    --stream-only) stream_only=1 ;;
    --build) build=$2; shift ;;
    *) sed -n '16,17p' "$0" | sed 's/^# //' >&2; exit 2 ;;
  esac
  shift
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDMERE_BENCH=ON >/dev/null
cmake --build "$build" -j --target gridmere-count make_picture run_measured >/dev/null

picture=$build/bench-pictures/drawing-$side.png
mkdir -p "$(dirname "$picture")"
[[ -n $stream_only || -s $picture ]] ||
  "$build/bench/make_picture" drawing "$side" "$picture"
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
  [[ -z $stream_only ]] || break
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

# The tiled TIFF read whole and read a band at a time, in turn, three
# times each: the medians of the paired ratios.
tiff=$build/bench-pictures/drawing-$tiff_side-tiled.tif
[[ -s $tiff ]] || "$build/bench/make_picture" tiff drawing "$tiff_side" 512 "$tiff"
for args in "-s $sides" "-l -s $sides" ""; do
  : >"$work/ratios"
  for run in 1 2 3; do
    # shellcheck disable=SC2086
    "$measured" "$count" $args -i "$tiff" >"$work/whole" 2>"$work/whole.time"
    # shellcheck disable=SC2086
    "$measured" "$count" --stream $args -i "$tiff" >"$work/streamed" 2>"$work/streamed.time"
    cmp -s "$work/whole" "$work/streamed" || echo "TABLES DIFFER: $args"
    paste <(grep '^run_measured:' "$work/whole.time") \
      <(grep '^run_measured:' "$work/streamed.time") | awk '/^run_measured:/ {
      print $9 / $2, $13 / $6, $2, $9, $6 / 1024, $13 / 1024 }' >>"$work/ratios"
  done
  sort -n "$work/ratios" | awk -v a="${args:-default sides}" -v n="$tiff_side" '
    { t[NR] = $1; line[NR] = $0 }
    END { split(line[2], m, " ")
      printf "%s² tiled TIFF, %s: streamed / whole: time %.2f, peak %.3f" \
             " (median run: %.2f s vs %.2f s, %.0f MiB vs %.0f MiB)\n",
             n, a, m[1], m[2], m[4], m[3], m[6], m[5] }'
done

if [[ -n $largest ]]; then
  big=$build/bench-pictures/sparse-$largest-tiled.tif
  [[ -s $big ]] || "$build/bench/make_picture" tiff sparse "$largest" 512 "$big"
  "$measured" "$count" --stream -s "$sides" -i "$big" >"$work/big" 2>"$work/big.time"
  report "${largest}² sparse, streamed" "$work/big.time"
  echo "  file $(stat -c %s "$big") bytes; table: $(wc -l <"$work/big") lines"
fi
