#!/usr/bin/env bash
# Builds gridmere and its benchmarks in Release, makes the test pictures and
# prints what a run costs beside the work it cannot avoid, as medians of
# runs made side by side (interleaved, the order turned every round):
#
#   decoding         decode_fast P        against decode_only P (libpng)
#   measuring path   gridmere -i P        against decode_fast P
#   streamed path    gridmere -i P        against inflate_only P (the image
#                                         data's chunks, CRCs and inflate,
#                                         rows dropped) on two processors,
#                                         and on one against the program
#                                         before the stream
#   stream memory    peak of gridmere -v -i P on drawings and a sparse
#                    picture up to 65536 x 65536, against 8 MiB
#   peak memory      of gridmere -i P     against what the design must hold
#   long lines       gridmere -i L        against one second
#   overlay path     gridmere -i P -o O   against decode_write P (decoding P
#                                         and storing the same overlays again)
#   overlay threads  gridmere -i P -o O   against the program before
#   reading samples  read_samples reader  against libtiff's or TurboJPEG's
#                    on a 16-bit TIFF and decode alone (read_samples library)
#                    a colour JPEG
#   counting         gridmere-count -i P  against gridmere -v -i P, and with
#                    and -l -i P          --lacunarity; on every processor
#                                         with its default threads, then on
#                                         one processor with -j 1; and their
#                                         peak memory against gridmere -v's
#   tiles            16 tiles' runs of   against gridmere-count -l -i P, on
#                    gridmere-count -p,  one processor with -j 1; and
#                    and their --merge   --merge alone against the same, with
#                                        the partials' bytes a tile
#   masses           gridmere-mass -q,    against gridmere-count -g corner
#                    -b -i P              and -g all, the same two ways; and
#                                         their peak memory against twice
#                                         gridmere -v's and the summed-area
#                                         table
#   objects          gridmere-count       against gridmere-count -i B (every
#                    --objects -i B       position of the whole picture), B
#                                         100,000 blobs on 8192 x 8192; the
#                                         same two ways, and the peak memory
#
# then the inflaters the fast decoder could use, on the same pictures, and
# the stage benchmarks (bytes per second), then the surface measures
# against gridmere-count's every-position count (surface_bench), then
# gridmere-fit --auto on noisy tables of up to 10,000 rows, then a batch
# of pictures by gridmere-count --csv, a shell loop and a Python thread
# pool (batch.sh). Beside every figure stands that of the program as it
# was before the pyramid followed the picture and the overlays were
# written side by side (commit 729a420, built from this repository's
# history into BUILD/before), measured in the same rounds; the streamed
# path stands beside the program before the stream (commit 777e183, into
# BUILD/before-stream-777e183).
#
#   bench/run.sh [--small] [--runs N] [--overlay-runs N] [--build DIR]
#                [--cpus N] [--no-before] [--huge-before] [--no-stages]
#                [--masses-only] [--objects-only] [--surfaces-only]
#
# --small makes tiny pictures and runs everything once or twice: a smoke
# test for CI, whose figures mean nothing. --cpus sets how many processors
# the overlay threads are measured on (6 by default, or all there are).
# The program before holds 16 GiB for a minute on the 100000 x 1 line, so
# that run is left out unless --huge-before asks for it; so is the peak of
# the program before the stream on the 65536 x 65536 picture, 5.5 GiB.
# --masses-only measures gridmere-mass alone, --objects-only
# gridmere-count --objects, --surfaces-only the surface measures. Timings are only worth reading on a quiet
# machine.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
before_commit=729a420
stream_before_commit=777e183
runs=7
overlay_runs=3
stages=1
masses_only=0
objects_only=0
surfaces_only=0
small=0
before=1
huge_before=0
cpus=6
# The measuring pictures: an 8192 x 8192 drawing, a 4000 x 3000 photo and
# a 20000 x 2000 photo, ten times wider than high. Level-9 writing takes
# seconds a level, so the overlay path is measured on smaller ones of the
# same kinds, and the threads on a 2000 x 1500 photo.
drawing=8192 photo_w=4000 photo_h=3000 wide_w=20000 wide_h=2000
overlay_drawing=2048 overlay_photo_w=1000 overlay_photo_h=750
threads_photo_w=2000 threads_photo_h=1500
# The readers of samples: a 16-bit TIFF and a colour JPEG.
samples_tiff=8192 samples_jpeg_w=4000 samples_jpeg_h=3000
# The stream's memory: drawings of 8192 and 30000 a side and a sparse
# picture of 65536 (12 GiB as RGB; the program before held 5.5 GiB).
stream_drawings=(8192 30000) stream_sparse=65536
# The picture of many objects: blobs apart, each in a cell of a grid.
objects_side=8192 objects_n=100000
# The long lines: 1 pixel across, padded squares of 2^15 to 2^19 a side.
lines=("30000 1" "100000 1" "1 300000")

