#!/usr/bin/env bash
# Installs the build into scratch prefixes and uses it as its users do:
#  - a CMake project (C and C++, each at its compiler's default standard)
#    that finds the package with find_package alone;
#  - a C program built with pkg-config, linked to the shared library (with
#    an rpath) and to the static one;
#  - the Python package installed by `cmake --install` into a virtual
#    environment, by pip from a copy of the sources into another, and as a
#    wheel (pip wheel) installed offline into a third, each imported from an
#    unrelated folder with no environment variable and run through the
#    module's tests; the pip-installed ones run the programs, a command
#    solver, verify and replay with nothing but the package, and Dask
#    workers started with the environment's Python.
#   run.sh BUILD_DIR PYTHON
set -euo pipefail
build=$(cd "$1" && pwd)
python=${2:-/usr/bin/python3}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset OBJEVAL_LIBRARY OBJEVAL_BIN OBJEVAL_LOGGED_BIN PYTHONPATH

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for installed in bin/plovane bin/objeval bin/objeval-drive bin/objeval-bench share/objeval/points/plovane.txt \
                 lib/pkgconfig/objeval.pc libexec/objeval/logged/plovane; do
  [ -e "$prefix/$installed" ] || { echo "not installed: $installed"; exit 1; }
done

expect() {  # expect WHAT COMMAND...: the command prints "plovane 12 1.040133"
  local what=$1 got
  shift
  got=$("$@")
  [ "$got" = "plovane 12 1.040133" ] || { echo "$what printed: $got"; exit 1; }
}

cmake -S "$here" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
expect "C, CMake" env LD_LIBRARY_PATH="$prefix/lib" "$scratch/build/consumer_c"
expect "C++, CMake" "$scratch/build/consumer_cxx"

# The pkg-config link lines as docs/c-api.md gives them, run as written
# (its app.c is main.c here).
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
documented() {  # documented COMMENT: the command line below that comment in docs/c-api.md
  awk -v comment="$1" 'found { sub(/^ +/, ""); print; exit } $0 ~ "^ +" comment { found = 1 }' \
    "$source_dir/docs/c-api.md"
}
cp "$here/main.c" "$scratch/app.c"
for kind in shared static; do
  line=$(documented "# $kind")
  [ -n "$line" ] || { echo "docs/c-api.md gives no $kind link line"; exit 1; }
  (cd "$scratch" && eval "$line -o c_$kind") || { echo "the documented $kind link line failed: $line"; exit 1; }
  expect "C, pkg-config, $kind" "$scratch/c_$kind"
done

# Python: the module's own tests against each installed copy, run from an
# unrelated folder so that nothing but the installed package can be found.
# A campaign small enough to take a second, for the installed objeval-bench.
cat > "$scratch/tiny.toml" <<'TOML'
[campaign]
name = "tiny"
seed = 1
budget = 2
repetitions = 1
[[problem]]
model = "plovane"
[[solver]]
name = "random"
library = "builtin"
TOML

check_python() {  # check_python WHAT VENV BENCH_COMMAND
  local what=$1 venv=$2 bench=$3 found
  found=$(cd / && "$venv/bin/python" -c 'import objeval; print(objeval.__file__)')
  case "$found" in
    "$venv"/*) ;;
    *) echo "$what: imported $found, not the installed package"; exit 1 ;;
  esac
  (cd / && "$venv/bin/python" -m unittest discover -s "$source_dir/python/tests" -t "$source_dir/python/tests" \
     -p 'test_objeval*.py' -q) || { echo "$what: the module's tests failed"; exit 1; }
  # The installed command runs a campaign (its workers import it again).
  (cd "$scratch" && "$bench" run tiny.toml --db "tiny-$what.db" --jobs 2 --quiet && "$bench" status "tiny-$what.db") \
    > "$scratch/bench.out" 2>&1 || { echo "$what: objeval-bench failed:"; cat "$scratch/bench.out"; exit 1; }
  grep -q "random" "$scratch/bench.out" || { echo "$what: objeval-bench status shows no run:"; cat "$scratch/bench.out"; exit 1; }
  # The reference study travels with the package, every edition of it:
  # report --reference baseline finds the newest there, and a few runs of
  # the first edition (the quickest) reproduce from it.
  found=$(cd / && "$venv/bin/python" -c 'from objeval.bench.study.report import references; print(references.baseline_path())')
  case "$found" in
    "$venv"/*/objeval/bench/reference/baseline-*.published.jsonl.xz) [ -f "$found" ] ;;
    *) false ;;
  esac || { echo "$what: the reference study is at $found, not in the package"; exit 1; }
  (cd "$scratch" && "$bench" reproduce "$(dirname "$found")/baseline-1.toml" --sample 0.003 --seed 1) \
    > "$scratch/bench.out" 2>&1 && grep -q "every run gave its published digest" "$scratch/bench.out" ||
    { echo "$what: the installed reference study does not reproduce:"; cat "$scratch/bench.out"; exit 1; }
}

