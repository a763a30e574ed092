#!/usr/bin/env bash
# Builds everything with the tests and runs them: the suite as built for use
# (build/), the same suite under the address and undefined-behaviour
# sanitizers (build-asan/), every program under valgrind's memcheck
# (build-memcheck/, programs linked dynamically), and a bounded fuzzing run
# of the point and line readers (build-fuzz/, clang with libFuzzer). Under CI
# (CI=true) compiler warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B build -G Ninja -DOBJEVAL_TESTS=ON -DOBJEVAL_WERROR=$werror
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

cmake -S . -B build-asan -G Ninja -DOBJEVAL_TESTS=ON -DOBJEVAL_WERROR=$werror -DOBJEVAL_SANITIZE=address,undefined
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

cmake -S . -B build-memcheck -G Ninja -DOBJEVAL_TESTS=OFF -DOBJEVAL_WERROR=$werror -DOBJEVAL_STATIC_PROGRAMS=OFF
cmake --build build-memcheck
tests/memcheck/memcheck.sh build-memcheck

cmake -S tests/fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DOBJEVAL_WERROR=$werror
cmake --build build-fuzz
ctest --test-dir build-fuzz --output-on-failure -j 2
