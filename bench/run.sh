#!/usr/bin/env bash
# Builds gridmere and its benchmarks in Release, makes the test pictures and
# prints what a run costs beside the work it cannot avoid, as medians of
# runs made side by side (interleaved, the order turned every round):
#
#   decoding         decode_fast P        against decode_only P (libpng)
#   measuring path   gridmere -i P        against decode_fast P
#   peak memory      of gridmere -i P     against what the design must hold
#   overlay path     gridmere -i P -o O   against decode_write P (decoding P
#                                         and storing the same overlays again)
#
# then the inflaters the fast decoder could use, on the same pictures, and
# the stage benchmarks (bytes per second).
#
#   bench/run.sh [--small] [--runs N] [--overlay-runs N] [--build DIR]
#                [--no-stages] [--cpu N]
#
# --small makes tiny pictures and runs everything once or twice: a smoke
# test for CI, whose figures mean nothing. --cpu names the processor the
# timed runs share (by default the last). Timings are only worth reading on
# a quiet machine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
runs=7
overlay_runs=3
stages=1
cpu=
# The measuring pictures: an 8192 x 8192 drawing and a 4000 x 3000 photo.
# Level-9 writing takes seconds a level, so the overlay path is measured on
# smaller ones of the same kinds.
drawing=8192 photo_w=4000 photo_h=3000
overlay_drawing=2048 overlay_photo_w=1000 overlay_photo_h=750

usage() {
  sed -n '15,16p' "$0" | sed 's/^# //' >&2
  exit 2
}

while (($#)); do
  case $1 in
    --small)
      drawing=512 photo_w=400 photo_h=300
      overlay_drawing=64 overlay_photo_w=50 overlay_photo_h=40
      runs=3 overlay_runs=1 ;;
    --runs) runs=$2; shift ;;
    --overlay-runs) overlay_runs=$2; shift ;;
    --build) build=$2; shift ;;
    --no-stages) stages=0 ;;
    --cpu) cpu=$2; shift ;;
    *) usage ;;
  esac
  shift
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDMERE_BENCH=ON >/dev/null
cmake --build "$build" -j --target gridmere decode_only decode_fast decode_write \
  make_picture run_measured stages_bench inflaters >/dev/null

bin=$build/bench
pictures=$build/bench-pictures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$pictures"

# make_if_missing NAME ARGS...: pictures are kept between runs of the script.
make_if_missing() {
  local file=$pictures/$1
  shift
  [[ -s $file ]] || "$bin/make_picture" "$@" "$file"
  echo "$file"
}

# The width and height in a PNG's header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" |
    awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'
}

# timed OUT COMMAND...: runs COMMAND once, stdout discarded, and appends its
# wall and processor seconds to the file OUT.
timed() {
  local out=$1
  shift
  if ! "${pin[@]}" "$bin/run_measured" "$@" >/dev/null 2>"$work/stderr"; then
    cat "$work/stderr" >&2
    echo "run.sh: failed: $*" >&2
    exit 1
  fi
  awk '/^run_measured:/ { print $2, $4 }' "$work/stderr" >>"$out"
}

# Every timed run on one processor, the last, where taskset exists: a run
# that the scheduler moves between processors loses its caches, and the
# spread of the figures doubles.
pin=()
if command -v taskset >/dev/null 2>&1; then
  pin=(taskset -c "${cpu:-$(($(nproc) - 1))}")
fi

