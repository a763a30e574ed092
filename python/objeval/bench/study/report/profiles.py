"""The numbers a report starts from: each problem's f_L, when each run
solves its instance, and the performance profiles made from that.

A problem instance is one repetition of one problem. A run solves its
instance to tolerance tau at the first evaluation x where

    f(x0) - f(x) >= (1 - tau) * (f(x0) - f_L)

f(x0) being the run's first value (every run starts with the problem's
start point) and f_L the problem's lower value: the model's certified
minimum where it has one for this box, else the best value any run in the
store found on the problem. The test needs no division, so nothing special
happens where f(x0) equals f_L: 0 >= 0 holds, and the run solves the
instance at its first evaluation; the same where rounding put f(x0), or any
later value, below f_L. NaN values satisfy nothing, so they never solve and
are never an improvement; a run whose start value is NaN solves nothing.
The first evaluation that passes is always one of the run's improvements,
so a run's improvement trace is all this needs.

No target is finer than f_L's record can resolve. Where the record proves
f_L only at the vertices of the box (or certifies it from real arithmetic),
it proves a floor over the whole box instead: no point gives less, and the
lowest value of the box lies somewhere between the floor and f_L. A target
closer to f_L than f_L − floor (the record's resolution) cannot be told
from f_L itself, so a value within the resolution of f_L reaches every
target: the run passes where f(x) − f_L <= resolution, too. A value between
the floor and f_L is such a value (counted as solved, and marked on the
page); one below the floor is impossible (the record or the store is
wrong), and the page says so.

Failed runs stay in the count of instances but solve nothing, and their
values do not set f_L: a solver is not judged against a value only a
failed run reached. A planned run not stored yet solves nothing either.

Everything here is plain data in (a results.Results), plain data out;
nothing draws and nothing reads a store. The statistics made from the
runtimes are in statistics.py.
"""

import collections
from dataclasses import dataclass

import numpy as np

import objeval

from ...base.text import readable_value

TOLERANCES = (1e-1, 1e-3, 1e-5, 1e-7)
# The statuses of a proven minimum: the lowest float value over the box or
# at its vertices ("exact"), or a float value at a point where the real
# minimum is proven to lie within stated bounds ("certified").
PROVEN = ("exact", "certified")


def proven_count():
    """How many of the suite's models have a proven minimum, and of how many."""
    names = objeval.models()
    proven = sum(1 for name in names if (objeval.model(name).minimum is not None and
                                         objeval.model(name).minimum.status in PROVEN))
    return proven, len(names)


# ------------------------------------------------------------- lower values

@dataclass
class Bound:
    """A problem's f_L: its value (None where no run found a number), kind
    ("exact", "certified" or "best_known": the model's record; "found": the
    best value a run in the store found; None), a note for people saying
    where it comes from, the best value the store's runs found (which can
    lie below a minimum proven only at the vertices, or certified), and,
    where the model's record applies to the problem's box, its floor (no
    point of the box gives less; None where nothing is proven) and whether
    an exact minimum holds at the vertices only."""
    value: float
    kind: str
    note: str
    found: float
    floor: float = None
    at_vertices: bool = False

    @property
    def kind_text(self):
        """What kind of f_L this is, for people."""
        if self.kind == "exact":
            return "proven minimum (exact %s)" % ("at the vertices" if self.at_vertices else "over the box")
        return {"certified": "proven minimum (certified)", "best_known": "best known value",
                "found": "best found here"}.get(self.kind, "none")

    @property
    def resolution(self):
        """How finely the record resolves a proven f_L: f_L − floor (0
        where f_L is the lowest value of the whole box, or not proven). No
        target is finer."""
        if self.kind not in PROVEN or self.floor is None or self.value is None:
            return 0.0
        return max(0.0, float(self.value) - float(self.floor))

    def covers(self):
        """What f_L covers, for people: where it is the lowest value, and
        what holds over the rest of the box."""
        if self.kind == "exact" and not self.at_vertices:
            return "the lowest value of the whole box"
        if self.kind in PROVEN:
            where = ("the lowest value at the vertices of the box" if self.kind == "exact" else
                     "the value at a point where the real minimum is proven")
            if self.floor is None:
                return where
            return "%s; no point of the box gives less than %s, so no target is finer than %.3g" % (
                where, readable_value(self.floor), self.resolution)
        text = {"best_known": "the best value a recorded run found", "found": "the best value a run here found"}.get(
            self.kind, "nothing")
        if self.floor is not None:
            text += "; no point of the box gives less than %s" % readable_value(self.floor)
        return text

    def impossible(self, value):
        """Whether a value lies below the proven floor: no point of the box
        can give it, so the record or the store is wrong."""
        return self.floor is not None and value is not None and value == value and value < self.floor

    def below(self, value):
        """Whether a value lies below a proven f_L but not below its floor:
        rounding between the vertices; it counts as solved."""
        return (self.kind in PROVEN and self.value is not None and value is not None and value == value
                and value < self.value and not self.impossible(value))


def tolerance_text(tau):
    return "%.0e" % tau


