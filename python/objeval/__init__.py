"""The suite's models in-process, from Python, through the shared library.

Works with the standard library alone; where NumPy is installed it is used
for NumPy input and NumPy results.

    >>> import objeval
    >>> objeval.models()["plovane"]
    12
    >>> objeval.value_text("plovane", [1.0] * 12)
    '1.040133'

A point is N numbers in single precision, as the programs read them from
their point files. Every number is rounded once, from its exact value, to
the nearest single-precision number, ties to even, as a point file holding
that exact value in decimal would be read: an int above 2**53, a Fraction,
a Decimal or a NumPy longdouble is not rounded to a double first. A Python
float is a double already, so it can give another value than the decimal
text it was made from would in a point file (the file's text is rounded
from its decimal digits, not from the double).
"""

import array
import ctypes
import decimal
import numbers
import struct
from collections import namedtuple
from collections.abc import Mapping, MappingView, Set

from . import _library, locations

try:
    import numpy as _np
except ImportError:  # the module works without it
    _np = None

__all__ = ["models", "inputs", "model", "Model", "Minimum", "evaluate", "evaluate_batch", "value_text",
           "format_value", "version", "ObjevalError", "c_library", "locations"]

_lib = _library.opened()
_FLOAT32, _FLOAT64 = _library.FLOAT32, _library.FLOAT64
if _np is not None:
    _ndarray = _np.ndarray
    _NATIVE_KINDS = {_np.dtype(_np.float32): _FLOAT32, _np.dtype(_np.float64): _FLOAT64}
else:
    _ndarray = None


class ObjevalError(Exception):
    """A model name the library does not know, or a misuse it reports."""


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _lib.objeval_version().decode()


def c_library():
    """The shared library itself, as the ctypes.CDLL this package opened,
    with the argument and result types of its functions declared (see
    objeval.h): for callers that make the C calls themselves, such as a
    loop over raw addresses that must not pay for the checks above."""
    return _lib


# name -> (handle, N), read once: the library's model list never changes.
_models = {}
for _i, _name in enumerate(_library.model_names()):
    _handle = _lib.objeval_model_at(_i)
    _models[_name] = (_handle, _lib.objeval_model_inputs(_handle))


def models():
    """Every model's name with its input count N, in name order."""
    return {name: n for name, (_, n) in _models.items()}


def inputs(name):
    """The input count N of the named model."""
    return _entry(name)[1]


def _entry(name):
    try:
        return _models[name]
    except (KeyError, TypeError):
        raise ObjevalError("unknown model %r (see objeval.models())" % (name,)) from None


# ------------------------------------------------------------ point layouts

# Where the numbers of `count` points lie: input i of point k is the number of
# `kind` at address + k * point_stride + i * input_stride (strides in bytes).
# `keep` holds whatever owns that memory until the call is made.
_Layout = namedtuple("_Layout", "address kind count point_stride input_stride keep from_numpy")

_NOT_NUMBERS = (str, bytes, bytearray)
# Containers whose order is not a point's: a mapping iterates over its keys,
# a set in an order of its own.
_UNORDERED = (Mapping, Set, MappingView)


def _refuse_text(points):
    if isinstance(points, _NOT_NUMBERS):
        raise TypeError("points are numbers, not %s" % type(points).__name__)
    # Raw bytes only become numbers through an explicit cast to a number format.
    if isinstance(points, memoryview) and points.format in ("B", "b", "c") and \
            isinstance(points.obj, _NOT_NUMBERS):
        raise TypeError("points are numbers, not the bytes of a %s" % type(points.obj).__name__)


def _as_list(points, what):
    """An iterable that is neither list nor tuple as a list of its items, in
    its order; refused where that order is not the point's."""
    _refuse_text(points)
    if isinstance(points, _UNORDERED):
        raise TypeError("%s are sequences of numbers in input order, not %s" % (what, type(points).__name__))
    try:
        return list(points)
    except TypeError:
        raise TypeError("%s are sequences of numbers, not %s" % (what, type(points).__name__)) from None


# ------------------------------------------------- one rounding to a float

# Numbers whose value a double holds exactly: the library rounds each once.
_EXACT_IN_DOUBLE = {float}
if _np is not None:
    _EXACT_IN_DOUBLE.update((_np.float64, _np.float32, _np.float16))
# ... and those, with integers, which a double holds exactly below 2**53.
_EXACT_BELOW_2_53 = _EXACT_IN_DOUBLE | {int, bool}
_BEYOND_DOUBLE_INTEGERS = 2 ** 53


def _is_number(item):
    return isinstance(item, (numbers.Real, decimal.Decimal)) or (_np is not None and isinstance(item, _np.bool_))