usage() {
  sed -n '54,56p' "$0" | sed 's/^# //' >&2
  exit 2
}

while (($#)); do
  case $1 in
    --small)
      drawing=512 photo_w=400 photo_h=300 wide_w=2000 wide_h=200
      overlay_drawing=64 overlay_photo_w=50 overlay_photo_h=40
      threads_photo_w=200 threads_photo_h=150
      samples_tiff=512 samples_jpeg_w=400 samples_jpeg_h=300
      stream_drawings=(512 1500) stream_sparse=2048
      objects_side=512 objects_n=400
      lines=("3000 1" "10000 1" "1 30000")
      runs=3 overlay_runs=1 small=1 ;;
    --runs) runs=$2; shift ;;
    --overlay-runs) overlay_runs=$2; shift ;;
    --build) build=$2; shift ;;
    --cpus) cpus=$2; shift ;;
    --no-before) before=0 ;;
    --huge-before) huge_before=1 ;;
    --no-stages) stages=0 ;;
    --masses-only) masses_only=1 before=0 ;;
    --objects-only) objects_only=1 before=0 ;;
    --surfaces-only) surfaces_only=1 before=0 ;;
    *) usage ;;
  esac
  shift
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDMERE_BENCH=ON >/dev/null
cmake --build "$build" -j --target gridmere gridmere-count gridmere-mass decode_only decode_fast decode_write \
  inflate_only make_picture run_measured stages_bench inflaters auto_range_bench read_samples \
  surface_bench >/dev/null

# build_before COMMIT FOLDER: gridmere as it was at COMMIT, from the
# repository's history, built once into BUILD/FOLDER; prints its path, or
# nothing where the history does not hold it (a shallow clone).
build_before() {
  local commit=$1 dir=$build/$2
  if ! git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null; then
    echo "run.sh: commit $commit is not in this clone: no figures of the program before it" >&2
    return
  fi
  if [[ ! -x $dir/build/gridmere ]]; then
    mkdir -p "$dir/src"
    git -C "$root" archive "$commit" | tar -x -C "$dir/src"
    cmake -S "$dir/src" -B "$dir/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$dir/build" -j --target gridmere >/dev/null
  fi
  echo "$dir/build/gridmere"
}

old= old_stream=
if ((before)); then
  old=$(build_before "$before_commit" before)
  old_stream=$(build_before "$stream_before_commit" "before-stream-$stream_before_commit")
fi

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

# Every timed run on one processor, the last, where taskset exists: a run
# that the scheduler moves between processors loses its caches, and the
# spread of the figures doubles. The overlay threads get the last cpus
# processors instead.
ncpu=$(nproc)
((cpus <= ncpu)) || cpus=$ncpu
pin_one=() pin_two=() pin_many=()
if command -v taskset >/dev/null 2>&1; then
  pin_one=(taskset -c "$((ncpu - 1))")
  ((ncpu < 2)) || pin_two=(taskset -c "$((ncpu - 2)),$((ncpu - 1))")
  pin_many=(taskset -c "$((ncpu - cpus))-$((ncpu - 1))")
fi
pin=("${pin_one[@]}")

# timed OUT COMMAND...: runs COMMAND once, stdout discarded, and appends its
# wall and processor seconds and its peak KiB to the file OUT; a run that
# fails appends "failed" and the last line it printed.
timed() {
  local out=$1
  shift
  if "${pin[@]}" "$bin/run_measured" "$@" >/dev/null 2>"$work/stderr"; then
    awk '/^run_measured:/ { print $2, $4, $6 }' "$work/stderr" >>"$out"
  else
    echo "failed: $(grep -v '^run_measured:' "$work/stderr" | tail -n 1)" >>"$out"
  fi
}

# The first failure recorded in a file of timed runs, or nothing.
failure() { grep -m 1 '^failed' "$1" || true; }

# median_of [FORMAT]: the median of the numbers on standard input, one a
# line, printed with printf's FORMAT or, without one, as awk prints it (a
# peak in KiB stays a whole number).
median_of() {
  sort -g | awk -v format="${1:-}" '{ v[NR] = $1 } END {
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    if (format == "") print m; else printf format, m }'
}

# pair_ratio FILE_A FILE_B: the median, over the rounds, of B's wall time
# over A's in the same round; pairing keeps the ratio true while the
# machine's speed drifts.
pair_ratio() {
  paste -d' ' "$1" "$2" | awk '{ printf "%.6f\n", $4 / $1 }' | median_of %.3f
}

# median FILE COLUMN
median() {
  awk -v c="$2" '{ print $c }' "$1" | median_of
}

