"""Finds and opens the suite's shared library, and declares its C interface
(objeval.h): the argument and result types of its functions and the
recording struct. Every Python caller of the library takes them from here."""

import ctypes
import os

_HERE = os.path.dirname(os.path.abspath(__file__))
_NAMES = ("libobjeval.so", "libobjeval.so.0")


# The path the library was opened from (as given to the loader).
loaded_path = None
_opened = None

# objeval_number_type
FLOAT32, FLOAT64 = 0, 1
# objeval_status
OK, BUDGET_SPENT = 0, 5


class Recording(ctypes.Structure):
    """objeval_recording: the library's record of a run, in buffers its
    caller owns (tests compare this layout with the library's own)."""
    _fields_ = [("model", ctypes.c_void_p), ("lower", ctypes.c_void_p), ("upper", ctypes.c_void_p),
                ("limit", ctypes.c_size_t), ("values", ctypes.c_void_p), ("point_hashes", ctypes.c_void_p),
                ("point", ctypes.c_void_p), ("count", ctypes.c_size_t), ("best", ctypes.c_double)]


def installed_lib_dir():
    """The prefix's library folder when this package was installed into
    PREFIX/lib/pythonX.Y/site-packages (or dist-packages) by the build;
    None otherwise."""
    folder = _HERE
    for _ in range(4):
        folder = os.path.dirname(folder)
        if os.path.basename(folder) in ("lib", "lib64"):
            return folder
    return None


def candidates():
    """Where the library is looked for, first match wins."""
    found = []
    if os.environ.get("OBJEVAL_LIBRARY"):
        found.append(os.environ["OBJEVAL_LIBRARY"])
    folders = [_HERE]  # an installed wheel carries its own copy
    lib_dir = installed_lib_dir()
    if lib_dir:
        folders.append(lib_dir)
    # A source checkout: python/objeval/ beside build/lib.
    folders.append(os.path.join(_HERE, "..", "..", "build", "lib"))
    for folder in folders:
        found.extend(os.path.join(folder, name) for name in _NAMES)
    found.append("libobjeval.so.0")  # the system loader's own search
    return found


def opened():
    """The library, opened once for the process, its functions declared."""
    global _opened
    if _opened is None:
        _opened = load()
    return _opened


def model_names():
    """The library's model names, in its (name) order."""
    library = opened()
    return [library.objeval_model_name(library.objeval_model_at(i)).decode()
            for i in range(library.objeval_model_count())]


def load():
    global loaded_path
    errors = []
    for path in candidates():
        if os.sep in path and not os.path.exists(path):
            continue
        try:
            library = _declare(ctypes.CDLL(path))
            loaded_path = path
            return library
        except OSError as error:
            errors.append(str(error))
    raise ImportError("cannot load libobjeval.so (set OBJEVAL_LIBRARY to its path): " + "; ".join(errors))


def _declare(lib):
    c_size, c_void, c_int = ctypes.c_size_t, ctypes.c_void_p, ctypes.c_int
    float_p = ctypes.POINTER(ctypes.c_float)
    double_p = ctypes.POINTER(ctypes.c_double)
    signatures = {
        "objeval_status_text": (ctypes.c_char_p, [c_int]),
        "objeval_version": (ctypes.c_char_p, []),
        "objeval_model_count": (c_size, []),
        "objeval_model_at": (c_void, [c_size]),
        "objeval_find_model": (c_int, [ctypes.c_char_p, ctypes.POINTER(c_void)]),
        "objeval_model_name": (ctypes.c_char_p, [c_void]),
        "objeval_model_inputs": (c_size, [c_void]),
        "objeval_model_family": (ctypes.c_char_p, [c_void]),
        "objeval_model_summary": (ctypes.c_char_p, [c_void]),
        "objeval_model_kind": (ctypes.c_char_p, [c_void]),
        "objeval_model_box_reason": (ctypes.c_char_p, [c_void]),
        "objeval_model_bounds": (c_int, [c_void, float_p, float_p]),
        "objeval_model_start": (c_int, [c_void, float_p]),
        "objeval_model_minimum": (c_int, [c_void, float_p, float_p]),
        "objeval_model_minimum_source": (ctypes.c_char_p, [c_void]),
        "objeval_model_minimum_at_vertices": (c_int, [c_void]),
        "objeval_model_minimum_bounds": (c_int, [c_void, double_p, double_p, double_p]),
        "objeval_model_minimum_floor": (c_int, [c_void, float_p]),
        "objeval_model_minimum_run": (ctypes.c_char_p, [c_void]),
        "objeval_evaluate": (c_int, [c_void, c_void, float_p]),
        "objeval_evaluate_batch": (c_int, [c_void, c_void, c_size, c_void]),
        "objeval_evaluate_strided": (c_int, [c_void, c_void, c_int, c_size, ctypes.c_ssize_t,
                                             ctypes.c_ssize_t, c_void]),
        "objeval_value_text": (c_int, [ctypes.c_float, ctypes.c_char_p, c_size, ctypes.POINTER(c_size)]),
        "objeval_record": (c_int, [c_void, c_void, c_int, ctypes.c_ssize_t, c_void, c_void]),
        "objeval_record_batch": (c_int, [c_void, c_void, c_int, c_size, ctypes.c_ssize_t, ctypes.c_ssize_t, c_void,
                                         c_void, c_void, c_void]),
        "objeval_keep_in_box": (c_int, [c_void, c_int, ctypes.c_ssize_t, c_size, c_void, c_void, c_void]),
        "objeval_recording_layout": (c_size, [ctypes.POINTER(c_size), ctypes.POINTER(c_size), c_size]),
        "objeval_point_hash": (None, [c_void, c_size, c_void]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib
