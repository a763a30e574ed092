#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where missing.
set -euo pipefail

need=()
# The workbench's solvers, and Dask for spreading runs over a cluster.
workbench_packages() {
  /usr/bin/python3 -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
  /usr/bin/python3 -c 'import scipy.optimize' 2>/dev/null || need+=(python3-scipy)
  /usr/bin/python3 -c 'import nlopt' 2>/dev/null || need+=(python3-nlopt)
  /usr/bin/python3 -c 'import cmaes' 2>/dev/null || need+=(python3-cmaes)
  /usr/bin/python3 -c 'import optuna' 2>/dev/null || need+=(python3-optuna)
  /usr/bin/python3 -c 'import distributed' 2>/dev/null || need+=(python3-distributed)
  /usr/bin/python3 -c 'import matplotlib' 2>/dev/null || need+=(python3-matplotlib)
}
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -x /usr/bin/python3 ] || need+=(python3)
# The static C library, where this machine's compiler looks for it (its
# folder is named after the machine's architecture).
command -v gcc >/dev/null && [ -f "$(gcc -print-file-name=libc.a)" ] || need+=(libc6-dev)
[ -f /usr/include/nlopt.h ] || need+=(libnlopt-dev)
# MPFR (and GMP with it): the exact path of crmath, linked into every program
# that takes an exponential or a power, and the reference of its tests.
[ -f /usr/include/mpfr.h ] || need+=(libmpfr-dev)
# pagmo (with Boost, TBB and Eigen): the workbench's pagmo runner is built
# where CMake finds it.
[ -f /usr/include/pagmo/pagmo.hpp ] || need+=(libpagmo-dev)
# The workbench (objeval-bench) runs after the first command alone.
workbench_packages
# --tests: what the tests need; --bench: the benchmarks; --docs: the
# documentation site (scripts/docs.sh).
if [ "${1:-}" = "--tests" ]; then
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  # Reliability checks: libFuzzer and its sanitizers come with clang's
  # runtime; memcheck with valgrind.
  command -v clang++ >/dev/null || need+=(clang)
  ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-"$(uname -m)".a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
  command -v valgrind >/dev/null || need+=(valgrind)
  # The installed package as its users meet it: pkg-config, and the Python
  # package in virtual environments (with NumPy from Debian).
  command -v pkg-config >/dev/null || need+=(pkg-config)
  /usr/bin/python3 -c 'import ensurepip' 2>/dev/null || need+=(python3-venv)
  /usr/bin/python3 -m pip --version >/dev/null 2>&1 || need+=(python3-pip)
  /usr/bin/python3 -c 'import setuptools' 2>/dev/null || need+=(python3-setuptools)
  # The workbench's report, checked in a headless browser.
  command -v chromium >/dev/null || need+=(chromium)
  command -v chromedriver >/dev/null || need+=(chromium-driver)
  /usr/bin/python3 -c 'import selenium' 2>/dev/null || need+=(python3-selenium)
  /usr/bin/python3 -c 'import PIL' 2>/dev/null || need+=(python3-pil)
  # The exports as data-frame readers take them: the CSV read back by
  # pandas' default reader, every value exact.
  /usr/bin/python3 -c 'import pandas' 2>/dev/null || need+=(python3-pandas)
  # The documentation site, built and checked by the tests.
  /usr/bin/python3 -c 'import sphinx' 2>/dev/null || need+=(python3-sphinx)
  /usr/bin/python3 -c 'import myst_parser' 2>/dev/null || need+=(python3-myst-parser)
  # Slurm and munge for a single-node cluster, which the Slurm test starts
  # with daemons of its own, on unused ports.
  [ -x /usr/sbin/slurmctld ] || need+=(slurmctld)
  [ -x /usr/sbin/slurmd ] || need+=(slurmd)
  command -v sbatch >/dev/null || need+=(slurm-client)
  [ -x /usr/sbin/munged ] || need+=(munge)
fi
if [ "${1:-}" = "--docs" ]; then
  /usr/bin/python3 -c 'import sphinx' 2>/dev/null || need+=(python3-sphinx)
  /usr/bin/python3 -c 'import myst_parser' 2>/dev/null || need+=(python3-myst-parser)
fi
if [ "${1:-}" = "--bench" ]; then
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  command -v valgrind >/dev/null || need+=(valgrind)
  command -v python3 >/dev/null || need+=(python3)
fi

# A fresh machine often installs or updates packages of its own while it
# boots, holding the package manager's locks for a while: wait for them (at
# most LOCK_WAIT seconds, saying so) instead of failing at once.
LOCK_WAIT=${OBJEVAL_APT_LOCK_WAIT:-900}
apt_get() {
  local started=$SECONDS waited log status
  log=$(mktemp)
  while true; do
    status=0
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=30 "$@" 2>&1 | tee "$log" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q "Could not get lock\|Unable to acquire the dpkg frontend lock\|Unable to lock" "$log"; then
      rm -f "$log"
      return "$status"
    fi
    waited=$((SECONDS - started))
    if [ "$waited" -ge "$LOCK_WAIT" ]; then
      echo "deps.sh: another package manager has held apt's lock for ${waited} s; giving up (run again when it is done)" >&2
      rm -f "$log"
      return 1
    fi
    echo "deps.sh: another package manager holds apt's lock; waiting (${waited} of ${LOCK_WAIT} s)" >&2
    sleep 10
  done
}

if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  apt_get update -q
  apt_get install -y -q "${need[@]}"
fi
