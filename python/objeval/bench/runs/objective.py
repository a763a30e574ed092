"""What a solver calls: the budget, the recording of every evaluation, and
the typed result of a run.

The Objective is the one way a value reaches a run's record: every point a
solver asks for is rounded once to single precision and kept in the box
(the point the model sees), evaluated through the library and recorded
(see digest.py for what a run's digest is made of).
"""

import ctypes
import math
import socket
from dataclasses import dataclass, field
from typing import Optional

import numpy as np

import objeval
from objeval import _library

from . import numeric_platform
from ..base.digest import after_start_digest, chain, run_digest

EMPTY_DIGEST = run_digest(b"", b"")
EMPTY_AFTER_START = after_start_digest(b"", b"")


# How many evaluations the run this process carries out has made so far: a
# function set by the run's objective (or a command solver's channel), read
# by the worker's progress thread for the campaign's progress line.
_in_flight = None


def count_in_flight(counter):
    """Sets the function that counts the evaluations of the run in hand (None: no run)."""
    global _in_flight
    _in_flight = counter


def evaluations_in_flight():
    counter = _in_flight
    return counter() if counter is not None else 0


class BudgetReached(Exception):
    """Raised into the solver when it asks for one evaluation past the budget."""


@dataclass
class RunResult:
    """Everything a run gives the store (besides what its definition says).

    status is "done" or "failed"; stop_reason the solver's own reason, or
    "budget", or "error" for a failed run; trace holds every value (float32,
    little-endian) and point_hashes every point's hash, in order (for the
    digest, its checkpoints and after_start, see digest.py: the store keeps
    those, not the hashes); improvements are (evaluation, value, point
    bytes) of the first evaluation and each one below every earlier value."""
    key: str
    status: str
    stop_reason: Optional[str]
    message: Optional[str]
    seconds: float
    host: str
    solver_version: str
    library_version: str
    evaluations: int = 0
    trace: bytes = b""
    point_hashes: bytes = b""
    improvements: list = field(default_factory=list)
    digest: str = EMPTY_DIGEST
    checkpoints: bytes = b""
    after_start: bytes = EMPTY_AFTER_START
    best_value: Optional[float] = None      # None where it is NaN
    best_evaluation: Optional[int] = None
    best_point: Optional[bytes] = None
    platform: str = ""                      # numeric_platform.describe_text() of the run's process

    @classmethod
    def begun(cls, key, seconds=0.0, status="done", stop_reason=None, message=None, solver_version="unknown",
              library_version="unknown"):
        """A result with no evaluations yet, made on this host, on this
        process's numeric platform."""
        return cls(key, status, stop_reason, message, seconds, socket.gethostname(), solver_version,
                   library_version, platform=numeric_platform.describe_text())

    def fail(self, message):
        self.status, self.stop_reason, self.message = "failed", "error", message

    def record(self, objective):
        """Takes what the objective recorded: the count, the trace, the point
        hashes, the improvements, the digest, the best value and its point."""
        self.trace, self.point_hashes = objective.trace(), objective.point_hashes()
        self.evaluations, self.improvements = objective.count, objective.improvements
        self.digest, self.checkpoints = chain(self.point_hashes, self.trace)
        self.after_start = after_start_digest(self.point_hashes, self.trace)
        if objective.best_index is not None:
            index = objective.best_index
            best = float(objective.values[index])
            self.best_value = best if best == best else None
            self.best_evaluation = index
            self.best_point = next(p for i, _, p in reversed(objective.improvements) if i == index)


def error_text(error):
    """An exception as a run's message: its type, and its text if any."""
    text = str(error)
    return "%s: %s" % (type(error).__name__, text) if text else type(error).__name__


@dataclass
class LostRun:
    """A run that gave no result through no fault of its own: its worker
    was killed from outside (kill -9, the out-of-memory killer) or the
    cluster lost it. It is not a result: nothing is stored, and the next
    `run` carries it out again."""
    key: str
    message: str


def model_handle(model_name):
    """The library's handle of the named model, as an address."""
    handle = ctypes.c_void_p()
    if objeval.c_library().objeval_find_model(model_name.encode(), ctypes.byref(handle)) != _library.OK:
        raise objeval.ObjevalError("unknown model %r" % model_name)
    return handle.value


_FLOAT64, _BUDGET_SPENT = _library.FLOAT64, _library.BUDGET_SPENT
_ndarray = np.ndarray
_double = np.dtype(np.float64)


