#!/usr/bin/env bash
# Installs the build into a scratch prefix, then configures, builds and runs
# the consumer project against it.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -x "$scratch/prefix/bin/plovane"
test -x "$scratch/prefix/bin/objeval"
cmake -S "$here" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
for program in consumer_c consumer_cxx; do
  got=$(LD_LIBRARY_PATH="$scratch/prefix/lib" "$scratch/build/$program")
  [ "$got" = "plovane 12 1.040133" ] || { echo "$program printed: $got"; exit 1; }
done
echo "consumer project built and ran against the installed tree"