# pair_ratio FILE_A FILE_B: the median, over the rounds, of B's wall time
# over A's in the same round; pairing keeps the ratio true while the
# machine's speed drifts.
pair_ratio() {
  paste -d' ' "$1" "$2" | awk '{ printf "%.6f\n", $3 / $1 }' | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# median FILE COLUMN
median() {
  awk -v c="$2" '{ print $c }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# side_by_side ROUNDS NAME_A NAME_B [NAME_C]: runs the commands in the
# arrays cmd_a, cmd_b (and cmd_c) ROUNDS times each, the order turned one
# step every round.
side_by_side() {
  local rounds=$1 i k
  shift
  local names=("$@") arrays=(cmd_a cmd_b cmd_c)
  for k in "${!names[@]}"; do : >"$work/${names[k]}"; done
  for ((i = 0; i < rounds; ++i)); do
    for ((k = 0; k < ${#names[@]}; ++k)); do
      local j=$(((i + k) % ${#names[@]}))
      local -n cmd=${arrays[j]}
      timed "$work/${names[j]}" "${cmd[@]}"
    done
  done
}

# Peak resident KiB of one run: GNU time where it exists, else the wrapper.
peak_kib() {
  if /usr/bin/time -f %M true >/dev/null 2>&1; then
    /usr/bin/time -f %M -o "$work/time" "$@" >/dev/null 2>&1
    tail -n 1 "$work/time"
  else
    "$bin/run_measured" "$@" 2>&1 >/dev/null | awk '/^run_measured:/ { print $6 }'
  fi
}

# What the design holds at its largest moment, in KiB, for a W x H picture
# measured without overlays: the RGB picture beside its mask, the mask
# beside its padded square, or the whole pyramid.
design_kib() {
  awk -v w="$1" -v h="$2" 'BEGIN {
    n = 1; while (n < w || n < h) n *= 2
    pyramid = 0; for (s = n; s >= 1; s /= 2) pyramid += s * s
    rgb_mask = 4 * w * h; mask_padded = w * h + n * n
    m = rgb_mask; if (mask_padded > m) m = mask_padded; if (pyramid > m) m = pyramid
    printf "%.0f\n", m / 1024 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "NOT met" }'; }

echo "machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(awk '/MemTotal/ { printf "%.1f GiB RAM", $2 / 1048576 }' /proc/meminfo)"
echo "runs: $runs side by side (overlay path: $overlay_runs)${pin:+, on processor ${pin[2]}}; ratios are medians of each round's ratio"
echo

# The measuring path: libpng's decode (decode_only), the reader's own
# (decode_fast, the fast decoder wherever it can), and the whole run, side
# by side.
measure_path() {
  local name=$1 picture=$2 decode_target=$3 w h
  read -r w h < <(png_size "$picture")
  cmd_a=("$bin/decode_only" "$picture")
  cmd_b=("$bin/decode_fast" "$picture")
  cmd_c=("$build/gridmere" -i "$picture")
  side_by_side "$runs" libpng fast run
  local libpng fast run
  libpng=$(median "$work/libpng" 1)
  fast=$(median "$work/fast" 1)
  run=$(median "$work/run" 1)
  local r_fast r_run r_old
  r_fast=$(pair_ratio "$work/libpng" "$work/fast")
  r_run=$(pair_ratio "$work/fast" "$work/run")
  r_old=$(pair_ratio "$work/libpng" "$work/run")
  printf '%-28s libpng %8.3f s  fast %8.3f s  ratio %s  (target <= %s: %s)\n' \
    "decoding $name ${w}x$h" "$libpng" "$fast" "$r_fast" "$decode_target" \
    "$(verdict "$r_fast" "$decode_target")"
  printf '%-28s decode %8.3f s  run  %8.3f s  ratio %s  (target <= 1.10: %s; against libpng %s)\n' \
    "measuring $name ${w}x$h" "$fast" "$run" "$r_run" "$(verdict "$r_run" 1.10)" "$r_old"
  local peak design target
  peak=$(peak_kib "$build/gridmere" -i "$picture")
  design=$(design_kib "$w" "$h")
  target=$(awk -v d="$design" 'BEGIN { printf "%.0f", 1.10 * d + 8192 }')
  printf '%-28s peak %8.1f MiB  design %8.1f MiB  target %8.1f MiB  ratio %s  (%s)\n' \
    "memory $name ${w}x$h" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$design" 'BEGIN { print k / 1024 }')" \
    "$(awk -v k="$target" 'BEGIN { print k / 1024 }')" \
    "$(ratio "$peak" "$design")" "$(verdict "$peak" "$target")"
}

overlay_path() {
  local name=$1 picture=$2 w h
  read -r w h < <(png_size "$picture")
  mkdir -p "$work/first" "$work/again" "$work/copies"
  # One run first, to have the overlays that decode_write stores again.
  "$build/gridmere" -i "$picture" -o "$work/first/o" >/dev/null
  local raws=() file
  for file in "$work/first"/o.*.png; do
    "$bin/make_picture" raw "$file" "${file%.png}.rgb"
    raws+=("${file%.png}.rgb")
  done
  cmd_a=("$bin/decode_write" "$picture" "$work/copies/o" "${raws[@]}")
  cmd_b=("$build/gridmere" -i "$picture" -o "$work/again/o")
  side_by_side "$overlay_runs" write overlay
  local write overlay r
  write=$(median "$work/write" 1)
  overlay=$(median "$work/overlay" 1)
  r=$(pair_ratio "$work/write" "$work/overlay")
  printf '%-34s decode+write %8.3f s  run %8.3f s  ratio %s  (target <= 1.05: %s)\n' \
    "overlays $name ${w}x$h, ${#raws[@]} levels" "$write" "$overlay" "$r" "$(verdict "$r" 1.05)"
  rm -rf "$work/first" "$work/again" "$work/copies"
}

drawing_png=$(make_if_missing "drawing-$drawing.png" drawing "$drawing")
photo_png=$(make_if_missing "photo-${photo_w}x$photo_h.png" photo "$photo_w" "$photo_h")
measure_path drawing "$drawing_png" 0.40
measure_path photo "$photo_png" 0.80
overlay_path drawing "$(make_if_missing "drawing-$overlay_drawing.png" drawing "$overlay_drawing")"
overlay_path photo "$(make_if_missing "photo-${overlay_photo_w}x$overlay_photo_h.png" \
  photo "$overlay_photo_w" "$overlay_photo_h")"

echo
"${pin[@]}" "$bin/inflaters" --rounds "$((runs < 5 ? runs : 5))" "$drawing_png" "$photo_png"

if ((stages)); then
  echo
  if ((drawing <= 512)); then
    "$bin/stages_bench" --benchmark_filter=/512 --benchmark_min_time=0.01
  else
    "$bin/stages_bench" --benchmark_filter=/8192
  fi
fi
