"""The targets a report measures runtimes to: precision targets on f - f_L
(the default), or the data profiles' start-relative tolerances.

Precision targets. A run reaches precision eps at the first evaluation x
with

    f(x) - f_L <= max(eps * max(|f_L|, 1), floor)

for eps = 10^-1 ... 10^-7 every half decade. The scale max(|f_L|, 1) is
the DIRECT literature's measure of how near a value is to the global
minimum, the percent error 100 (f - f_glob) / |f_glob|, absolute where the
minimum is 0 (J. M. Gablonsky and C. T. Kelley, "A locally-biased form of
the DIRECT algorithm", J. Global Optim. 21, 2001, section 4; as Finkel's
DIRECT code and Dakota's ncsu_direct take it, f_glob's size floored at 1):
eps = 10^-k asks for the minimum's value to k significant digits where
|f_L| >= 1, and within 10^-k where it is smaller. It means the same on
every model whatever its start values, where the start-relative tolerance
does not: 10^-7 of a start gap of 4e7 is 3.9 above castemire's minimum of
44.3, 8.8 % of it. The models' values are single-precision numbers, and a
precision finer than f_L's record can resolve asks for nothing a run can
show: each target is at least the floor, one float32 step at f_L (the
spacing of single-precision numbers there), and, where f_L is certified
(the real minimum within stated bounds, the program's value within an
allowance of the real), the width below f_L that the certificate leaves
open: f_L - (lower - allowance). Targets the floor raises are marked.

Start-relative tolerances (More and Wild 2009; profiles.py): a run reaches
tau where f(x0) - f(x) >= (1 - tau)(f(x0) - f_L), f(x0) its start value:
the data profiles' test, kept for the data and performance profiles in
either mode, and the whole report's with report --targets start.

Plain data in, plain data out.
"""

from dataclasses import dataclass

import numpy as np

from .profiles import record_minimum

PRECISION = "precision"
START = "start"
KINDS = (PRECISION, START)
DEFAULT = PRECISION


def scale(f_low):
    """The scale of a problem's precision targets: max(|f_L|, 1)."""
    return max(abs(float(f_low)), 1.0)


def float_step(value):
    """The spacing of single-precision numbers at value (above its size):
    the finest difference two model values there can show."""
    return float(np.spacing(np.float32(abs(value))))


@dataclass
class Targets:
    """A problem's precision targets: for each eps, the largest gap f - f_L
    that reaches it (None without an f_L), and which of them the floor
    raised; the floor, and why it is what it is."""
    gaps: dict
    raised: set
    floor: float
    why: str


def precision_targets(problem, bound, precisions, minimum=None):
    """The Targets of a problem with this f_L (a profiles.Bound) at these
    precisions; minimum is the model's record where it applies (None: looked
    up with profiles.record_minimum, for a proven f_L)."""
    if bound.value is None or not np.isfinite(bound.value):
        return Targets({eps: None for eps in precisions}, set(), None, "no f_L")
    floor, why = float_step(bound.value), "one float32 step at f_L"
    if minimum is None and bound.kind in ("exact", "certified"):
        minimum, _ = record_minimum(problem)
    if bound.resolution > floor:
        # The record's own floor (profiles.Bound.resolution: f_L less the
        # value no point of the box goes below) is the one owner of how
        # finely f_L is known.
        floor, why = bound.resolution, "the width the record leaves open below f_L"
    elif bound.floor is None:
        lower = getattr(minimum, "lower", None) if minimum is not None else None
        if lower is not None and minimum.value == bound.value:
            allowance = getattr(minimum, "allowance", None) or 0.0
            open_below = float(bound.value) - (float(lower) - float(allowance))
            if open_below > floor:
                floor, why = open_below, "the width the certificate leaves open below f_L"
    gaps, raised = {}, set()
    for eps in precisions:
        gap = eps * scale(bound.value)
        if gap < floor:
            gap = floor
            raised.add(eps)
        gaps[eps] = gap
    return Targets(gaps, raised, floor, why)


def runtimes(run, f_low, gaps):
    """The evaluations a run (a results.ReportRun) needed to reach each gap
    (f - f_L <= gap), from its improvement trace: {key: count or None} for
    gaps {key: gap or None}. The first value that passes is an improvement.
    NaN passes nothing; a failed run reaches nothing."""
    found = {key: None for key in gaps}
    values = run.improved_values
    if run.status != "done" or f_low is None or not len(values):
        return found
    keys = [key for key, gap in gaps.items() if gap is not None]
    if not keys:
        return found
    thresholds = np.array([f_low + gaps[key] for key in keys])
    with np.errstate(invalid="ignore"):
        passed = values[None, :] <= thresholds[:, None]  # NaN compares false
    first = np.argmax(passed, axis=1)
    for row, (key, i) in enumerate(zip(keys, first.tolist())):
        if passed[row, i]:
            found[key] = int(run.improved_at[i]) + 1
    return found


def reach(results, bounds, targets):
    """{id(run): {eps: evaluations, or None}} for every run: profiles.reach
    for precision targets (targets: {problem: Targets})."""
    return {id(run): runtimes(run, bounds[run.problem].value, targets[run.problem].gaps) for run in results.runs}
