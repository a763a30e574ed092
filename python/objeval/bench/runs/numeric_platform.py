"""One numeric platform for every process that runs a solver.

The models give the same value on every processor; a solver's own
arithmetic need not. NumPy hands its float64 `exp`, `log`, `power`, `sin`
and others to AVX-512 code where the processor has it, with other last bits
than its baseline code; the C library picks its `exp`, `log`, `pow`, `sin`
(which NumPy, NLopt and Python's math call) by processor too, with or
without fused multiply-add; and a BLAS picks its kernel and its threads. A
run whose solver calls any of them would take another path on another
processor, and its digest would tell a true reproduction from a false one
no better than a coin.

So every process that runs a solver (a local run process, a Dask worker's
run process, and through them Slurm's tasks and the reruns of replay,
reproduce and upgrade) is started with `environment()`: NumPy's processor
dispatch turned off down to its x86-64 baseline (SSE to SSE3), the C
library's variants held to its x86-64 baseline ones (its hwcaps tunable,
read when the process starts), and a BLAS held to one portable kernel and
one thread (OpenBLAS's and MKL's documented settings). A command solver's
program inherits the same settings; what it computes with them is its own.

`describe()`, called inside such a process, says what platform it runs on
(the versions of the numeric libraries, the BLAS, the dispatch actually in
force); every run records it, and replay and reproduce compare it before
they read a different digest as a fault.
"""

import functools
import importlib.metadata
import json
import os
import platform
import re
import sys

from ..base.identity import canonical_json

# Every x86-64 feature NumPy dispatches on, in the names of NumPy's
# NPY_DISABLE_CPU_FEATURES (those of its 1.2x releases). Features this NumPy
# does not dispatch on, or this processor lacks, are named too, so that one
# setting serves every machine: NumPy then only warns (that warning is
# silenced below, and describe() reports what dispatch is in force).
NUMPY_DISPATCHED = ("SSSE3", "SSE41", "POPCNT", "SSE42", "AVX", "F16C", "XOP", "FMA4", "FMA3", "AVX2",
                    "AVX512F", "AVX512CD", "AVX512_KNL", "AVX512_KNM", "AVX512_SKX", "AVX512_CLX", "AVX512_CNL",
                    "AVX512_ICL", "AVX512_SPR")
# The C library's processor features that choose a variant of a
# mathematical function (its FMA, FMA4, AVX and AVX2 variants of exp, log,
# pow, sin, cos, tan, atan, ... and the SSE4.1 ones of floor and rint),
# masked through glibc's hwcaps tunable so that its SSE2 code runs on every
# x86-64 processor. (glibc's manual, "Hardware Capability Tunables".)
GLIBC_MASKED = ("AVX", "AVX2", "FMA", "FMA4", "AVX512F", "AVX512CD", "AVX512BW", "AVX512DQ", "AVX512VL",
                "SSE4_1", "SSE4_2", "SSSE3")
GLIBC_HWCAPS = "glibc.cpu.hwcaps=" + ",".join("-" + feature for feature in GLIBC_MASKED)
# NumPy warns about the names above it does not dispatch on; that warning,
# and only it, is silenced in the run processes.
NUMPY_WARNING = "ignore:During parsing environment variable:RuntimeWarning"
# The settings themselves. OpenBLAS: one thread, and its Prescott (SSE3)
# kernels, which every x86-64 processor it supports runs; MKL: its
# conditional numerical reproducibility held to the compatible code path,
# one thread. (OpenBLAS's README, "Setting the number of threads" and
# OPENBLAS_CORETYPE; Intel's MKL guide, "Obtaining Numerically Reproducible
# Results".)
SETTINGS = {
    "NPY_DISABLE_CPU_FEATURES": " ".join(NUMPY_DISPATCHED),
    "OPENBLAS_NUM_THREADS": "1",
    "OPENBLAS_CORETYPE": "Prescott",
    "MKL_NUM_THREADS": "1",
    "MKL_CBWR": "COMPATIBLE",
    "OMP_NUM_THREADS": "1",
}
# What names the platform: "pinned" where a process runs with the settings.
PINNED = "x86-64 baseline"


def environment(base):
    """The environment base (a mapping) with the platform's settings: every
    setting in SETTINGS replaced, glibc's hwcaps tunable replaced (its other
    tunables kept), the NumPy warning's filter added to PYTHONWARNINGS."""
    env = dict(base)
    env.update(SETTINGS)
    tunables = [part for part in env.get("GLIBC_TUNABLES", "").split(":")
                if part and not part.startswith("glibc.cpu.hwcaps=")]
    env["GLIBC_TUNABLES"] = ":".join(tunables + [GLIBC_HWCAPS])
    warnings = [part for part in env.get("PYTHONWARNINGS", "").split(",") if part and part != NUMPY_WARNING]
    env["PYTHONWARNINGS"] = ",".join(warnings + [NUMPY_WARNING])
    return env