def record_minimum(problem):
    """The model's recorded minimum where it applies to this problem, and
    why it does or does not. A minimum is over the model's own box: a
    problem with a box of its own has another minimum."""
    try:
        record = objeval.model(problem.model)
    except objeval.ObjevalError:  # a store made with another set of models
        return None, "the model %s is not in this library" % problem.model
    minimum = record.minimum
    if minimum is None:
        return None, "the model has no recorded minimum"
    if list(problem.lower) != list(record.lower) or list(problem.upper) != list(record.upper):
        return None, "the problem's box is not the model's, so the model's minimum (%s) does not apply" % minimum.status
    return minimum, minimum_note(minimum)


def minimum_note(minimum):
    """A recorded minimum's argument, with what holds over the whole box
    where it has bounds."""
    note = minimum.source
    if getattr(minimum, "lower", None) is not None:
        lower, upper = "%.9g" % minimum.lower, "%.9g" % minimum.upper
        real = "is %s" % lower if lower == upper else "lies in [%s, %s]" % (lower, upper)
        note += "; over the box: the real minimum %s, every value within %.3g of the real" % (real, minimum.allowance)
    return note


def lower_bounds(results, certified=record_minimum):
    """Every problem's Bound. certified(problem) gives the recorded minimum
    that applies (an object with value and status, or None) and a note."""
    bounds = {}
    for problem in results.problems:
        found, by = None, None
        for run in results.runs:
            values = run.improved_values
            if run.problem != problem.name or run.status != "done" or not np.any(values == values):
                continue
            lowest = float(np.nanmin(values))
            if found is None or lowest < found:
                found, by = lowest, run
        by_text = "%s #%d" % (by.solver, by.repetition) if by else ""
        minimum, note = certified(problem)
        # What the record proves over the whole box (records made by hand
        # may hold no more than a value and a status).
        proven = {"floor": getattr(minimum, "floor", None), "at_vertices": getattr(minimum, "at_vertices", False)}
        if minimum is not None and minimum.status in PROVEN:
            bound = Bound(minimum.value, minimum.status, note, found, **proven)
        elif minimum is not None and minimum.status == "best_known" and (found is None or found >= minimum.value):
            bound = Bound(minimum.value, "best_known", note, found, **proven)
        elif found is not None:
            why = "below the model's best_known %r; " % minimum.value if minimum is not None else ""
            bound = Bound(found, "found", "%sthe best value found, by %s (%s)" % (why, by_text, note), found,
                          **proven)
        else:
            bound = Bound(None, None, "no run found a value (%s)" % note, None, **proven)
        bounds[problem.name] = bound
    return bounds


# ------------------------------------------------------------------ solving

def evaluations_to_solve(values, f_low, tau, resolution=0.0):
    """How many evaluations the run needed to solve its instance to tau
    (the 1-based count of the first evaluation that passes), or None.
    resolution: how finely f_L is known (Bound.resolution); a value within
    it of f_L reaches every target."""
    if f_low is None or len(values) == 0:
        return None
    values = np.asarray(values, dtype=np.float64)
    start = values[0]
    target = (1.0 - tau) * (start - f_low)
    with np.errstate(invalid="ignore"):
        passing = (start - values) >= target  # NaN compares false
        if resolution > 0:
            passing |= (values - f_low) <= resolution
        passed = np.flatnonzero(passing)
    return int(passed[0]) + 1 if passed.size else None


def solved_at(run, f_low, tau, resolution=0.0):
    """How many evaluations the run (a results.ReportRun) needed to solve
    its instance to tau, from its improvement trace, or None. The first
    evaluation that passes is always an improvement: it is the first below
    the threshold, so below every value before it."""
    return runtimes(run, f_low, (tau,), resolution)[0]


def runtimes(run, f_low, taus, resolution=0.0):
    """solved_at for several tolerances at once: a list, one per tau."""
    values = run.improved_values
    if f_low is None or not len(values):
        return [None] * len(taus)
    start = values[0]
    targets = (1.0 - np.asarray(taus, dtype=np.float64)) * (start - f_low)
    with np.errstate(invalid="ignore"):
        passed = (start - values)[None, :] >= targets[:, None]  # NaN compares false
        if resolution > 0:
            passed |= ((values - f_low) <= resolution)[None, :]
    first = np.argmax(passed, axis=1)
    return [int(run.improved_at[i]) + 1 if passed[row, i] else None for row, i in enumerate(first.tolist())]


def reach(results, bounds, taus):
    """{id(run): {tau: evaluations to solve, or None}} for every run, each
    computed once for all the tolerances a report asks about; a failed run
    solves nothing."""
    reached = {}
    for run in results.runs:
        bound = bounds[run.problem]
        found = runtimes(run, bound.value, taus, bound.resolution) if run.status == "done" else [None] * len(taus)
        reached[id(run)] = dict(zip(taus, found))
    return reached