# side_by_side ROUNDS NAME...: runs the command in the array cmd_NAME of
# every NAME ROUNDS times, each round starting one further along the list,
# into the file $work/NAME. Only the program before may fail (it runs out
# of memory where this one does not).
side_by_side() {
  local rounds=$1 i j n name
  shift
  local names=("$@")
  n=${#names[@]}
  for name in "${names[@]}"; do : >"$work/$name"; done
  for ((i = 0; i < rounds; ++i)); do
    for ((j = 0; j < n; ++j)); do
      name=${names[$(((i + j) % n))]}
      eval 'timed "$work/$name" "${cmd_'"$name"'[@]}"'
    done
  done
  for name in "${names[@]}"; do
    if [[ $name != before && -n $(failure "$work/$name") ]]; then
      echo "run.sh: $name $(failure "$work/$name")" >&2
      exit 1
    fi
  done
}

# Peak resident KiB of one run, from the kernel's accounting of the child.
peak_kib() {
  "$bin/run_measured" "$@" 2>&1 >/dev/null | awk '/^run_measured:/ { print $6 }'
}

# What the design holds at its largest moment, in KiB, for a W x H picture
# measured without overlays: the RGB picture beside its mask (4 WH), or the
# mask beside the rest of its pyramid, which holds the boxes that meet the
# picture, ceil(W / 2^n) x ceil(H / 2^n) at level n.
design_kib() {
  awk -v w="$1" -v h="$2" 'BEGIN {
    pyramid = 0; a = w; b = h
    while (1) { pyramid += a * b; if (a <= 1 && b <= 1) break; a = int((a + 1) / 2); b = int((b + 1) / 2) }
    m = 4 * w * h; if (pyramid > m) m = pyramid
    printf "%.0f\n", m / 1024 }'
}

ceiling_kib=$(awk '/^(MemTotal|SwapTotal):/ { k += $2 } END { print k }' /proc/meminfo)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "NOT met" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

echo "machine: $ncpu CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)," \
  "$(awk '/MemTotal/ { printf "%.1f GiB RAM", $2 / 1048576 }' /proc/meminfo)," \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "runs: $runs side by side (overlay paths: $overlay_runs)${pin_one:+, on processor ${pin_one[2]}}; ratios are medians of each round's ratio"
echo "before: ${old:-not measured}; before the stream: ${old_stream:-not measured}"
echo

# measure_path NAME PICTURE TIME_TARGET [DECODE_TARGET]: libpng's decode
# (decode_only), the reader's own (decode_fast, the fast decoder wherever
# it can) and the run, the program before in the same rounds, then the peak
# memory of both. The run is measured against the reader's decode; with a
# DECODE_TARGET, the reader's decode against libpng's too.
measure_path() {
  local name=$1 picture=$2 target=$3 decode_target=${4:-} w h
  read -r w h < <(png_size "$picture")
  cmd_decode=("$bin/decode_only" "$picture")
  cmd_fast=("$bin/decode_fast" "$picture")
  cmd_run=("$build/gridmere" -i "$picture")
  cmd_before=("$old" -i "$picture")
  if [[ -n $old ]]; then
    side_by_side "$runs" decode fast run before
  else
    side_by_side "$runs" decode fast run
  fi
  local r_fast r
  r_fast=$(pair_ratio "$work/decode" "$work/fast")
  if [[ -n $decode_target ]]; then
    printf '%-32s libpng %7.3f s  fast %7.3f s  ratio %s  (target <= %s: %s)\n' \
      "decoding $name ${w}x$h" "$(median "$work/decode" 1)" "$(median "$work/fast" 1)" \
      "$r_fast" "$decode_target" "$(verdict "$r_fast" "$decode_target")"
  fi
  r=$(pair_ratio "$work/fast" "$work/run")
  printf '%-32s decode %7.3f s  run %7.3f s  ratio %s  (target <= %s: %s; against libpng %s)' \
    "measuring $name ${w}x$h" "$(median "$work/fast" 1)" "$(median "$work/run" 1)" \
    "$r" "$target" "$(verdict "$r" "$target")" "$(pair_ratio "$work/decode" "$work/run")"
  if [[ -n $old ]]; then
    if [[ -n $(failure "$work/before") ]]; then
      printf '  before: %s' "$(failure "$work/before")"
    else
      printf '  before: run %.3f s, ratio to libpng %s' "$(median "$work/before" 1)" \
        "$(pair_ratio "$work/decode" "$work/before")"
    fi
  fi
  echo
  local peak design limit
  peak=$(median "$work/run" 3)
  design=$(design_kib "$w" "$h")
  limit=$(awk -v d="$design" 'BEGIN { printf "%.0f", 1.10 * d + 8192 }')
  printf '%-32s peak %8s MiB  design %8s MiB  target %8s MiB  ratio %s  (%s)' \
    "memory $name ${w}x$h" "$(mib "$peak")" "$(mib "$design")" "$(mib "$limit")" \
    "$(ratio "$peak" "$design")" "$(verdict "$peak" "$limit")"
  if [[ -n $old && -z $(failure "$work/before") ]]; then
    printf '  before: peak %s MiB, ratio %s' "$(mib "$(median "$work/before" 3)")" \
      "$(ratio "$(median "$work/before" 3)" "$design")"
  fi
  echo
}