def _nearest_float(numerator, denominator):
    """The float nearest numerator/denominator (denominator > 0, numerator
    not 0), ties to even, subnormals and overflow to infinity included, as a
    double that holds it exactly. Integer arithmetic throughout: any rounding
    to a double on the way could move a value off a halfway point."""
    sign = -1.0 if numerator < 0 else 1.0
    numerator = abs(numerator)
    # 2**exponent <= numerator/denominator < 2**(exponent + 1)
    exponent = numerator.bit_length() - denominator.bit_length()
    if (numerator << max(-exponent, 0)) < (denominator << max(exponent, 0)):
        exponent -= 1
    if exponent > 127:
        return sign * float("inf")
    # The float's last place: 24 bits of significand, fewer among the
    # subnormals (below 2**-126), whose last place is 2**-149.
    last_place = max(exponent, -126) - 23
    scaled, denominator = numerator << max(-last_place, 0), denominator << max(last_place, 0)
    significand, remainder = divmod(scaled, denominator)
    if 2 * remainder > denominator or (2 * remainder == denominator and significand & 1):
        significand += 1
    # 2**128 (a significand carried past 24 bits at the top) is beyond the
    # floats: the library turns that double into infinity.
    return sign * float(significand) * 2.0 ** last_place


def _as_double(item, what):
    """The double that the library rounds once to the float nearest item;
    what names the numbers in an error: a text, or the index of a batch's
    point."""
    if type(item) in _EXACT_IN_DOUBLE:
        return float(item)
    if not _is_number(item):
        if not isinstance(what, str):
            what = "point %d of the batch" % what
        raise TypeError("%s must be real numbers, not %s" % (what, type(item).__name__))
    if isinstance(item, numbers.Integral):
        ratio = int(item), 1
    else:
        try:
            ratio = item.as_integer_ratio()
        except (OverflowError, ValueError):  # infinities and NaNs
            return float(item)
        except AttributeError:  # a real type that tells its value only as a double
            return float(item)
    if ratio[0] == 0:
        return float(item)  # keeps the sign of a zero
    return _nearest_float(*ratio)


def _packed_doubles(items):
    # A long run of numbers packs several times faster through struct than
    # through array's conversion item by item, which pays for the look at
    # every item's type above; a short run packs faster the plain way.
    if len(items) < 32:
        return array.array("d", items)
    return array.array("d", struct.pack("%dd" % len(items), *items))


def _doubles(items, what):
    """items (a list or tuple) as doubles that round once to their floats
    (what: as for _as_double)."""
    kinds = set(map(type, items))
    if kinds <= _EXACT_IN_DOUBLE:
        return _packed_doubles(items)
    # Integers are exact in a double below 2**53; only larger ones need a
    # closer look (and NaNs, which can hide nothing from max and min but
    # make the comparisons fail).
    if kinds <= _EXACT_BELOW_2_53 and -_BEYOND_DOUBLE_INTEGERS < min(items) and \
            max(items) < _BEYOND_DOUBLE_INTEGERS:
        return _packed_doubles(items)
    return array.array("d", [_as_double(item, what) for item in items])


def _shape_error(name, n, batch, shape):
    if batch:
        return ValueError("the points of %s are an array of shape (count, %d) or a flat run of "
                          "count*%d numbers, got shape %s" % (name, n, n, shape))
    return ValueError("a point of %s needs %d numbers, got shape %s" % (name, n, shape))


def _numpy_layout(a, name, n, batch, from_numpy=True):
    kind = a.dtype.kind
    if kind == "O":
        # Numbers of any Python type, each rounded once; anything else refused.
        what = "the numbers of a point" if not batch else "the numbers of the points"
        a = _np.array([_as_double(item, what) for item in a.flat], dtype=_np.float64).reshape(a.shape)
    elif kind not in "fiub":
        raise TypeError("points are real numbers, not %s" % a.dtype)
    # Native float32 and float64 are read where they lie, whatever the
    # strides; anything else is converted once, straight to float32, which
    # rounds each number once from its exact value (an integer above 2**53
    # or a long double through a double would be rounded twice).
    kind = _NATIVE_KINDS.get(a.dtype)
    if kind is None:
        a, kind = a.astype(_np.float32), _FLOAT32
    if batch and a.ndim == 2 and a.shape[1] == n:
        count, point_stride, input_stride = a.shape[0], a.strides[0], a.strides[1]
    elif a.ndim == 1 and (a.shape[0] == n if not batch else a.shape[0] % n == 0):
        count, point_stride, input_stride = a.shape[0] // n, n * a.strides[0], a.strides[0]
    else:
        raise _shape_error(name, n, batch, a.shape)
    return _Layout(a.__array_interface__["data"][0], kind, count, point_stride, input_stride, a, from_numpy)