class pinned_environ:
    """A context in which os.environ holds the platform's settings, for
    starting processes that inherit this process's environment (the spawned
    workers of multiprocessing); os.environ is given back as it was."""

    def __enter__(self):
        self._saved = dict(os.environ)
        pinned = environment(self._saved)
        for name, value in pinned.items():
            if self._saved.get(name) != value:
                os.environ[name] = value
        return self

    def __exit__(self, *exc):
        for name in set(os.environ) - set(self._saved):
            del os.environ[name]
        for name, value in self._saved.items():
            if os.environ.get(name) != value:
                os.environ[name] = value
        return False


# ------------------------------------------------------------ what it is

def _version(name):
    """A Python package's version, "none" where it is not installed (from
    its metadata, or from the module where it has none, as NLopt's)."""
    try:
        return importlib.metadata.version(name)
    except importlib.metadata.PackageNotFoundError:
        pass
    try:
        imported = sys.modules.get(name) or __import__(name)
        return str(getattr(imported, "__version__", "unknown"))
    except ImportError:
        return "none"


def _pagmo_version():
    """pagmo's version as the workbench's pagmo runner was built with it,
    "none" where that runner is not here."""
    try:
        from . import pagmo_runner
    except ImportError:
        return "none"
    return pagmo_runner.version().split()[-1]


def _dispatch():
    """NumPy's code paths in force: its baseline, and the dispatched
    features left on ("+ ..."), as NumPy itself reports them."""
    from numpy.core import _multiarray_umath as umath
    baseline = " ".join(umath.__cpu_baseline__)
    on = [name for name in umath.__cpu_dispatch__ if umath.__cpu_features__.get(name)]
    return baseline + (" + " + " ".join(on) if on else "")


# The shared libraries that are a BLAS (not the Python modules that call
# one, such as SciPy's, which load with SciPy).
BLAS_LIBRARY = re.compile(r"^lib(open)?blas[^/]*\.so|^libmkl_rt[^/]*\.so|^libblis[^/]*\.so")


def _blas():
    """The BLAS this process loaded (with NumPy), by its file and, where it
    tells, its own build and kernel."""
    import ctypes
    found = []
    try:
        with open("/proc/self/maps") as maps:
            for line in maps:
                fields = line.split()
                path = fields[-1] if len(fields) >= 6 else ""
                if BLAS_LIBRARY.match(os.path.basename(path)) and path not in found:
                    found.append(path)
    except OSError:
        return "unknown"
    if not found:
        return "none loaded"
    described = []
    for path in found:
        text = "/".join(os.path.realpath(path).split("/")[-2:])
        try:
            library = ctypes.CDLL(path)
            config = library.openblas_get_config
            config.restype = ctypes.c_char_p
            core = library.openblas_get_corename
            core.restype = ctypes.c_char_p
            text += " (%s; kernel %s)" % (config().decode(), core().decode())
        except (OSError, AttributeError):
            pass
        described.append(text)
    return ", ".join(described)


def _math_library():
    libc = " ".join(platform.libc_ver())
    tunables = os.environ.get("GLIBC_TUNABLES", "").split(":")
    variants = PINNED if GLIBC_HWCAPS in tunables else "as the processor selects"
    return "%s, variants %s" % (libc or "unknown C library", variants)


@functools.lru_cache(maxsize=None)
def describe():
    """This process's numeric platform, as a run records it: a dict of
    text, each entry one thing that can change a solver's arithmetic."""
    import numpy  # noqa: F401  (loads the BLAS that _blas names)
    return {
        "machine": platform.machine(),
        "python": platform.python_version(),
        "numpy": _version("numpy"),
        "scipy": _version("scipy"),
        "nlopt": _version("nlopt"),
        "cmaes": _version("cmaes"),
        "optuna": _version("optuna"),
        "pagmo": _pagmo_version(),
        "blas": _blas(),
        "dispatch": _dispatch(),
        "math": _math_library(),
    }


def describe_text():
    """describe() as the canonical JSON a store keeps."""
    return canonical_json(describe())


def parse(text):
    """A stored platform (its JSON text) as a dict; {} where none was
    recorded (a run stored before runs recorded it) or it cannot be read."""
    if not text:
        return {}
    try:
        found = json.loads(text)
    except ValueError:
        return {}
    return found if isinstance(found, dict) else {}


def is_description(text):
    """Whether text is a platform as a run records it: a JSON object of
    text, naming at least what describe() names."""
    found = parse(text)
    return bool(found) and all(isinstance(value, str) for value in found.values()) and \
        {"numpy", "dispatch", "math", "blas"} <= set(found)


def summary(text):
    """A stored platform in one line, for people."""
    found = parse(text)
    if not found:
        return "not recorded"
    return ", ".join("%s %s" % (name, found[name]) for name in sorted(found))


def differences(stored, here):
    """What differs between two platforms (dicts), for people: a list like
    ["numpy 1.24.2 stored, 1.26.4 here"]; ["the stored run's platform was
    not recorded"] where the stored one is empty. A library the stored one
    does not name was not described when that run was made (cmaes and
    Optuna came later): that run did not use it, so it is no difference."""
    if not stored:
        return ["the stored run's platform was not recorded"]
    found = []
    for name in sorted(stored):
        if stored.get(name) != here.get(name):
            found.append("%s %s stored, %s here" % (name, stored.get(name, "(none)"), here.get(name, "(none)")))
    return found
