#!/usr/bin/env bash
# Memcheck over representative runs of the plain (not sanitized) program:
# a whole run with edges, table and overlays, a damaged file, unreadable
# inputs, radii that do not fit, a bad colour, overlays written by several
# threads. Any invalid access, read of
# uninitialised memory or block definitely lost fails the test, and so does
# a run that ends with another status than expected. Without valgrind the
# test is skipped (status 77).
#
#   valgrind_test.sh PROGRAM DATA_DIR
set -u

program=$1
data=$2
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed: memcheck skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check STATUS WORDS...: runs gridmere under memcheck and expects STATUS.
# Memcheck's own findings end the run with status 99.
check() {
  local want=$1
  shift
  valgrind --quiet --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --track-origins=yes "$program" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAILED (status $got, wanted $want): gridmere $*"
    cat "$work/err"
    failures=$((failures + 1))
  else
    echo "ok (status $got): gridmere $*"
  fi
}

suite="$data/pngsuite"
check 0 -e -v -i "$suite/basn2c08.png" -o "$work/leaf"
check 0 -e -v -i "$suite/basi6a16.png" -o "$work/alpha" -m '#000' -b '#00f4' -B '#000f'
check 0 -r 0 -R 4 -i "$suite/basn3p04.png"
check 1 -e -v -i "$suite/xcrn0g04.png" -o "$work/damaged"
check 1 -i "$suite/xd0n2c08.png"
head -c 100 "$suite/basn2c08.png" >"$work/cut.png"
check 1 -v -i "$work/cut.png"
check 1 -i "$work/missing.png"
check 1 -i "$work"
check 1 -i "$suite/PngSuite.README"
check 1 -r 2 -R 9 -i "$suite/basn2c08.png"
check 1 -m '#ffff' -i "$suite/basn2c08.png"
check 1 -i "$suite/basn2c08.png" -o "$work/missing-folder/leaf"
# Overlays side by side, written whole and cut off at a level by a folder
# standing where its file goes.
export GRIDMERE_THREADS=3
check 0 -v -i "$suite/basn2c08.png" -o "$work/threads"
mkdir "$work/refused.02.png"
check 1 -i "$suite/basn2c08.png" -o "$work/refused"
unset GRIDMERE_THREADS

if [ "$failures" -ne 0 ]; then
  echo "$failures memcheck runs failed"
  exit 1
fi
echo "all memcheck runs clean"
