"""The workbench's pagmo runner, a C++ library of ours (libobjeval_pagmo.so,
built where CMake finds pagmo), opened once, on import: ImportError where it
is not here. The pagmo solver runs its algorithms through it; the numeric
platform names the pagmo version it was built with."""

import ctypes
import os

import objeval
from objeval import _library

RUNNER_NAME = "libobjeval_pagmo.so"


def _runner_candidates():
    """Where the runner is looked for, first match wins: OBJEVAL_PAGMO_RUNNER;
    beside the libobjeval.so this package opened (the build tree's lib
    folder, an install's, a wheel's package folder); the package's folder;
    a source checkout's build/lib."""
    found = []
    if os.environ.get("OBJEVAL_PAGMO_RUNNER"):
        found.append(os.environ["OBJEVAL_PAGMO_RUNNER"])
    objeval.c_library()  # opens libobjeval.so, so that its folder is known
    if _library.loaded_path and os.sep in _library.loaded_path:
        found.append(os.path.join(os.path.dirname(_library.loaded_path), RUNNER_NAME))
    package = os.path.dirname(os.path.abspath(objeval.__file__))
    found.append(os.path.join(package, RUNNER_NAME))
    found.append(os.path.join(package, "..", "..", "build", "lib", RUNNER_NAME))
    return found


def _load_runner():
    errors = []
    for path in _runner_candidates():
        if not os.path.exists(path):
            continue
        try:
            runner = ctypes.CDLL(path)
        except OSError as error:
            errors.append(str(error))
            continue
        address, size, unsigned = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint
        runner.objeval_pagmo_version.restype = ctypes.c_char_p
        runner.objeval_pagmo_version.argtypes = []
        runner.objeval_pagmo_run.restype = ctypes.c_int
        runner.objeval_pagmo_run.argtypes = [ctypes.c_char_p, ctypes.c_char_p, unsigned, unsigned, unsigned, size,
                                             address, address, address, ctypes.c_float, address, address, address,
                                             ctypes.c_char_p, size]
        runner.objeval_pagmo_check.restype = ctypes.c_int
        runner.objeval_pagmo_check.argtypes = [ctypes.c_char_p, ctypes.c_char_p, unsigned, ctypes.c_char_p, size]
        return runner
    raise ImportError("the workbench's pagmo runner (%s) %s" % (
        RUNNER_NAME, "cannot be opened: " + "; ".join(errors) if errors else
        "was not built: the suite is built with it where CMake finds pagmo"))



runner = _load_runner()


def version():
    return runner.objeval_pagmo_version().decode()
