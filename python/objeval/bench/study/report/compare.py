"""objeval-bench compare A B: whether a solver got significantly worse from
one study (A, the old) to another (B, the new), for continuous integration.

The anchors are asv's `compare`/`continuous` (a benchmark that got slower
beyond a factor fails the run) and pytest-benchmark's
--benchmark-compare-fail (fail when a statistic got worse), with the
report's statistics in place of their timing thresholds: each solver named
(default: every solver both studies have, by name) is compared with itself
on every problem both hold (report/references.py matches them: the same
model, box and start rule), on the instances both ran where they share
them (the same starts), else as other instances of one distribution. The
comparison is the report's: the runs' scores to the finest target (the
precision target eps = 1e-7 by default: statistics.scores) by the
two-sided rank-sum test, exact for small samples, with Holm's correction
over every (solver, problem) compared. A change is significant where the
corrected p-value is below ALPHA; the new study is worse where its runs
rank behind the old ones'. What the runs at hand can show at all is said
(statistics.smallest_p).

Plain data in, plain data out; commands/compare.py prints it.
"""

from dataclasses import dataclass

from . import profiles, statistics, targets
from ...base.errors import USAGE, BenchError
from ..published import load_results
from .references import add_references


@dataclass
class Change:
    """One solver on one problem, old against new: their distinct runs,
    expected running times to the target, the test's p-value, corrected,
    and the verdict."""
    solver: str
    problem: str
    old_runs: int
    new_runs: int
    old_ert: float
    new_ert: float
    paired: bool
    p: float = 1.0
    adjusted: float = 1.0
    worse: bool = False
    better: bool = False


@dataclass
class Comparison:
    """Everything compare found: the changes, the target, and what the runs
    could show at best (the smallest corrected p-value any change could
    reach)."""
    changes: list
    target: str
    solvers: list
    problems: list
    smallest_adjusted: float
    notes: list


def compare(old_path, new_path, solvers=(), kind=targets.DEFAULT, alpha=statistics.ALPHA):
    """The Comparison of the studies at old_path and new_path (stores or
    published results). BenchError (usage) for a solver named that one of
    them lacks; references.ReferenceError where they share no problem."""
    results = load_results(old_path)
    own = list(results.solver_names)
    add_references(results, [new_path])
    (reference,) = results.references
    prefix = reference.label + ": "
    new_of = {}
    for solver in results.solvers:
        if solver.get("reference") and solver["name"].startswith(prefix):
            new_of[solver["name"][len(prefix):]] = solver["name"]
    names = list(solvers) or [name for name in own if name in new_of]
    missing = [name for name in names if name not in own or name not in new_of]
    if missing:
        raise BenchError("%s not in both studies (%s has %s; %s has %s)" % (
            ", ".join(missing), old_path, ", ".join(own) or "none", new_path, ", ".join(sorted(new_of)) or "none"),
            status=USAGE)
    if not names:
        raise BenchError("the two studies have no solver of one name: name the solvers to compare", status=USAGE)
    bounds = profiles.lower_bounds(results)
    finest = profiles.TOLERANCES[-1]
    if kind == targets.PRECISION:
        key = statistics.precision_key(finest)
        found = {problem.name: targets.precision_targets(problem, bounds[problem.name], (finest,))
                 for problem in results.problems}
        reached = {run_key: {key: times[finest]} for run_key, times in targets.reach(results, bounds, found).items()}
        target = "eps = %s (f - f_L <= eps max(|f_L|, 1))" % statistics.key_text(finest)
    else:
        key = finest
        reached = profiles.reach(results, bounds, (finest,))
        target = "tau = %s (start-relative)" % statistics.key_text(finest)
    alike = statistics.alike_after_start(results.runs)
    changes, tests = [], []
    problems = [problem for problem in results.problems if problem.name in reference.shared]
    for problem in problems:
        paired = problem.name not in reference.unpaired
        for name in names:
            old = [run for run in results.runs if run.problem == problem.name and run.solver == name
                   and not run.reference]
            new = [run for run in results.runs if run.problem == problem.name and run.solver == new_of[name]]
            if paired:
                # The instances both ran: the same starts on both sides.
                shared = {run.instance for run in old} & {run.instance for run in new}
                old = [run for run in old if run.instance in shared]
                new = [run for run in new if run.instance in shared]
            if not old or not new:
                continue
            f_low = bounds[problem.name].value
            old_cell = statistics.samples(old, 0, f_low, [key], reached, alike)
            new_cell = statistics.samples(new, 0, f_low, [key], reached, alike)
            (test,) = statistics.rank_sum_tests({"old": old_cell, "new": new_cell}, key)
            change = Change(name, problem.name, len(old_cell), len(new_cell),
                            statistics.running_time(old_cell, key).expected,
                            statistics.running_time(new_cell, key).expected, paired, test.p)
            changes.append(change)
            tests.append(test)
    for change, test, adjusted in zip(changes, tests, statistics.holm([c.p for c in changes])):
        change.adjusted = adjusted
        change.worse = adjusted < alpha and test.ahead == "old"
        change.better = adjusted < alpha and test.ahead == "new"
    smallest = min((statistics.smallest_p(c.old_runs, c.new_runs) for c in changes), default=1.0)
    notes = list(reference.notes)
    return Comparison(changes, target, names, [problem.name for problem in problems],
                      min(1.0, len(changes) * smallest), notes)
