#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time each, starting
# from the seeds in the tree. Any finding (a crash, a sanitizer report, a
# leak, a failed check, an input running over 10 s, memory past 4 GiB)
# stops the run with a non-zero status; the input is kept in
# BUILD/fuzz-run/artifacts, to be added to tests/data/crashers.
#
#   fuzz/run.sh BUILD [SECONDS]     (SECONDS per target, default 60)
set -euo pipefail

build=$(cd "$1" && pwd)
seconds=${2:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
work="$build/fuzz-run"
mkdir -p "$work/artifacts"

# Seeds are read from the tree; what the fuzzer adds goes to the work folder.
# DICT is a file in fuzz/, or - for none.
fuzz() {
  local target=$1 dict=$2
  shift 2
  local corpus="$work/corpus-$target"
  local words=()
  [ "$dict" = - ] || words=(-dict="$root/fuzz/$dict")
  mkdir -p "$corpus"
  echo "-- $target, ${seconds}s"
  # Standard output and error of the code under test are closed: libpng's
  # lines for every broken input would drown libFuzzer's own report.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=4096 -malloc_limit_mb=2560 -close_fd_mask=3 \
    -print_final_stats=1 "${words[@]}" \
    -artifact_prefix="$work/artifacts/$target-" "$corpus" "$@"
}

# Earlier findings are seeds too, where there are any.
crashers="$root/tests/data/crashers"
png_seeds=("$root/tests/data/pngsuite" "$root/tests/data/tools" "$root/fuzz/corpus/png")
words_seeds=("$root/fuzz/corpus/options")
# The readers of every kind start from small files of each kind, and the
# PNG seeds.
picture_seeds=("$root/fuzz/corpus/read" "$root/tests/data/pngsuite")
[ -d "$crashers/png" ] && png_seeds+=("$crashers/png")
[ -d "$crashers/words" ] && words_seeds+=("$crashers/words")
[ -d "$crashers/read" ] && picture_seeds+=("$crashers/read")

fuzz read_png_fuzzer png.dict "${png_seeds[@]}"
fuzz pipeline_fuzzer png.dict "${png_seeds[@]}"
fuzz decoders_fuzzer png.dict "${png_seeds[@]}"
fuzz options_fuzzer options.dict "${words_seeds[@]}"
fuzz read_image_fuzzer read.dict "${picture_seeds[@]}"
partial_seeds=("$root/fuzz/corpus/partial")
[ -d "$crashers/partial" ] && partial_seeds+=("$crashers/partial")
fuzz partial_fuzzer partial.dict "${partial_seeds[@]}"
fuzz count_options_fuzzer count_options.dict "$root/fuzz/corpus/count-options"
fuzz fit_options_fuzzer fit_options.dict "$root/fuzz/corpus/fit-options"
fuzz table_fuzzer tables.dict "$root/fuzz/corpus/tables"
fuzz counts_fuzzer - "$root/fuzz/corpus/counts"
objects_seeds=("$root/fuzz/corpus/objects")
[ -d "$crashers/objects" ] && objects_seeds+=("$crashers/objects")
fuzz objects_fuzzer objects.dict "${objects_seeds[@]}"
