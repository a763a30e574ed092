#!/usr/bin/env bash
# Runs every program under valgrind's memcheck, on its example point and on a
# failing point file (a number long enough to be collected on the heap, then
# text that is not a number), the logging stand-ins of the smallest and the
# largest model on an evaluation and on one refused past the budget, and the
# batch evaluator on a good and a bad line. Each run must end as usual, with
# no memory error and no leak.
#
#   tests/memcheck/memcheck.sh BUILD_DIR
#
# BUILD_DIR must hold programs linked dynamically (-DOBJEVAL_STATIC_PROGRAMS=OFF):
# in a static program valgrind cannot follow malloc and free, and it takes
# the static C library's own start-up for errors.
set -euo pipefail
bin=$(cd "$1" && pwd)/bin
examples=$(cd "$(dirname "$0")/../../examples/points" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! ldd "$bin/plovane" >/dev/null 2>&1; then
  echo "memcheck: $bin/plovane is linked statically; build with -DOBJEVAL_STATIC_PROGRAMS=OFF" >&2
  exit 2
fi

long_number=1$(head -c 2000 /dev/zero | tr '\0' 7)
runs=0
failed=0

# memcheck DIR COMMAND...: runs COMMAND in DIR under memcheck; DIR/out and
# DIR/err get its standard output and error, DIR/memcheck the report.
memcheck() {
  local dir=$1
  shift
  runs=$((runs + 1))
  status=0
  (cd "$dir" && valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all \
    --log-file="$dir/memcheck" "$@" >"$dir/out" 2>"$dir/err" </dev/null) || status=$?
}

# clean STATUS: the last run ended with STATUS, and memcheck found nothing.
clean() { [ "$status" = "$1" ] && [ ! -s "$dir/memcheck" ]; }

# report WHAT: counts a failed run and shows what is known of it.
report() {
  echo "FAILED: $1 (exit status $status, standard output '$(cat "$dir/out")')"
  cat "$dir/memcheck"
  failed=$((failed + 1))
}

for example in "$examples"/*.txt; do
  name=$(basename "$example" .txt)
  dir=$scratch/$name
  mkdir "$dir"

  cp "$example" "$dir/input.txt"
  memcheck "$dir" "$bin/$name"
  clean 0 && [ ! -s "$dir/out" ] && [ -s "$dir/output.txt" ] || report "$name on its example point"

  rm -f "$dir/output.txt"
  printf '%s x\n' "$long_number" >"$dir/input.txt"
  memcheck "$dir" "$bin/$name"
  clean 0 && [ "$(cat "$dir/out")" = "Can not read the input file!!!" ] && [ ! -e "$dir/output.txt" ] ||
    report "$name on a failing point file"
done

# le32 NUMBER: the number as 4 bytes, little-endian.
le32() {
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}

# make_log PATH NAME N BUDGET: an empty log for the stand-in (its layout is in
# frame/logged.h), with a box from -infinity to +infinity.
make_log() {
  local path=$1 name=$2 n=$3 budget=$4 i
  {
    printf 'OBJEVLOG'
    le32 1; le32 "$n"; le32 "$budget"; le32 0; le32 0; le32 0
    printf '%s' "$name"
    head -c $((32 - ${#name})) /dev/zero
    for ((i = 0; i < n; i++)); do printf '\x00\x00\x80\xff'; done
    for ((i = 0; i < n; i++)); do printf '\x00\x00\x80\x7f'; done
  } >"$path"
}

for name_n in plovane:12 pallastre:470; do
  name=${name_n%:*}
  n=${name_n#*:}
  dir=$scratch/logged-$name
  mkdir "$dir"
  cp "$examples/$name.txt" "$dir/input.txt"
  make_log "$scratch/$name.log" "$name" "$n" 1
  export OBJEVAL_LOG=$scratch/$name.log
  memcheck "$dir" "$bin/logged/$name"
  clean 0 && [ ! -s "$dir/out" ] && [ -s "$dir/output.txt" ] &&
    [ "$(stat -c %s "$OBJEVAL_LOG")" = $((64 + 8 * n + 4 * (n + 2))) ] || report "the stand-in of $name, logging"
  memcheck "$dir" "$bin/logged/$name"
  clean 0 && [ "$(cat "$dir/out")" = "Can not evaluate: the evaluation budget is spent!!!" ] &&
    [ ! -e "$dir/output.txt" ] || report "the stand-in of $name, past its budget"
  unset OBJEVAL_LOG
done

dir=$scratch/batch
mkdir "$dir"
{ tr '\n' ' ' <"$examples/plovane.txt"; printf '\n%s 1 x\n' "$long_number"; } >"$dir/points.txt"
memcheck "$dir" "$bin/objeval" plovane points.txt
clean 1 && [ "$(wc -l <"$dir/out")" = 1 ] && [ "$(cat "$dir/err")" = "objeval: points.txt:2: 'x' is not a number" ] ||
  report "the batch evaluator on a good and a bad line"

echo "memcheck: $runs runs, $failed with an error, a leak or an unexpected result"
[ "$failed" = 0 ]