def _sequence_layout(points, name, n, batch):
    if type(points) is not list and type(points) is not tuple:
        points = _as_list(points, "points")
    if not batch or not points or _is_number(points[0]):
        flat = _doubles(points, "the numbers of a point" if not batch else "the numbers of the points")
        if (len(flat) != n) if not batch else (len(flat) % n != 0):
            raise _shape_error(name, n, batch, "(%d,)" % len(flat))
    else:
        flat = array.array("d")
        for k, row in enumerate(points):
            if type(row) is not list and type(row) is not tuple:
                row = _as_list(row, "the points of a batch (point %d)" % k)
            numbers_ = _doubles(row, k)
            if len(numbers_) != n:
                raise ValueError("point %d of the batch has %d numbers; a point of %s needs %d"
                                 % (k, len(numbers_), name, n))
            flat.extend(numbers_)
    address = flat.buffer_info()[0]
    return _Layout(address, _FLOAT64, len(flat) // n, 8 * n, 8, flat, False)


def _buffer_layout(view, name, n, batch):
    """A buffer that is not a NumPy array (array.array, memoryview, ...)."""
    if _np is not None:
        return _numpy_layout(_np.asarray(view), name, n, batch, from_numpy=False)
    fmt = view.format.lstrip("@=")
    if fmt not in ("f", "d") or not view.c_contiguous or view.readonly or view.ndim > 2:
        return _sequence_layout(view.tolist(), name, n, batch)  # converted once
    count = view.nbytes // view.itemsize
    if view.ndim == 2 and (not batch or view.shape[1] != n) or \
            view.ndim < 2 and (count % n != 0 if batch else count != n):
        raise _shape_error(name, n, batch, view.shape)
    if count == 0:
        return _Layout(None, _FLOAT32, 0, 0, 0, None, False)
    holder = (ctypes.c_char * view.nbytes).from_buffer(view.cast("B"))
    return _Layout(ctypes.addressof(holder), _FLOAT32 if fmt == "f" else _FLOAT64, count // n,
                   n * view.itemsize, view.itemsize, (holder, view), False)


def _layout(points, name, n, batch):
    _refuse_text(points)
    if _np is not None and isinstance(points, _np.ndarray):
        return _numpy_layout(points, name, n, batch)
    try:
        view = memoryview(points)
    except TypeError:
        return _sequence_layout(points, name, n, batch)
    return _buffer_layout(view, name, n, batch)


def _evaluate_layout(handle, layout, values):
    status = _lib.objeval_evaluate_strided(handle, layout.address, layout.kind, layout.count,
                                           layout.point_stride, layout.input_stride, values)
    if status != 0:
        raise ObjevalError(_lib.objeval_status_text(status).decode())


# ------------------------------------------------------------- evaluations

def evaluate(name, point):
    """The model's value at one point of N numbers, as a Python float.

    The point is any sequence, buffer or 1-D NumPy array of N real numbers;
    each is rounded to single precision first (see the module's note)."""
    handle, n = _entry(name)
    value = ctypes.c_float()
    # An optimiser's point is most often a NumPy vector of float64: the
    # shortest way to the library, since this runs once per evaluation.
    if type(point) is _ndarray and point.ndim == 1 and point.shape[0] == n:
        kind = _NATIVE_KINDS.get(point.dtype)
        if kind is not None:
            _lib.objeval_evaluate_strided(handle, point.__array_interface__["data"][0], kind, 1, 0,
                                          point.strides[0], ctypes.byref(value))
            return value.value
    _evaluate_layout(handle, _layout(point, name, n, batch=False), ctypes.byref(value))
    return value.value


def evaluate_batch(name, points):
    """The model's values at many points.

    points is an array of shape (count, N) in any memory order or dtype of
    real numbers, a sequence of points of N numbers each, or a flat run of
    count*N numbers (a 1-D array, an array('f') or array('d'), a list). The
    values come back as a NumPy float32 array for NumPy input, else as an
    array('f')."""
    handle, n = _entry(name)
    layout = _layout(points, name, n, batch=True)
    if layout.from_numpy:
        values = _np.empty(layout.count, dtype=_np.float32)
        address = values.ctypes.data
    else:
        values = array.array("f", bytes(4 * layout.count))
        address = values.buffer_info()[0]
    if layout.count:
        _evaluate_layout(handle, layout, address)
    return values


def format_value(value):
    """The text a program writes to its value file for this value, which is
    first rounded to single precision if it is a double."""
    text = ctypes.create_string_buffer(64)
    length = ctypes.c_size_t()
    _lib.objeval_value_text(value, text, 64, ctypes.byref(length))
    return text.raw[: length.value].decode()


def value_text(name, point):
    """The model's value at one point, in exactly the text of its value file."""
    return format_value(evaluate(name, point))


# ------------------------------------------------------------------ models

_MINIMUM_STATUS = {1: "exact", 2: "best_known", 3: "certified"}

Minimum = namedtuple("Minimum", "value point status source lower upper allowance at_vertices run floor",
                     defaults=(None, None, None, False, None, None))
Minimum.__doc__ = """A model's minimum over its box: the value, a point where the model gives
exactly that value, its status and how it was obtained (source).

"exact": proven from the model, the lowest value at any point of the box,
or, where at_vertices is true, at any vertex of the box only (rounding can
make points between the vertices come out below it; the bounds say how far).
"certified": the model's minimum in real arithmetic is proven to lie in
[lower, upper]; value is the model's value at the point.
"best_known": the best any recorded run found (run names it, where
recorded), with lower, upper and allowance where a bound is proven.

lower, upper and allowance say what holds over the whole box: the minimum
in real arithmetic lies in [lower, upper], and at every point of the box the
model's value is within allowance of its real value (always for certified
minima and those exact at the vertices only; None where the record holds no
bounds). floor: no point of the box gives less (the value itself where it
is exact over the whole box, else lower - allowance taken up to a float;
None where nothing is proven)."""


def _floats(function, handle, n):
    values = (ctypes.c_float * n)()
    function(handle, values)
    return tuple(values)


class Model:
    """One model of the suite: what it says about itself, and its evaluations.

    name, n, family, kind ("real" or "binary": inputs that stand for 0/1
    choices), summary, lower and upper (its box, N numbers each), box_reason,
    start (its standard start point), start_value (the value text there) and
    minimum (a Minimum, or None where it is not known).
    """

    __slots__ = ("name", "n", "family", "kind", "summary", "lower", "upper", "box_reason", "start",
                 "minimum", "_handle")

    def __init__(self, name):
        handle, n = _entry(name)
        self._handle, self.name, self.n = handle, name, n
        self.family = _lib.objeval_model_family(handle).decode()
        self.kind = _lib.objeval_model_kind(handle).decode()
        self.summary = _lib.objeval_model_summary(handle).decode()
        self.box_reason = _lib.objeval_model_box_reason(handle).decode()
        lower, upper = (ctypes.c_float * n)(), (ctypes.c_float * n)()
        _lib.objeval_model_bounds(handle, lower, upper)
        self.lower, self.upper = tuple(lower), tuple(upper)
        self.start = _floats(_lib.objeval_model_start, handle, n)
        value, point = ctypes.c_float(), (ctypes.c_float * n)()
        status = _lib.objeval_model_minimum(handle, ctypes.byref(value), point)
        self.minimum = None
        if status in _MINIMUM_STATUS:
            lower, upper, allowance = ctypes.c_double(), ctypes.c_double(), ctypes.c_double()
            bounds = (None, None, None)
            if _lib.objeval_model_minimum_bounds(handle, ctypes.byref(lower), ctypes.byref(upper),
                                                 ctypes.byref(allowance)):
                bounds = (lower.value, upper.value, allowance.value)
            run = _lib.objeval_model_minimum_run(handle)
            floor = ctypes.c_float()
            floor = floor.value if _lib.objeval_model_minimum_floor(handle, ctypes.byref(floor)) else None
            self.minimum = Minimum(value.value, tuple(point), _MINIMUM_STATUS[status],
                                   _lib.objeval_model_minimum_source(handle).decode(), *bounds,
                                   bool(_lib.objeval_model_minimum_at_vertices(handle)),
                                   run.decode() if run is not None else None, floor)

    def __repr__(self):
        return "objeval.model(%r)" % self.name

    @property
    def start_value(self):
        """The value text at the start point."""
        return self.value_text(self.start)

    def evaluate(self, point):
        """The value at one point of N numbers, as a Python float."""
        return evaluate(self.name, point)

    def evaluate_batch(self, points):
        """The values at many points (see objeval.evaluate_batch)."""
        return evaluate_batch(self.name, points)

    def value_text(self, point):
        """The value at one point in exactly the text of the value file."""
        return value_text(self.name, point)


_model_objects = {}


def model(name):
    """The model of that name, as a Model (made once, then shared)."""
    found = _model_objects.get(name)
    if found is None:
        found = _model_objects[name] = Model(name)
    return found