# long_line W H: the run against one second, the program before beside it.
long_line() {
  local w=$1 h=$2 picture
  picture=$(make_if_missing "line-${w}x$h.png" photo "$w" "$h")
  cmd_run=("$build/gridmere" -i "$picture")
  cmd_before=("$old" -i "$picture")
  # The program before pads to a square of side roundup2(max(w, h)): past
  # 4 GiB, and within RAM and swap (beyond, it refuses at once), it takes
  # a minute.
  local names=(run) huge
  huge=$(awk -v w="$w" -v h="$h" -v ceiling="$ceiling_kib" 'BEGIN {
    n = 1; while (n < w || n < h) n *= 2
    print (n * n > 4 * 2^30 && n * n <= ceiling * 1024) ? 1 : 0 }')
  if [[ -n $old ]] && ((huge_before || !huge)); then
    names+=(before)
  fi
  side_by_side "$runs" "${names[@]}"
  local t
  t=$(median "$work/run" 1)
  printf '%-32s run %7.3f s  peak %7s MiB  (target < 1 s: %s)' "line ${w}x$h" "$t" \
    "$(mib "$(median "$work/run" 3)")" "$(awk -v t="$t" 'BEGIN { print (t < 1) ? "met" : "NOT met" }')"
  if [[ " ${names[*]} " == *" before "* ]]; then
    if [[ -n $(failure "$work/before") ]]; then
      printf '  before: %s' "$(failure "$work/before")"
    else
      printf '  before: run %.3f s, peak %s MiB, %.0f x this run' "$(median "$work/before" 1)" \
        "$(mib "$(median "$work/before" 3)")" "$(pair_ratio "$work/run" "$work/before")"
    fi
  elif [[ -n $old ]]; then
    printf '  before: not run (it holds 16 GiB for a minute; --huge-before runs it)'
  fi
  echo
}

# overlay_path NAME PICTURE: on one processor (so one thread), against
# decoding and storing the same overlays again.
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
  cmd_write=("$bin/decode_write" "$picture" "$work/copies/o" "${raws[@]}")
  cmd_overlay=("$build/gridmere" -i "$picture" -o "$work/again/o")
  side_by_side "$overlay_runs" write overlay
  local r
  r=$(pair_ratio "$work/write" "$work/overlay")
  printf '%-36s decode+write %7.3f s  run %7.3f s  ratio %s  (target <= 1.05: %s)\n' \
    "overlays $name ${w}x$h, ${#raws[@]} levels" "$(median "$work/write" 1)" \
    "$(median "$work/overlay" 1)" "$r" "$(verdict "$r" 1.05)"
  rm -rf "$work/first" "$work/again" "$work/copies"
}

# overlay_threads PICTURE: gridmere -o on cpus processors with one thread,
# two threads and one per processor, against the program before on the
# same processors, all in the same rounds. Every file must be the same.
overlay_threads() {
  local picture=$1 w h
  read -r w h < <(png_size "$picture")
  pin=("${pin_many[@]}")
  mkdir -p "$work/t1" "$work/t2" "$work/tn" "$work/told"
  cmd_one=(env GRIDMERE_THREADS=1 "$build/gridmere" -i "$picture" -o "$work/t1/o")
  cmd_two=(env GRIDMERE_THREADS=2 "$build/gridmere" -i "$picture" -o "$work/t2/o")
  cmd_all=(env -u GRIDMERE_THREADS "$build/gridmere" -i "$picture" -o "$work/tn/o")
  cmd_before=("$old" -i "$picture" -o "$work/told/o")
  local names=(one two all)
  [[ -z $old ]] || names+=(before)
  side_by_side "$overlay_runs" "${names[@]}"
  pin=("${pin_one[@]}")
  local levels
  levels=$(find "$work/tn" -name 'o.*.png' | wc -l)
  diff -r "$work/t1" "$work/t2" >/dev/null && diff -r "$work/t1" "$work/tn" >/dev/null ||
    { echo "run.sh: overlays differ between thread counts" >&2; exit 1; }
  if [[ -n $old ]]; then
    diff -r "$work/t1" "$work/told" >/dev/null ||
      { echo "run.sh: overlays differ from the program before" >&2; exit 1; }
    local r1 r2 rn
    r1=$(pair_ratio "$work/before" "$work/one")
    r2=$(pair_ratio "$work/before" "$work/two")
    rn=$(pair_ratio "$work/before" "$work/all")
    printf '%-36s before %7.3f s  1 thread %7.3f s (%s)  2 threads %7.3f s (%s)  %d threads %7.3f s (%s)  (target <= 0.35 with 6 or more: %s)\n' \
      "overlay threads ${w}x$h, $levels levels" "$(median "$work/before" 1)" \
      "$(median "$work/one" 1)" "$r1" "$(median "$work/two" 1)" "$r2" \
      "$cpus" "$(median "$work/all" 1)" "$rn" \
      "$( ((cpus >= 6)) && verdict "$rn" 0.35 || echo "not shown: $cpus processors")"
  else
    printf '%-36s 1 thread %7.3f s  2 threads %7.3f s  %d threads %7.3f s\n' \
      "overlay threads ${w}x$h, $levels levels" "$(median "$work/one" 1)" \
      "$(median "$work/two" 1)" "$cpus" "$(median "$work/all" 1)"
  fi
  rm -rf "$work/t1" "$work/t2" "$work/tn" "$work/told"
}

