"""The suite's models in-process, from Python, through the shared library.

Needs only the standard library. The library is found through the
OBJEVAL_LIBRARY environment variable (a path to libobjeval.so), or beside this
module, or in ../lib and ../build/lib relative to it, or by the system loader.

    >>> import objeval
    >>> objeval.models()["plovane"]
    12
    >>> objeval.value_text("plovane", [1.0] * 12)
    '1.040133'
"""

import array
import ctypes
import os

__all__ = ["models", "inputs", "evaluate", "evaluate_batch", "value_text", "format_value",
           "ObjevalError"]


class ObjevalError(Exception):
    """A model name the library does not know, or a misuse it reports."""


def _load():
    here = os.path.dirname(os.path.abspath(__file__))
    candidates = []
    if os.environ.get("OBJEVAL_LIBRARY"):
        candidates.append(os.environ["OBJEVAL_LIBRARY"])
    for folder in (here, os.path.join(here, "..", "lib"), os.path.join(here, "..", "build", "lib")):
        candidates.append(os.path.join(folder, "libobjeval.so"))
    candidates.append("libobjeval.so.0")
    errors = []
    for path in candidates:
        if os.sep in path and not os.path.exists(path):
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as error:
            errors.append(str(error))
    raise ImportError("cannot load libobjeval.so (set OBJEVAL_LIBRARY): " + "; ".join(errors))


_lib = _load()
_float_p = ctypes.POINTER(ctypes.c_float)
_lib.objeval_status_text.restype = ctypes.c_char_p
_lib.objeval_status_text.argtypes = [ctypes.c_int]
_lib.objeval_model_count.restype = ctypes.c_size_t
_lib.objeval_model_at.restype = ctypes.c_void_p
_lib.objeval_model_at.argtypes = [ctypes.c_size_t]
_lib.objeval_model_name.restype = ctypes.c_char_p
_lib.objeval_model_name.argtypes = [ctypes.c_void_p]
_lib.objeval_model_inputs.restype = ctypes.c_size_t
_lib.objeval_model_inputs.argtypes = [ctypes.c_void_p]
_lib.objeval_evaluate.restype = ctypes.c_int
_lib.objeval_evaluate.argtypes = [ctypes.c_void_p, ctypes.c_void_p, _float_p]
_lib.objeval_evaluate_batch.restype = ctypes.c_int
_lib.objeval_evaluate_batch.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
_lib.objeval_value_text.restype = ctypes.c_int
_lib.objeval_value_text.argtypes = [ctypes.c_float, ctypes.c_char_p, ctypes.c_size_t,
                                    ctypes.POINTER(ctypes.c_size_t)]

# name -> (handle, N), read once: the library's model list never changes.
_models = {}
for _i in range(_lib.objeval_model_count()):
    _handle = _lib.objeval_model_at(_i)
    _models[_lib.objeval_model_name(_handle).decode()] = (_handle, _lib.objeval_model_inputs(_handle))


def models():
    """Every model's name with its input count N, in name order."""
    return {name: n for name, (_, n) in _models.items()}


def inputs(name):
    """The input count N of the named model."""
    return _model(name)[1]


def _model(name):
    try:
        return _models[name]
    except (KeyError, TypeError):
        raise ObjevalError("unknown model %r (see objeval.models())" % (name,)) from None


def _float_buffer(points):
    """(address, count, keep-alive) of the points as contiguous float32 numbers.

    A writable C-contiguous buffer of 4-byte floats (array('f'), a NumPy
    float32 array) is used in place; anything else is copied into an
    array('f') once.
    """
    try:
        view = memoryview(points)
    except TypeError:
        view = None
    if view is not None and view.format in ("f", "<f", "=f") and view.c_contiguous:
        count = view.nbytes // 4
        if count == 0:
            return None, 0, None
        if not view.readonly:
            holder = (ctypes.c_float * count).from_buffer(view.cast("B"))
            return ctypes.addressof(holder), count, (holder, view)
        copy = array.array("f", view.cast("B").cast("f"))
    elif view is not None and view.ndim > 1:
        copy = array.array("f", (float(v) for v in view.cast("B").cast(view.format).tolist()))
    else:
        # A flat sequence of numbers converts in one call; a sequence of
        # points, or of number-like objects, takes the slower walk.
        if not hasattr(points, "__len__"):
            points = list(points)
        try:
            copy = array.array("f", points)
        except TypeError:
            copy = array.array("f")
            for item in points:
                if hasattr(item, "__iter__") and not isinstance(item, (str, bytes)):
                    copy.extend(float(v) for v in item)
                else:
                    copy.append(float(item))
    if len(copy) == 0:
        return None, 0, None
    address, count = copy.buffer_info()
    return address, count, copy


def evaluate(name, point):
    """The model's value at one point of N numbers, as a Python float."""
    handle, n = _model(name)
    address, count, keep = _float_buffer(point)
    if count != n:
        raise ValueError("a point of %s needs %d numbers, got %d" % (name, n, count))
    value = ctypes.c_float()
    _lib.objeval_evaluate(handle, address, ctypes.byref(value))
    del keep
    return value.value


def evaluate_batch(name, points):
    """The model's values at many points, as an array('f').

    points is a flat buffer or sequence of count*N numbers (a NumPy float32
    array of shape (count, N) is used without copying), or a sequence of
    points of N numbers each.
    """
    handle, n = _model(name)
    address, count, keep = _float_buffer(points)
    if count % n != 0:
        raise ValueError("the points of %s need a multiple of %d numbers, got %d" % (name, n, count))
    values = array.array("f", bytes(4 * (count // n)))
    if count:
        _lib.objeval_evaluate_batch(handle, address, count // n, values.buffer_info()[0])
    del keep
    return values


def format_value(value):
    """The text a program writes to its value file for this single-precision value."""
    text = ctypes.create_string_buffer(64)
    length = ctypes.c_size_t()
    _lib.objeval_value_text(value, text, 64, ctypes.byref(length))
    return text.raw[: length.value].decode()


def value_text(name, point):
    """The model's value at one point, in exactly the text of its value file."""
    return format_value(evaluate(name, point))