"$python" -m venv --system-site-packages "$scratch/cmake-venv"
cmake --install "$build" --prefix "$scratch/cmake-venv" >/dev/null
check_python cmake-install "$scratch/cmake-venv" "$scratch/cmake-venv/bin/objeval-bench"
# An optimiser program as a solver: the installed package finds the installed
# logging stand-ins, and the installed driver runs through them.
cat > "$scratch/external.toml" <<TOML
[campaign]
name = "external"
budget = 2
[[problem]]
model = "plovane"
[[solver]]
name = "drive"
library = "command"
command = "$scratch/cmake-venv/bin/objeval-drive {model} --bin {program_dir} --workdir {workdir} --max-evals {budget} --quiet"
TOML
(cd "$scratch" && cmake-venv/bin/objeval-bench run external.toml --quiet && cmake-venv/bin/objeval-bench status external.db) \
  > "$scratch/bench.out" 2>&1 && grep -q "1 planned: 1 done" "$scratch/bench.out" ||
  { echo "cmake-install: a command solver failed:"; cat "$scratch/bench.out"; exit 1; }
# verify finds the installed programs beside the installed command.
(cd "$scratch" && "$scratch/cmake-venv/bin/objeval-bench" verify tiny-cmake-install.db --programs 3) \
  > "$scratch/verify.out" 2>&1 || { echo "cmake-install: objeval-bench verify failed:"; cat "$scratch/verify.out"; exit 1; }
grep -q "through the programs (sample seed" "$scratch/verify.out" ||
  { echo "cmake-install: verify ran no program:"; cat "$scratch/verify.out"; exit 1; }

mkdir "$scratch/source"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$scratch/source")
"$python" -m venv --system-site-packages "$scratch/pip-venv"
(cd "$scratch/source" && "$scratch/pip-venv/bin/pip" install --quiet --no-build-isolation --no-index . >/dev/null)
check_python pip-install "$scratch/pip-venv" "$scratch/pip-venv/bin/objeval-bench"

# A wheel (the second build in that copy reuses the first's objects),
# installed offline into a fresh environment: it must carry the programs,
# the stand-ins and the tools, found with no variable set and, as an
# activated environment has it, on PATH.
(cd "$scratch/source" && "$python" -m pip wheel --quiet --no-build-isolation --no-index --no-deps \
   -w "$scratch/wheels" . >/dev/null)
"$python" -m venv --system-site-packages "$scratch/wheel-venv"
"$scratch/wheel-venv/bin/pip" install --quiet --no-index "$scratch"/wheels/objeval-*.whl >/dev/null
check_python wheel "$scratch/wheel-venv" "$scratch/wheel-venv/bin/objeval-bench"

check_pip_install() {  # check_pip_install WHAT VENV: no build tree, no variable: the package alone
  local what=$1 venv=$2 programs
  programs=$(cd / && PATH="$venv/bin:$PATH" objeval-bench programs) ||
    { echo "$what: objeval-bench programs failed"; exit 1; }
  case "$programs" in
    "$venv"/lib/*/objeval/bin) ;;
    *) echo "$what: the programs are in $programs, not in the package"; exit 1 ;;
  esac
  [ -x "$programs/plovane" ] && [ -x "$programs/logged/plovane" ] && [ -x "$venv/bin/objeval" ] &&
    [ -x "$venv/bin/objeval-drive" ] || { echo "$what: a program, stand-in or tool is missing"; exit 1; }
  [ "$(cd / && printf '1 1 1 1 1 1 1 1 1 1 1 1\n' | PATH="$venv/bin:$PATH" objeval plovane)" = 1.040133 ] ||
    { echo "$what: objeval on PATH does not evaluate"; exit 1; }
  [ "$(cd "$scratch" && cp "$source_dir/examples/points/plovane.txt" input.txt && rm -f output.txt &&
       "$programs/plovane" && cat output.txt)" = 1.040133 ] || { echo "$what: the program does not evaluate"; exit 1; }
  # The driver on PATH runs the programs through their files, with no --bin.
  (cd / && PATH="$venv/bin:$PATH" objeval-drive plovane --mode files --max-evals 20 --quiet) > "$scratch/drive.out" 2>&1 &&
    grep -q "^evaluations *20\b" "$scratch/drive.out" || { echo "$what: objeval-drive failed:"; cat "$scratch/drive.out"; exit 1; }
  # The documentation's command solvers: the driver on PATH through the stand-ins
  # the package carries, then verify through its programs, and replay.
  sed "s|$scratch/cmake-venv/bin/objeval-drive|objeval-drive|" "$scratch/external.toml" > "$scratch/external-$what.toml"
  (cd "$scratch" && export PATH="$venv/bin:$PATH" &&
   objeval-bench run "external-$what.toml" --quiet && objeval-bench status "external-$what.db" &&
   objeval-bench verify "external-$what.db" --programs 3 --seed 1 &&
   objeval-bench replay "external-$what.db" --commands drive) \
    > "$scratch/bench.out" 2>&1 && grep -q "1 planned: 1 done" "$scratch/bench.out" &&
    grep -q "3 through the programs" "$scratch/bench.out" && grep -q "every run gave its stored digest" "$scratch/bench.out" ||
    { echo "$what: a command solver, verify or replay failed:"; cat "$scratch/bench.out"; exit 1; }
}
check_pip_install pip-install "$scratch/pip-venv"
check_pip_install wheel "$scratch/wheel-venv"

# Dask workers started with the environment's own Python import the
# installed package and run its stand-ins (test_installed.py).
(cd "$source_dir/python/tests" && OBJEVAL_TEST_VENV="$scratch/wheel-venv" "$python" -m unittest -q test_installed) ||
  { echo "wheel: the installed package on Dask workers failed"; exit 1; }

echo "the installed package works from CMake, pkg-config, cmake --install, pip and a wheel"