# count_path NAME PICTURE: gridmere-count beside gridmere -v, the run it
# must stay within 3 times of (4 times with lacunarity), in the same
# rounds: on every processor with its default threads, then on one
# processor with -j 1; then the peak memory of each, within twice
# gridmere's and 8 MiB.
count_path() {
  local name=$1 picture=$2 w h how r file target flag label words
  read -r w h < <(png_size "$picture")
  cmd_gridmere=("$build/gridmere" -v -i "$picture")
  for how in many one; do
    if [[ $how == many ]]; then
      pin=() words=() label="every processor, default threads"
    else
      pin=("${pin_one[@]}") words=(-j 1) label="one processor, -j 1"
    fi
    cmd_count=("$build/gridmere-count" "${words[@]}" -i "$picture")
    cmd_lacunarity=("$build/gridmere-count" "${words[@]}" -l -i "$picture")
    side_by_side "$runs" gridmere count lacunarity
    for t in count:3: lacunarity:4:-l; do
      IFS=: read -r file target flag <<<"$t"
      r=$(pair_ratio "$work/gridmere" "$work/$file")
      printf '%-28s gridmere -v %7.3f s  gridmere-count%s %7.3f s  ratio %s  (target <= %s: %s; %s)\n' \
        "counting $name ${w}x$h" "$(median "$work/gridmere" 1)" "${flag:+ $flag}" \
        "$(median "$work/$file" 1)" "$r" "$target" "$(verdict "$r" "$target")" "$label"
    done
  done
  pin=("${pin_one[@]}")
  local base peak limit
  base=$(peak_kib "$build/gridmere" -v -i "$picture")
  limit=$(awk -v b="$base" 'BEGIN { printf "%.0f", 2 * b + 8192 }')
  for flag in "" -l; do
    peak=$(peak_kib "$build/gridmere-count" $flag -i "$picture")
    printf '%-28s gridmere -v %7.1f MiB  gridmere-count%s %7.1f MiB  target %7.1f MiB  (%s)\n' \
      "memory $name ${w}x$h" "$(mib "$base")" "${flag:+ $flag}" "$(mib "$peak")" \
      "$(mib "$limit")" "$(verdict "$peak" "$limit")"
  done
}

# mass_path NAME PICTURE: gridmere-mass --spectrum (21 q) beside
# gridmere-count -g corner (within 2 times) and --sandbox (every power of
# two) beside gridmere-count -g all (within 3 times), in the same rounds,
# on every processor, then on one with -j 1; then their peak memory,
# within twice gridmere -v's and the summed-area table's 8 bytes a pixel
# (4 while the total mass fits 32 bits) and 8 MiB.
mass_path() {
  local name=$1 picture=$2 w h how r label words base peak limit table measure
  read -r w h < <(png_size "$picture")
  for how in many one; do
    if [[ $how == many ]]; then
      pin=() words=() label="every processor, default threads"
    else
      pin=("${pin_one[@]}") words=(-j 1) label="one processor, -j 1"
    fi
    cmd_corner=("$build/gridmere-count" "${words[@]}" -g corner -i "$picture")
    cmd_all=("$build/gridmere-count" "${words[@]}" -g all -i "$picture")
    cmd_spectrum=("$build/gridmere-mass" "${words[@]}" -q -i "$picture")
    cmd_sandbox=("$build/gridmere-mass" "${words[@]}" -b -i "$picture")
    side_by_side "$runs" corner spectrum all sandbox
    r=$(pair_ratio "$work/corner" "$work/spectrum")
    printf '%-28s gridmere-count -g corner %7.3f s  gridmere-mass -q %7.3f s  ratio %s  (target <= 2: %s; %s)\n' \
      "masses $name ${w}x$h" "$(median "$work/corner" 1)" "$(median "$work/spectrum" 1)" \
      "$r" "$(verdict "$r" 2)" "$label"
    r=$(pair_ratio "$work/all" "$work/sandbox")
    printf '%-28s gridmere-count -g all %7.3f s  gridmere-mass -b %7.3f s  ratio %s  (target <= 3: %s; %s)\n' \
      "masses $name ${w}x$h" "$(median "$work/all" 1)" "$(median "$work/sandbox" 1)" \
      "$r" "$(verdict "$r" 3)" "$label"
  done
  pin=("${pin_one[@]}")
  base=$(peak_kib "$build/gridmere" -v -i "$picture")
  table=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%.0f", 8 * (w + 1) * (h + 1) / 1024 }')
  limit=$(awk -v b="$base" -v t="$table" 'BEGIN { printf "%.0f", 2 * b + t + 8192 }')
  for measure in -q -b; do
    peak=$(peak_kib "$build/gridmere-mass" $measure -i "$picture")
    printf '%-28s gridmere -v %7.1f MiB  gridmere-mass %s %7.1f MiB  target %7.1f MiB  (%s)\n' \
      "memory $name ${w}x$h" "$(mib "$base")" "$measure" "$(mib "$peak")" \
      "$(mib "$limit")" "$(verdict "$peak" "$limit")"
  done
}