class Objective:
    """The function a solver minimises: each point it asks for is rounded
    once to single precision and kept in the box (the point the model sees),
    evaluated through the library, and recorded: the value of every
    evaluation in order, a hash of every evaluation's point, and the point
    of every improvement. The recording itself is the library's
    (objeval_record, in C): per evaluation one call, whatever the solver.

    It counts the budget: asked for one evaluation more, it raises
    BudgetReached, which ends the solver whatever the solver itself counts.

    The first evaluation is the problem's start point, made before the
    solver starts; when the solver's own first request is that same point,
    it gets the value already made instead of a second evaluation."""

    __slots__ = ("name", "n", "limit", "lower", "upper", "point", "values", "hashes", "best_index", "improvements",
                 "exhausted", "start_pending", "start_value", "start_bytes", "_recording", "_recording_address",
                 "_value", "_value_address", "_improved", "_improved_address", "_record", "_record_batch")

    def __init__(self, model_name, n, lower, upper, limit):
        self.name, self.n, self.limit = model_name, n, limit
        self.lower = np.array(lower, dtype="<f4")
        self.upper = np.array(upper, dtype="<f4")
        self.point = np.zeros(n, dtype="<f4")
        self.values = np.empty(limit, dtype="<f4")
        self.hashes = np.empty(16 * limit, dtype=np.uint8)
        self._recording = _library.Recording(model_handle(model_name), self.lower.ctypes.data,
                                             self.upper.ctypes.data, limit, self.values.ctypes.data,
                                             self.hashes.ctypes.data, self.point.ctypes.data, 0, math.inf)
        self._recording_address = ctypes.addressof(self._recording)
        self._value, self._improved = ctypes.c_float(), ctypes.c_int()
        self._value_address, self._improved_address = ctypes.addressof(self._value), ctypes.addressof(self._improved)
        library = objeval.c_library()
        self._record, self._record_batch = library.objeval_record, library.objeval_record_batch
        self.best_index, self.improvements = None, []
        self.exhausted, self.start_pending, self.start_value, self.start_bytes = False, False, None, None
        recording = self._recording
        count_in_flight(lambda: recording.count)

    @property
    def count(self):
        """How many evaluations are recorded."""
        return self._recording.count

    def __call__(self, x, grad=None):
        """The value at x (NLopt also passes a gradient array, never used:
        only derivative-free algorithms are run)."""
        if type(x) is not _ndarray or x.dtype is not _double or x.ndim != 1 or x.shape[0] != self.n:
            x = self._as_point(x)
        if self.start_pending:
            self.start_pending = False
            if self._kept(x).tobytes() == self.start_bytes:
                return self.start_value
        status = self._record(self._recording_address, x.__array_interface__["data"][0], _FLOAT64, x.strides[0],
                              self._value_address, self._improved_address)
        if status:
            if status == _BUDGET_SPENT:
                self.exhausted = True
                raise BudgetReached()
            raise objeval.ObjevalError("the library refused the evaluation (status %d)" % status)
        if self._improved.value:
            self._improved_at(self._recording.count - 1, self._value.value, self.point.tobytes())
        return self._value.value

    def _as_point(self, x):
        x = np.asarray(x, dtype=np.float64).reshape(-1)
        if x.shape[0] != self.n:
            raise ValueError("a point of %s has %d numbers, not %d" % (self.name, x.shape[0], self.n))
        return x

    def _kept(self, x):
        """The point x as the model would see it (rounded, kept in the box),
        for the one comparison with the start."""
        point = np.empty(self.n, dtype="<f4")
        objeval.c_library().objeval_keep_in_box(x.__array_interface__["data"][0], _FLOAT64, x.strides[0], self.n,
                                                self.lower.ctypes.data, self.upper.ctypes.data, point.ctypes.data)
        return point

    def _improved_at(self, i, value, point):
        self.best_index = i
        self.improvements.append((i, value, point))

    def evaluate_start(self, start):
        """The start point as the first evaluation."""
        self.start_value = self(start)
        self.start_bytes = self.point.tobytes()
        self.start_pending = True

    def native_recording(self):
        """For a solver in C or C++ that calls objeval_record on this run's
        recording itself, with no Python call per evaluation (the pagmo
        runner): the recording's address, and the function it must call
        with each improving evaluation's (index, value, point bytes). Such
        a solver is given the start's value, never asks for it again."""
        self.start_pending = False
        return self._recording_address, self._improved_at

    def evaluate_many(self, points):
        """Evaluates a (count, N) array of points in order, as count calls would."""
        block = np.asarray(points, dtype=np.float64)
        if block.ndim != 2 or block.shape[1] != self.n:
            raise ValueError("points of %s are an array of shape (count, %d), not %s" % (self.name, self.n, block.shape))
        count = min(len(block), self.limit - self.count)
        if count <= 0:
            self.exhausted = True
            raise BudgetReached()
        self.start_pending = False
        first = self.count
        evaluated, improved_count = ctypes.c_size_t(), ctypes.c_size_t()
        improved = np.empty(count, dtype=np.uintp)
        improved_points = np.empty((count, self.n), dtype="<f4")
        self._record_batch(self._recording_address, block.__array_interface__["data"][0], _FLOAT64, count,
                           block.strides[0], block.strides[1], ctypes.addressof(evaluated), improved.ctypes.data,
                           improved_points.ctypes.data, ctypes.addressof(improved_count))
        for j in range(improved_count.value):
            index = first + int(improved[j])
            self._improved_at(index, float(self.values[index]), improved_points[j].tobytes())

    def trace(self):
        return self.values[:self.count].tobytes()

    def point_hashes(self):
        return self.hashes[:16 * self.count].tobytes()
