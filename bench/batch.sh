#!/usr/bin/env bash
# A batch of pictures measured three ways, side by side (interleaved, the
# order turned every round), as medians of each round's ratio:
#
#   gridmere-count --csv -j N       one run for the whole batch
#   the serial shell loop           gridmere-count -i P | gridmere-fit --csv
#                                   per picture (target: the batch run takes
#                                   at most 0.10 of its time)
#   the Python thread pool          N threads, gridmere.measure of one
#                                   picture each (target: at most 1.2 times)
#
# and checks that -j 1 and -j N print the same CSV, byte for byte. The
# pictures are 1,000 drawings of 512 x 512, each of its own strokes.
#
#   bench/batch.sh [--small] [--pictures N] [--side S] [--runs R]
#                  [--threads N] [--build DIR]
#
# --small measures 20 pictures of 64 x 64 once: a smoke test, whose figures
# mean nothing. N threads default to every processor there is.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
pictures=1000 side=512 runs=3 threads=$(nproc)

while (($#)); do
  case $1 in
    --small) pictures=20 side=64 runs=1 ;;
    --pictures) pictures=$2; shift ;;
    --side) side=$2; shift ;;
    --runs) runs=$2; shift ;;
    --threads) threads=$2; shift ;;
    --build) build=$2; shift ;;
    *) sed -n '15,16p' "$0" | sed 's/^# //' >&2; exit 2 ;;
  esac
  shift
done

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGRIDMERE_BENCH=ON >/dev/null
cmake --build "$build" -j 8 --target gridmere-count gridmere-fit _gridmere \
  make_picture run_measured >/dev/null

bin=$build/bench
folder=$build/bench-pictures/batch-$side-$pictures
if [[ ! -s $folder/$(printf '%04d' "$pictures").png ]]; then
  mkdir -p "$folder"
  "$bin/make_picture" drawings "$side" "$pictures" "$folder"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$folder" && printf '%s\n' *.png) >"$work/list"

count=$build/gridmere-count fit=$build/gridmere-fit
export PYTHONPATH=$build/python

# The three ways, each run from the pictures' folder.
cmd_batch=(sh -c 'cd "$1" && exec "$2" --csv -j "$3" --files-from "$4" >"$5"'
  sh "$folder" "$count" "$threads" "$work/list" "$work/batch.csv")
cmd_loop=(sh -c 'cd "$1" && while IFS= read -r f; do
    "$2" -i "$f" | "$3" --csv -H --auto --min-side 4 --label "$f"; done <"$4" >"$5"'
  sh "$folder" "$count" "$fit" "$work/list" "$work/loop.csv")
cmd_pool=(/usr/bin/python3 -c '
import concurrent.futures, os, sys
import gridmere
folder, listed, threads, out = sys.argv[1:]
os.chdir(folder)
names = open(listed, encoding="utf-8").read().splitlines()
with concurrent.futures.ThreadPoolExecutor(int(threads)) as pool:
    rows = list(pool.map(lambda n: gridmere.measure([n], threads=1)[0], names))
open(out, "w", encoding="utf-8").write(gridmere.csv_text(rows))
' "$folder" "$work/list" "$threads" "$work/pool.csv")

# timed OUT COMMAND...: runs COMMAND once and appends its wall and
# processor seconds and its peak KiB to OUT.
timed() {
  local out=$1
  shift
  "$bin/run_measured" "$@" >/dev/null 2>"$work/stderr" ||
    { echo "batch.sh: $* failed: $(tail -n 1 "$work/stderr")" >&2; exit 1; }
  awk '/^run_measured:/ { print $2, $4, $6 }' "$work/stderr" >>"$out"
}

names=(batch loop pool)
for name in "${names[@]}"; do : >"$work/$name"; done
for ((i = 0; i < runs; ++i)); do
  for ((j = 0; j < ${#names[@]}; ++j)); do
    name=${names[$(((i + j) % ${#names[@]}))]}
    eval 'timed "$work/$name" "${cmd_'"$name"'[@]}"'
  done
done

median_of() {
  sort -g | awk '{ v[NR] = $1 } END {
    printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
median() { awk '{ print $1 }' "$1" | median_of; }
pair_ratio() {
  paste -d' ' "$1" "$2" | awk '{ printf "%.6f\n", $4 / $1 }' | median_of
}
verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "NOT met" }'; }

# The same rows every way: the loop's CSV holds gridmere-fit's columns, the
# batch's and the pool's gridmere-count's.
cmp -s "$work/batch.csv" "$work/pool.csv" ||
  { echo "batch.sh: the thread pool's CSV differs from the batch's" >&2; exit 1; }
(cd "$folder" && "$count" --csv -j 1 --files-from "$work/list") >"$work/one.csv"
same=$(cmp -s "$work/one.csv" "$work/batch.csv" && echo identical || echo DIFFERENT)
[[ $same == identical ]] ||
  { echo "batch.sh: -j 1 and -j $threads print different CSVs" >&2; exit 1; }

echo "machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); $pictures pictures of ${side}x$side; $runs rounds side by side"
r_loop=$(pair_ratio "$work/loop" "$work/batch")
r_pool=$(pair_ratio "$work/pool" "$work/batch")
printf '%-40s %8.3f s\n' "serial loop (count | fit, a picture)" "$(median "$work/loop")"
printf '%-40s %8.3f s\n' "python thread pool, $threads threads" "$(median "$work/pool")"
printf '%-40s %8.3f s\n' "gridmere-count --csv -j $threads" "$(median "$work/batch")"
printf '%-40s ratio %s  (target <= 0.10: %s)\n' "batch / serial loop" "$r_loop" "$(verdict "$r_loop" 0.10)"
printf '%-40s ratio %s  (target <= 1.2: %s)\n' "batch / python thread pool" "$r_pool" "$(verdict "$r_pool" 1.2)"
printf '%-40s %s\n' "CSV of -j 1 and -j $threads" "$same"