# reading_samples NAME PICTURE: the reader of read/ against the library's
# own decode alone, in the same rounds; within 1.15 times.
reading_samples() {
  local name=$1 picture=$2 r
  cmd_library=("$bin/read_samples" library "$picture")
  cmd_reader=("$bin/read_samples" reader "$picture")
  side_by_side "$runs" library reader
  r=$(pair_ratio "$work/library" "$work/reader")
  printf '%-32s library %7.3f s  reader %7.3f s  ratio %s  (target <= 1.15: %s)\n' \
    "reading $name" "$(median "$work/library" 1)" "$(median "$work/reader" 1)" \
    "$r" "$(verdict "$r" 1.15)"
}

# samples_picture NAME KIND W H [none]: a TIFF or JPEG kept between runs
# (none: a TIFF uncompressed).
samples_picture() {
  local file=$pictures/$1
  [[ -s $file ]] || "$bin/read_samples" "make-$2" "$3" "$4" "$file" ${5:+"$5"}
  echo "$file"
}

# stream_path NAME PICTURE TARGET [ONE_TARGET]: the measuring run against
# the inflate alone on two processors, the one a thread; then on one
# processor, where it takes one thread, against the program before the
# stream, which it must stay within ONE_TARGET of where one is given.
stream_path() {
  local name=$1 picture=$2 target=$3 one_target=${4:-} w h r
  read -r w h < <(png_size "$picture")
  cmd_floor=("$bin/inflate_only" "$picture")
  cmd_run=("$build/gridmere" -i "$picture")
  cmd_before=("$old_stream" -i "$picture")
  local names=(floor run)
  [[ -z $old_stream ]] || names+=(before)
  pin=("${pin_two[@]}")
  side_by_side "$runs" "${names[@]}"
  r=$(pair_ratio "$work/floor" "$work/run")
  printf '%-32s inflate %7.3f s  run %7.3f s  ratio %s  (target <= %s: %s)' \
    "streamed $name ${w}x$h, 2 CPUs" "$(median "$work/floor" 1)" "$(median "$work/run" 1)" \
    "$r" "$target" "$(verdict "$r" "$target")"
  if [[ -n $old_stream ]]; then
    printf '  before: run %.3f s, ratio to inflate %s' "$(median "$work/before" 1)" \
      "$(pair_ratio "$work/floor" "$work/before")"
  fi
  echo
  pin=("${pin_one[@]}")
  if [[ -n $old_stream ]]; then
    cmd_run=(env GRIDMERE_THREADS=1 "$build/gridmere" -i "$picture")
    side_by_side "$runs" floor run before
    r=$(pair_ratio "$work/before" "$work/run")
    printf '%-32s before %7.3f s  run %7.3f s  ratio %s  (%sagainst inflate %s)\n' \
      "streamed $name ${w}x$h, 1 CPU" "$(median "$work/before" 1)" "$(median "$work/run" 1)" \
      "$r" "${one_target:+target <= $one_target: $(verdict "$r" "$one_target"); }" \
      "$(pair_ratio "$work/floor" "$work/run")"
  fi
}

# stream_memory NAME PICTURE: the peak of gridmere -v -i, against 8 MiB,
# and the program before the stream's beside it (on the largest picture
# only with --huge-before).
stream_memory() {
  local name=$1 picture=$2 huge=${3:-0} w h peak
  read -r w h < <(png_size "$picture")
  peak=$(peak_kib "$build/gridmere" -v -i "$picture")
  printf '%-32s peak %8s MiB  (target <= 8 MiB: %s)' "stream memory $name ${w}x$h" \
    "$(mib "$peak")" "$(verdict "$peak" 8192)"
  if [[ -n $old_stream ]] && ((huge_before || !huge)); then
    printf '  before: peak %s MiB' "$(mib "$(peak_kib "$old_stream" -v -i "$picture")")"
  fi
  echo
}

