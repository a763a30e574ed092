#!/usr/bin/env bash
# Builds everything with the tests and runs them. Under CI (CI=true) compiler
# warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B build -G Ninja -DEVAL_TESTS=ON -DEVAL_WERROR=$werror
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
