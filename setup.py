"""Builds the shared library with the project's own CMake build and puts a
copy inside the package, so that an installed package needs nothing else.

    pip install --no-build-isolation .      (from a clone; offline)

Needs CMake, Ninja and a C++20 compiler (Debian: cmake ninja-build g++).
Everything else is in pyproject.toml.
"""
import os
import shutil
import subprocess

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

ROOT = os.path.dirname(os.path.abspath(__file__))


class build_with_library(build_py):
    def run(self):
        super().run()
        build_dir = os.path.join(ROOT, "build-python")
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                        "-DOBJEVAL_TESTS=OFF", "-DOBJEVAL_DRIVER=OFF"], check=True)
        subprocess.run(["cmake", "--build", build_dir, "--target", "objeval_shared"], check=True)
        target = os.path.join(self.build_lib, "objeval")
        # One real file named as the loader looks for it; no symbolic links in a wheel.
        shutil.copyfile(os.path.join(build_dir, "lib", "libobjeval.so"), os.path.join(target, "libobjeval.so"))


class binary_distribution(Distribution):
    """The package carries a compiled library: its wheel is for this platform."""

    def has_ext_modules(self):
        return True


# setuptools works in a folder of its own, beside the CMake builds.
setup(cmdclass={"build_py": build_with_library}, distclass=binary_distribution,
      options={"build": {"build_base": "build-python/setuptools"}, "egg_info": {"egg_base": "build-python"}})