# tiles_path NAME PICTURE: the picture cut into 4 x 4 tiles, each counted
# with --partial (each run reads the whole PNG: the decode is in every
# tile's figure), then merged, against the whole picture's run; all on one
# processor, -j 1. The merged table must be the whole run's, byte for byte.
tiles_path() {
  local name=$1 picture=$2 w h i j tiles=()
  read -r w h < <(png_size "$picture")
  for ((j = 0; j < 4; ++j)); do
    for ((i = 0; i < 4; ++i)); do
      tiles+=("$((i * w / 4)),$((j * h / 4)),$(((i + 1) * w / 4 - i * w / 4)),$(((j + 1) * h / 4 - j * h / 4))")
    done
  done
  mkdir -p "$work/parts"
  pin=("${pin_one[@]}")
  # Sides up to 1024, every position of each: past 1024 a partial takes
  # lattice:1024 and the merged table would say so, unlike the whole run's.
  local sides=1,2,4,8,16,32,64,128,256,512,1024
  cmd_whole=("$build/gridmere-count" -j 1 -l -s "$sides" -i "$picture")
  # shellcheck disable=SC2016
  cmd_tiles=(bash -c 'program=$1 picture=$2 parts=$3 sides=$4; shift 4; k=0
    for t in "$@"; do
      "$program" -j 1 -l -s "$sides" -i "$picture" -p "$parts/part.$k" --tile "$t" || exit 1
      k=$((k + 1))
    done' _ "$build/gridmere-count" "$picture" "$work/parts" "$sides" "${tiles[@]}")
  "${cmd_tiles[@]}"
  cmd_merge=("$build/gridmere-count" --merge "$work/parts"/part.*)
  side_by_side "$runs" whole tiles merge
  if ! cmp -s <("${cmd_whole[@]}") <("${cmd_merge[@]}"); then
    echo "run.sh: the merged table differs from the whole picture's" >&2
    exit 1
  fi
  local bytes
  bytes=$(cat "$work/parts"/part.* | wc -c)
  printf '%-28s whole %7.3f s  16 tiles %7.3f s  ratio %s  merge %7.3f s  ratio %s  (partials %s KiB a tile; one processor, -j 1)\n' \
    "tiles $name ${w}x$h" "$(median "$work/whole" 1)" "$(median "$work/tiles" 1)" \
    "$(pair_ratio "$work/whole" "$work/tiles")" "$(median "$work/merge" 1)" \
    "$(pair_ratio "$work/whole" "$work/merge")" "$((bytes / 16 / 1024))"
}

# surface_path TIFF PICTURE: the surface measures of an uncompressed 16-bit
# TIFF (whose reading costs little beside them) as whole runs on every
# processor with their default threads, gridmere-count --surface dbc -g
# all (target <= 4) and gridmere-mass --variogram over its lags (target
# <= 1), beside gridmere-count -g all on a drawing of the same side, in
# the same rounds.
surface_path() {
  local tiff=$1 picture=$2 w h r t file target
  read -r w h < <(png_size "$picture")
  pin=()
  cmd_count=("$build/gridmere-count" -g all -i "$picture")
  cmd_dbc=("$build/gridmere-count" --surface dbc -g all -i "$tiff")
  cmd_variogram=("$build/gridmere-mass" --variogram -i "$tiff")
  side_by_side "$runs" count dbc variogram
  for t in dbc:4 variogram:1; do
    IFS=: read -r file target <<<"$t"
    r=$(pair_ratio "$work/count" "$work/$file")
    printf '%-28s gridmere-count -g all %7.3f s  %-9s %7.3f s  ratio %s  (target <= %s: %s; whole runs, default threads)\n' \
      "surface ${w}x$h 16-bit" "$(median "$work/count" 1)" "$file" \
      "$(median "$work/$file" 1)" "$r" "$target" "$(verdict "$r" "$target")"
  done
  pin=("${pin_one[@]}")
}

# objects_path PICTURE: gridmere-count --objects beside one gridmere-count
# of the whole picture at every position, which it must stay within 3
# times of, in the same rounds: on every processor with the default
# threads, then on one processor with -j 1; then the peak memory of both.
objects_path() {
  local picture=$1 w h how r words label objects
  read -r w h < <(png_size "$picture")
  objects=$("$build/gridmere-count" --objects -i "$picture" | tail -n +2 | wc -l)
  for how in many one; do
    if [[ $how == many ]]; then
      pin=() words=() label="every processor, default threads"
    else
      pin=("${pin_one[@]}") words=(-j 1) label="one processor, -j 1"
    fi
    cmd_whole=("$build/gridmere-count" "${words[@]}" -i "$picture")
    cmd_objects=("$build/gridmere-count" "${words[@]}" --objects -i "$picture")
    side_by_side "$runs" whole objects
    r=$(pair_ratio "$work/whole" "$work/objects")
    printf '%-28s gridmere-count %7.3f s  --objects %7.3f s  ratio %s  (target <= 3: %s; %s)\n' \
      "objects ${w}x$h, $objects" "$(median "$work/whole" 1)" \
      "$(median "$work/objects" 1)" "$r" "$(verdict "$r" 3)" "$label"
  done
  pin=("${pin_one[@]}")
  printf '%-28s gridmere-count %7.1f MiB  --objects %7.1f MiB\n' \
    "memory objects ${w}x$h" "$(mib "$(peak_kib "$build/gridmere-count" -i "$picture")")" \
    "$(mib "$(peak_kib "$build/gridmere-count" --objects -i "$picture")")"
}

objects_png=$(make_if_missing "objects-${objects_side}-$objects_n.png" objects \
  "$objects_side" "$objects_n")
if ((objects_only)); then
  objects_path "$objects_png"
  exit 0
fi
drawing_png=$(make_if_missing "drawing-$drawing.png" drawing "$drawing")
if ((masses_only)); then
  mass_path drawing "$drawing_png"
  exit 0
fi
if ((surfaces_only)); then
  surface_path "$(samples_picture "grey16-raw-$samples_tiff.tif" tiff "$samples_tiff" "$samples_tiff" none)" \
    "$drawing_png"
  exit 0
fi
photo_png=$(make_if_missing "photo-${photo_w}x$photo_h.png" photo "$photo_w" "$photo_h")
measure_path drawing "$drawing_png" 1.10 0.40
count_path drawing "$drawing_png"
tiles_path drawing "$drawing_png"
objects_path "$objects_png"
mass_path drawing "$drawing_png"
reading_samples "tiff ${samples_tiff}x$samples_tiff 16-bit" \
  "$(samples_picture "grey16-$samples_tiff.tif" tiff "$samples_tiff" "$samples_tiff")"
reading_samples "jpeg ${samples_jpeg_w}x$samples_jpeg_h" \
  "$(samples_picture "colour-${samples_jpeg_w}x$samples_jpeg_h.jpg" jpeg \
    "$samples_jpeg_w" "$samples_jpeg_h")"
measure_path photo "$photo_png" 1.10 0.80
measure_path wide "$(make_if_missing "photo-${wide_w}x$wide_h.png" photo "$wide_w" "$wide_h")" 1.20
stream_path drawing "$drawing_png" 1.25 0.6
stream_path photo "$photo_png" 1.20
for side in "${stream_drawings[@]}"; do
  stream_memory drawing "$(make_if_missing "drawing-$side.png" drawing "$side")"
done
stream_memory sparse "$(make_if_missing "sparse-$stream_sparse.png" sparse "$stream_sparse")" 1
for line in "${lines[@]}"; do
  long_line $line
done
overlay_path drawing "$(make_if_missing "drawing-$overlay_drawing.png" drawing "$overlay_drawing")"
overlay_path photo "$(make_if_missing "photo-${overlay_photo_w}x$overlay_photo_h.png" \
  photo "$overlay_photo_w" "$overlay_photo_h")"
overlay_threads "$(make_if_missing "photo-${threads_photo_w}x$threads_photo_h.png" \
  photo "$threads_photo_w" "$threads_photo_h")"

echo
"${pin_one[@]}" "$bin/inflaters" --rounds "$((runs < 5 ? runs : 5))" "$drawing_png" "$photo_png"

if ((stages)); then
  echo
  if ((drawing <= 512)); then
    "$bin/stages_bench" --benchmark_filter=/512 --benchmark_min_time=0.01
  else
    "$bin/stages_bench" --benchmark_filter=/8192
  fi
fi

# The surface measures against the every-position count of a drawing of
# the same side: as whole runs (surface_path), then their stages alone on
# one thread each, in processor time, beside the count's stage.
echo
surface_path "$(samples_picture "grey16-raw-$samples_tiff.tif" tiff "$samples_tiff" "$samples_tiff" none)" \
  "$drawing_png"
surface_side=8192
((drawing <= 512)) && surface_side=512
"$bin/surface_bench" --benchmark_filter="/$surface_side\$" \
  --benchmark_min_time=0.01 --benchmark_format=csv 2>/dev/null |
  awk -F, -v side="$surface_side" '
    /^"BM_/ { gsub(/"/, "", $1); split($1, n, "/"); t[n[1]] = $4 }
    END {
      c = t["BM_count_sides_all"]
      printf "surfaces %dx%d, stages on one thread: count -g all %.1f ms, dbc -g all %.1f ms (ratio %.2f), variogram %.1f ms (ratio %.2f)\n",
        side, side, c, t["BM_surface_dbc_all"], t["BM_surface_dbc_all"] / c,
        t["BM_variogram"], t["BM_variogram"] / c }'

echo
if ((drawing <= 512)); then
  "$bin/auto_range_bench" --benchmark_filter='/300$' --benchmark_min_time=0.01
else
  "$bin/auto_range_bench"
fi

echo
if ((small)); then
  "$root/bench/batch.sh" --small --build "$build"
else
  "$root/bench/batch.sh" --build "$build"
fi