def solve_table(results, bounds, tau, solvers=None, reached=None):
    """{(problem, repetition): {solver: evaluations to solve, or None}} over
    every planned instance and every solver (results.solver_names, or those
    given); reached, where given, holds every run's runtimes (see reach). A
    reference study's run counts for the instance of its problem and
    repetition only where it started as the instance did (the same
    fingerprint): a run from another start is no run of this instance."""
    solvers = solvers or results.solver_names
    table = {instance: {solver: None for solver in solvers} for instance in results.instances}
    for run in results.runs:
        row = table.get((run.problem, run.repetition))
        if row is None or run.status != "done" or run.solver not in row:
            continue
        if run.reference and run.instance != results.fingerprints.get((run.problem, run.repetition)):
            continue
        bound = bounds[run.problem]
        row[run.solver] = reached[id(run)][tau] if reached else solved_at(run, bound.value, tau, bound.resolution)
    return table


def _steps(points, total):
    """A step function as its breakpoints: for each distinct x, the share of
    all `total` instances whose point is at most x."""
    steps, count = [], 0
    for x in sorted(points):
        count += 1
        if steps and steps[-1][0] == x:
            steps[-1] = (x, count / total)
        else:
            steps.append((x, count / total))
    return steps


def performance_profile(table, solvers):
    """Per solver, the share of instances it solves within r times the
    evaluations of the fastest solver on each, as breakpoints [(r, share)]
    (E. D. Dolan and J. J. More, "Benchmarking optimization software with
    performance profiles", Math. Program. 91, 2002, with the evaluations to
    solve as the measure, as More and Wild 2009 take it). An instance no
    solver solves counts in every share's denominator only."""
    total = len(table)
    ratios = {solver: [] for solver in solvers}
    for row in table.values():
        solved = [count for count in row.values() if count is not None]
        if not solved:
            continue
        fastest = min(solved)
        for solver in solvers:
            if row[solver] is not None:
                ratios[solver].append(row[solver] / fastest)
    return {solver: _steps(ratios[solver], total) for solver in solvers}


def profile_instances(results, instances):
    """The set a performance profile is drawn over: (its instances, its
    solvers, {solver: why} of the solvers left out of it, {problem:
    [(solver, why)]} of the problems left out of it).

    A performance profile compares solvers on one set of problems: each
    solver's cost on a problem over the least cost of all of them there,
    and the share of the set within each ratio (Dolan and More 2002; More
    and Wild 2009, over one set P of problems and one set S of solvers). A
    solver with no run planned on an instance (its cell left out of the
    plan by max_n, or a reference's campaign without that problem or
    repetition) tried nothing there: it cannot be given a ratio there,
    neither as unsolved nor as the least cost the others are measured by.
    Dropping that solver keeps the profile over the whole set of
    instances; dropping its instances instead would shrink every solver's
    set to the few instances all of them ran, which one solver left off
    most problems makes worthless. So the profile is of the solvers
    planned on every instance, and the page names the others and why. Only
    where no solver is planned on every instance does it fall back to the
    instances all of them were planned on, and names the problems left
    out. The solved tables and the data profiles, one solver at a time,
    keep each solver's own instances."""
    planned = set(results.plan)
    gaps = {solver: [instance for instance in instances if (instance[0], solver, instance[1]) not in planned]
            for solver in results.solver_names}
    whole = [solver for solver in results.solver_names if not gaps[solver]]
    if whole or not instances:
        return (list(instances), whole,
                {solver: _why_left_out(results, solver, instances, gaps[solver])
                 for solver in results.solver_names if gaps[solver]}, {})
    gone = {instance for missing in gaps.values() for instance in missing}
    dropped = {}
    for solver in results.solver_names:
        for problem in dict.fromkeys(problem for problem, _ in gaps[solver]):
            dropped.setdefault(problem, []).append((solver, _not_planned(results, problem, solver)))
    in_order = [problem for problem in dict.fromkeys(problem for problem, _ in instances) if problem in dropped]
    return ([instance for instance in instances if instance not in gone], list(results.solver_names), {},
            {problem: sorted(dropped[problem]) for problem in in_order})


def _not_planned(results, problem, solver):
    reason = results.left_out.get((problem, solver))
    return "not run: %s" % reason if reason else "no run planned"


def _why_left_out(results, solver, instances, missing):
    """Why a solver is left off some of the instances, for people, a
    reason at a time: "not run: cost on 34 of 36 problems", counted in
    instances where it misses only some repetitions of a problem."""
    per_problem = collections.Counter(problem for problem, _ in instances)
    by_reason = {}
    for problem, _ in missing:
        cell = by_reason.setdefault(_not_planned(results, problem, solver), collections.Counter())
        cell[problem] += 1
    return ", ".join(
        "%s on %d of %d problems" % (why, len(cell), len(per_problem))
        if all(count == per_problem[problem] for problem, count in cell.items()) else
        "%s on %d of %d instances" % (why, sum(cell.values()), len(instances))
        for why, cell in by_reason.items())


def step_value(steps, x):
    """The value of a step function (breakpoints, see
    statistics.runtime_distribution) at x."""
    value = 0.0
    for at, share in steps:
        if at > x:
            break
        value = share
    return value
