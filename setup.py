"""Builds the suite with the project's own CMake build and puts what it
made inside the package, so that an installed package needs nothing else:

    objeval/libobjeval.so        the shared library the module opens
    objeval/libobjeval_pagmo.so  the workbench's pagmo runner, where the
                                 build found pagmo (Debian: libpagmo-dev)
    objeval/bin/<model>          the 36 programs
    objeval/bin/logged/<model>   their logging stand-ins (command solvers)
    objeval/bin/objeval          the batch evaluator
    objeval/bin/objeval-drive    the NLopt driver
    objeval/bench/reference/     the reference study: its campaign and
                                 published result (report --reference baseline)

The batch evaluator also goes to the environment's bin folder (on PATH once
a virtual environment is active), and so does objeval-drive, as a command
that runs the package's copy beside the programs; the programs stay in the
package's folder, whose names cannot clash with other tools'
(`objeval-bench programs` prints it).

    pip install --no-build-isolation .      (from a clone; offline)
    pip wheel --no-build-isolation --no-deps .

Needs CMake, Ninja, a C++20 compiler, the static C library, NLopt and MPFR
(Debian: cmake ninja-build g++ libc6-dev libnlopt-dev libmpfr-dev, which
scripts/deps.sh installs). Everything else is in pyproject.toml.
"""
import os
import shutil
import subprocess

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

ROOT = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.path.join(ROOT, "build-python")
# The batch evaluator also goes on the environment's PATH, as it is (the
# driver goes there as a command that runs the package's copy, beside the
# programs: pyproject.toml).
PATH_TOOLS = ("objeval",)
PACKAGE_TOOLS = ("objeval", "objeval-drive")
# The reference study travels with the workbench, so that report
# --reference baseline and reproduce work after an install alone.
# Every edition: an edition once published stays, so that stores compared
# with it still can be.
REFERENCE_FILES = tuple(sorted(name for name in os.listdir(os.path.join(ROOT, "reference"))
                               if name.startswith("baseline-") and name.endswith((".toml", ".published.jsonl.xz"))))


def _model_names(build_dir):
    """The models the build made, from the batch evaluator's own list."""
    listed = subprocess.run([os.path.join(build_dir, "bin", "objeval"), "--list"], check=True,
                            capture_output=True, text=True).stdout
    return [line.split()[0] for line in listed.splitlines() if line.strip()]


def _copy_executable(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)  # a real file: no symbolic links in a wheel
    os.chmod(target, 0o755)


class build_with_library(build_py):
    def run(self):
        super().run()
        subprocess.run(["cmake", "-S", ROOT, "-B", BUILD_DIR, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DOBJEVAL_TESTS=OFF", "-DOBJEVAL_BENCH=OFF"], check=True)
        # Everything a user runs; the maintainers' tools (objeval-certify) stay out.
        subprocess.run(["cmake", "--build", BUILD_DIR, "-j", str(os.cpu_count() or 1)], check=True)
        target = os.path.join(self.build_lib, "objeval")
        shutil.copyfile(os.path.join(BUILD_DIR, "lib", "libobjeval.so"), os.path.join(target, "libobjeval.so"))
        # Built only where CMake found pagmo; without it library = "pagmo" says what is missing.
        runner = os.path.join(BUILD_DIR, "lib", "libobjeval_pagmo.so")
        if os.path.exists(runner):
            shutil.copyfile(runner, os.path.join(target, "libobjeval_pagmo.so"))
        elif os.path.exists(os.path.join(target, "libobjeval_pagmo.so")):
            os.remove(os.path.join(target, "libobjeval_pagmo.so"))
        built_bin = os.path.join(BUILD_DIR, "bin")
        for name in _model_names(BUILD_DIR):
            _copy_executable(os.path.join(built_bin, name), os.path.join(target, "bin", name))
            _copy_executable(os.path.join(built_bin, "logged", name), os.path.join(target, "bin", "logged", name))
        for name in PACKAGE_TOOLS:
            _copy_executable(os.path.join(built_bin, name), os.path.join(target, "bin", name))
        os.makedirs(os.path.join(target, "bench", "reference"), exist_ok=True)
        for name in REFERENCE_FILES:
            shutil.copyfile(os.path.join(ROOT, "reference", name), os.path.join(target, "bench", "reference", name))


class binary_distribution(Distribution):
    """The package carries compiled programs: its wheel is for this platform."""

    def has_ext_modules(self):
        return True


# setuptools works in a folder of its own, beside the CMake builds. The
# tools for PATH are data files of the folder "bin" (the environment's bin
# when installed), taken from the CMake build once build_py has made them.
setup(cmdclass={"build_py": build_with_library}, distclass=binary_distribution,
      data_files=[("bin", [os.path.join("build-python", "bin", name) for name in PATH_TOOLS])],
      options={"build": {"build_base": "build-python/setuptools"}, "egg_info": {"egg_base": "build-python"}})
