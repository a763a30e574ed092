"""A campaign's [[problem]] tables, checked and resolved against the models'
records: the model, the box (rounded inward to single precision, the
precision the model reads) and the start point."""

import difflib
import math

import numpy as np

import objeval

from ..base.identity import canonical_json, derived_seed
from .faults import describe, is_number

PROBLEM_KEYS = {"model", "name", "lower", "upper", "start"}
_FLOAT32_INF = np.float32(np.inf)
_FLOAT32_MAX = 3.4028234663852886e38


def resolve_problem(index, table, faults, names):
    """The problem as stored (name, model, n, lower, upper, start and, for a
    fixed start, start_point), or None after adding its faults. names holds
    the names of the problems before it."""
    label = table.get("model") if isinstance(table.get("model"), str) else None
    fault = faults.place("problem", index, label)
    for key in sorted(set(table) - PROBLEM_KEYS):
        fault(key, "unknown key (a problem takes %s)" % ", ".join(sorted(PROBLEM_KEYS)))
    record = _model_record(table, fault)
    if record is None:
        return None
    name = _problem_name(table, fault, names, record.name)
    if name is None:
        return None
    box = _box(table, fault, record)
    if box is None:
        return None
    lower, upper = box
    resolved = {"name": name, "model": record.name, "n": record.n, "lower": lower, "upper": upper}
    return _with_start(resolved, table, fault, record)


def _model_record(table, fault):
    model_name = table.get("model")
    if not isinstance(model_name, str):
        fault("model" if "model" in table else None, "needs model = \"NAME\", one of the suite's models")
        return None
    known = objeval.models()
    if model_name not in known:
        close = difflib.get_close_matches(model_name, list(known), n=1)
        hint = " (did you mean %r?)" % close[0] if close else ""
        fault("model", "%r is not one of the suite's models%s" % (model_name, hint))
        return None
    return objeval.model(model_name)


def _problem_name(table, fault, names, model_name):
    name = table.get("name", model_name)
    if not isinstance(name, str) or not name:
        fault("name", "name must be a non-empty text")
        return None
    if name in names:
        fault("name" if "name" in table else "model",
              "the name %r is used by an earlier problem; give this one its own name = \"...\"" % name)
        return None
    names.add(name)
    return name


# ------------------------------------------------------------------ boxes

def _inward_float32(value, upward):
    """The single-precision number nearest to value on the box's inside:
    the smallest float32 not below a lower limit, the largest not above an
    upper one. A model reads single precision, so a box whose limits are
    float32 numbers keeps every rounded point of the box inside it."""
    rounded = np.float32(value)
    if upward and float(rounded) < value:
        rounded = np.nextafter(rounded, _FLOAT32_INF)
    elif not upward and float(rounded) > value:
        rounded = np.nextafter(rounded, -_FLOAT32_INF)
    return float(rounded)


def _nearest_float32(value):
    return float(np.float32(value))


def numbers(value, n, what, fault, key):
    """A number (the same for every input) or a list of n numbers, as
    floats; None after adding the fault."""
    if is_number(value):
        found = [float(value)] * n
    elif isinstance(value, list) and all(is_number(item) for item in value):
        if len(value) != n:
            fault(key, "%s has %d numbers; the model has %d inputs" % (what, len(value), n))
            return None
        found = [float(item) for item in value]
    else:
        fault(key, "%s must be a number or a list of %d numbers, not %s" % (what, n, describe(value)))
        return None
    bad = [i for i, x in enumerate(found) if not math.isfinite(x) or abs(x) > _FLOAT32_MAX]
    if bad:
        fault(key, "%s[%d] = %r is not a finite single-precision number" % (what, bad[0] + 1, found[bad[0]]))
        return None
    return found


def _box(table, fault, record):
    """The box as stored: (lower, upper), each limit rounded inward to
    single precision; None after adding the fault."""
    box = {}
    for side, default in (("lower", record.lower), ("upper", record.upper)):
        box[side] = numbers(table[side], record.n, side, fault, side) if side in table else \
            [float(x) for x in default]
    lower, upper = box["lower"], box["upper"]
    if lower is None or upper is None:
        return None
    key = "lower" if "lower" in table else "upper"
    above = [i for i in range(record.n) if lower[i] > upper[i]]
    if above:
        i = above[0]
        fault(key, "lower[%d] = %r is above upper[%d] = %r" % (i + 1, lower[i], i + 1, upper[i]))
        return None
    lower = [_inward_float32(x, upward=True) for x in lower]
    upper = [_inward_float32(x, upward=False) for x in upper]
    empty = [i for i in range(record.n) if lower[i] > upper[i]]
    if empty:
        fault(key, "input %d: the box holds no single-precision number" % (empty[0] + 1))
        return None
    return lower, upper


# ------------------------------------------------------------------ starts

def _with_start(resolved, table, fault, record):
    """The resolved problem with its start: "random", or a fixed point
    inside the box ("standard", the record's, or "given")."""
    n, lower, upper = record.n, resolved["lower"], resolved["upper"]
    start = table.get("start", "standard")
    if start == "random":
        resolved["start"] = "random"
        return resolved
    if start == "standard":
        point, kind = [float(x) for x in record.start], "standard"
    elif isinstance(start, list) or is_number(start):
        point = numbers(start, n, "start", fault, "start")
        if point is None:
            return None
        kind = "given"
    else:
        fault("start", "start must be \"standard\", \"random\", a number or a list of %d numbers, not %s"
              % (n, describe(start)))
        return None
    outside = [i for i in range(n) if not lower[i] <= point[i] <= upper[i]]
    if outside:
        i = outside[0]
        what = "the record's start point" if kind == "standard" else "start"
        side = "lower" if point[i] < lower[i] else "upper"
        if side not in table:
            side = "lower" if side == "upper" else "upper"
        fault("start" if "start" in table else side, "%s lies outside the box: input %d is %r, not in [%r, %r]"
              % (what, i + 1, point[i], lower[i], upper[i]))
        return None
    resolved["start"] = kind
    resolved["start_point"] = _clipped_float32(point, lower, upper)
    return resolved


def _clipped_float32(point, lower, upper):
    """The point as the model reads it: each number rounded to the nearest
    single-precision number, kept inside the (single-precision) box."""
    return [min(max(_nearest_float32(x), lo), hi) for x, lo, hi in zip(point, lower, upper)]


def random_start(campaign_seed, problem, repetition):
    """A start drawn uniformly in the box, the same for every solver of one
    repetition of a problem, so that their runs start alike and can be
    compared; it depends on the campaign seed, the problem and the repetition."""
    seed = derived_seed("start", str(campaign_seed), canonical_json(problem), str(repetition))
    rng = np.random.default_rng(seed)
    point = rng.uniform(np.array(problem["lower"]), np.array(problem["upper"]))
    return _clipped_float32(point.tolist(), problem["lower"], problem["upper"])
