"""Are the stored numbers the models' numbers?

Every value is exact, so a stored value can be required bit for bit. For
every stored run, verify checks

- that its trace holds one value per evaluation and its checkpoints one
  for every 16 evaluations and one at the end, the last the start of the
  run's digest (see digest.py);
- that the stored improvements are exactly the evaluations that improve on
  the ones before them in the trace, each with the value of the trace at its
  evaluation and a point of the problem's size, and that the run's best
  value, evaluation and point are its last;
- that the library gives every stored improving point's value, bit for bit;
- that every column a person reads is what the run's definition says (its
  problem, model, solver, library, algorithm, repetition, seed, budget in
  evaluations),
  that the definition is the one the run's key was made from and the plan's
  for that key, that the problem and solver are the campaign's, that the
  outcome is one a run can have (a failed run stopped by an error and says
  why, a done run says nothing; a run stops on its budget exactly when it
  made its whole budget), that its library version is one the store says
  it was made with, and that the numeric platform it records (see
  numeric_platform.py) is one (or none, for a run stored before runs
  recorded it);

and then runs the models' programs on a random sample of those points (in a
scratch folder: input.txt with each number as its shortest text, output.txt
read back) and requires the value text of the stored value.

What it cannot check: the store keeps no point of an evaluation that did
not improve, nor a hash of one, so the digest and its checkpoints are not
made again from the stored evaluations, and an improvement's point is not
tied to its evaluation's record; `replay` checks both, by running the runs
again (NOT_CHECKED says so).

The result goes into the store's meta table as `verified` (the only write
verify makes), for reports to show.
"""

import math
import os
import random
import subprocess
import tempfile
from dataclasses import asdict, dataclass, field

import numpy as np

import objeval

from ..base import digest as digests
from ..base.floats import bits, float_text
from ..base.identity import canonical_json, run_key, run_seed
from ..campaigns.campaign import from_store, key_head, key_of
from ..runs import numeric_platform
from ..runs.definition import RunDefinition, unreadable
from ..store.readers import runs_and_plan
from ..store.schema import timestamp
from .programs import PROGRAM_TIMEOUT, find_programs, program_text

VERIFY_COLUMNS = ("problem", "model", "n", "solver", "library", "algorithm", "repetition", "seed", "status",
                  "stop_reason", "message", "evaluations", "budget_evaluations", "best_value", "best_evaluation", "best_point",
                  "library_version", "digest", "trace", "checkpoints", "definition", "platform")
# What verify says it leaves to replay.
NOT_CHECKED = "no digest is made again from its evaluations, as the store keeps no point of an evaluation that " \
              "did not improve: replay checks the digests, every value included, by running the runs again"


@dataclass
class Summary:
    """What verify found, as recorded in the store (meta `verified`)."""
    time: str
    library_version: str
    runs: int
    evaluations: int
    library_points: int
    program_points: int
    seed: int
    mismatches: int
    first_mismatches: list = field(default_factory=list)
    platforms: list = field(default_factory=list)   # the numeric platforms the runs ran on, each once

    def record(self):
        return asdict(self)


def _usable_points(run):
    """The stored improving points that can be evaluated: (evaluation,
    point bytes), each at an evaluation the trace holds."""
    if len(run.trace) != 4 * run.evaluations:
        return []
    return [(e, p) for e, _, p in run.improvements if 0 <= e < run.evaluations and len(p) == 4 * run.n]


def _same_value(stored, value):
    """A REAL column's value against a float32 (NULL stands for NaN)."""
    if stored is None:
        return math.isnan(value)
    return not math.isnan(value) and stored == value


def _shown(value):
    if value is None:
        return "NULL"
    return "%s (bits %08x)" % ("nan" if math.isnan(value) else float_text(value), int(bits([value])[0]))


# ------------------------------------------------------------- the records

def check_records(run):
    """What is wrong with the run's own records: a list of (evaluation or
    None, text)."""
    if len(run.trace) != 4 * run.evaluations:
        return [(None, "the run has %d evaluations, but its trace holds %d bytes"
                 % (run.evaluations, len(run.trace)))]
    found = []
    fault = digests.checkpoint_fault(run.evaluations, run.digest, run.checkpoints)
    if fault:
        found.append((None, fault))
    values = run.values
    expected = _expected_improvements(values)
    stored = {evaluation: (value, point) for evaluation, value, point in run.improvements}
    if not _improvements_agree(run, values, expected):
        # Something is wrong: each improvement checked on its own, to say what.
        for evaluation, value, point in run.improvements:
            found.extend(_check_improvement(run, values, expected, evaluation, value, point))
    for evaluation in sorted(expected - set(stored)):
        found.append((evaluation, "the trace's value %s improves on every value before it, but no improvement "
                      "is stored for it" % _shown(float(values[evaluation]))))
    found.extend(_check_best(run, values, stored))
    return found


def _expected_improvements(values):
    """The evaluations below every earlier value (and the first)."""
    wide = values.astype(np.float64)
    before = np.fmin.accumulate(np.concatenate(([np.inf], wide[:-1]))) if len(wide) else wide
    return set(np.flatnonzero(wide < before).tolist()) | ({0} if len(wide) else set())


def _improvements_agree(run, values, expected):
    """Whether the stored improvements are exactly the expected ones, each
    with the trace's value and a point of the problem's size: the common case,
    checked a run at a time (a store holds hundreds of thousands)."""
    improvements = run.improvements
    evaluations = [evaluation for evaluation, _, _ in improvements]
    if len(evaluations) != len(expected) or evaluations != sorted(expected):
        return False
    size = 4 * run.n
    points = [point for _, _, point in improvements]
    if any(len(point) != size for point in points):
        return False
    # A NULL value stands for NaN (as in _same_value); equal values compare
    # as numbers, so that both agree on what is the same value.
    stored = np.array([np.nan if value is None else value for _, value, _ in improvements], dtype=np.float64)
    traced = values[evaluations].astype(np.float64)
    return np.array_equal(np.isnan(stored), np.isnan(traced)) and np.array_equal(
        stored[~np.isnan(stored)], traced[~np.isnan(traced)])


def _check_improvement(run, values, expected, evaluation, value, point):
    if not 0 <= evaluation < run.evaluations:
        return [(evaluation, "an improvement at an evaluation the run does not have")]
    found = []
    if evaluation not in expected:
        found.append((evaluation, "stored as an improvement, but the trace's value there, %s, is not below "
                      "every value before it" % _shown(float(values[evaluation]))))
    if not _same_value(value, float(values[evaluation])):
        found.append((evaluation, "the improvement's value %s is not the trace's %s"
                      % (_shown(value), _shown(float(values[evaluation])))))
    if len(point) != 4 * run.n:
        found.append((evaluation, "the improvement's point has %d bytes, not %d" % (len(point), 4 * run.n)))
    return found


def _check_best(run, values, stored):
    last = max((e for e in stored if 0 <= e < run.evaluations), default=None)
    if run.best_evaluation != last:
        return [(run.best_evaluation, "the run's best evaluation is %s, but its last improvement is %s"
                 % (run.best_evaluation, last))]
    found = []
    if last is not None:
        if not _same_value(run.best_value, float(values[last])):
            found.append((last, "the run's best value %s is not the trace's %s"
                          % (_shown(run.best_value), _shown(float(values[last])))))
        if run.best_point != stored[last][1]:
            found.append((last, "the run's best point is not the point of its last improvement"))
    return found


# ------------------------------------------------- the columns and the plan

@dataclass
class Campaign:
    """What the store says of its campaign: its plan (key -> problem,
    solver, repetition, seed), the campaign itself (to make each planned
    run's definition; None where the store's settings cannot be read), and
    the library versions that made it. Keys of the campaign's own problems
    and solvers are made as the plan makes them (a hash begun once per
    problem)."""
    planned: dict
    campaign: object
    versions: set
    problems: dict = field(default_factory=dict)      # name -> resolved problem
    solvers: dict = field(default_factory=dict)       # name -> (resolved solver, its canonical JSON)
    heads: dict = field(default_factory=dict)         # problem name -> key_head

    def planned_definition(self, key):
        """The definition the plan gives the run of that key; None for a run
        outside the plan, or where the campaign cannot be read."""
        row = self.planned.get(key)
        if row is None or self.campaign is None:
            return None
        try:
            return self.campaign.definition(*row[:3], key, row[3])
        except KeyError:
            return "(a plan row of no problem or solver of the campaign)"

    def key(self, definition):
        """The key a run's definition makes (quickly where its problem and
        solver are the campaign's)."""
        problem, solver = definition.problem, definition.solver
        name = problem.get("name")
        known = self.solvers.get(solver.get("name"))
        if (self.campaign is not None and name in self.heads and self.problems[name] == problem and known
                and known[0] == solver and definition.budget_units == self.campaign.budget_units
                and definition.campaign_seed == self.campaign.seed):
            return key_of(self.heads[name], definition.repetition, known[1])
        return run_key(definition.identity())


def read_campaign(planned, meta):
    versions = set(filter(None, meta.get("library_version", "").split(", ")))
    campaign = from_store(meta)
    found = Campaign(planned, campaign, versions)
    if campaign is not None:
        found.problems = {problem["name"]: problem for problem in campaign.problems}
        found.solvers = {solver["name"]: (solver, canonical_json(solver)) for solver in campaign.solvers}
        found.heads = {problem["name"]: key_head(campaign.budget_units, campaign.seed, problem)
                       for problem in campaign.problems}
    return found


def check_identity(run, campaign):
    """What in the run's columns is not what its definition, its key and the
    campaign's plan say: a list of (None, text)."""
    try:
        definition = RunDefinition.from_json(run.definition)
        key = campaign.key(definition)
        problem, solver = definition.problem, definition.solver
        expected = {"problem": problem["name"], "model": problem["model"], "n": problem["n"],
                    "solver": solver["name"], "library": solver["library"], "algorithm": solver["algorithm"],
                    "repetition": definition.repetition, "seed": definition.seed,
                    "budget_evaluations": definition.budget_evaluations}
    except (ValueError, TypeError, KeyError, AttributeError) as error:
        return [(None, "its stored definition cannot be read (%s)" % unreadable(error))]
    found = []
    if key != run.key or definition.key != run.key:
        found.append("its definition is not the one its key was made from (that definition's key is %s)" % key)
    if definition.seed != run_seed(definition.campaign_seed, run.key):
        found.append("its definition's seed %r is not the seed of its key" % (definition.seed,))
    if definition.budget_evaluations != definition.budget_units * (problem["n"] + 1):
        found.append("its definition's %r evaluations are not the budget of %r x (N + 1)"
                     % (definition.budget_evaluations, definition.budget_units))
    for column, value in expected.items():
        if getattr(run, column) != value:
            found.append("its %s column says %r, its definition %r" % (column, getattr(run, column), value))
    found.extend(_check_plan(run, definition, campaign))
    found.extend(_check_outcome(run))
    if campaign.versions and run.library_version not in campaign.versions:
        found.append("it was made with objeval %r, which the store does not say it was made with (%s)"
                     % (run.library_version, ", ".join(sorted(campaign.versions))))
    if run.platform and not numeric_platform.is_description(run.platform):
        found.append("its numeric platform %r is not one a run records" % run.platform[:200])
    return [(None, text) for text in found]


def _check_plan(run, definition, campaign):
    if run.key not in campaign.planned:
        return []  # a run of an earlier campaign text, kept: its key vouches for its definition
    found = []
    if campaign.planned_definition(run.key) != definition:
        found.append("its definition is not the plan's for its key")
    if campaign.campaign is not None:
        if (definition.campaign_seed != campaign.campaign.seed
                or definition.budget_units != campaign.campaign.budget_units):
            found.append("its campaign seed %r and budget %r are not the campaign's, %s and %s"
                         % (definition.campaign_seed, definition.budget_units, campaign.campaign.seed,
                            campaign.campaign.budget_units))
        if campaign.problems.get(definition.problem.get("name")) != definition.problem:
            found.append("its problem is not one of the campaign's")
        if campaign.solvers.get(definition.solver.get("name"), (None,))[0] != definition.solver:
            found.append("its solver is not one of the campaign's")
    return found


def _check_outcome(run):
    """An outcome a run can have: failed runs stop with an error and say why,
    done runs say nothing; a done run stops on its budget exactly when it
    made its whole budget, and no run makes more."""
    found = []
    if run.status == "failed" and (run.stop_reason != "error" or not run.message):
        found.append("it is stored as failed, but stopped with %r and says %r" % (run.stop_reason, run.message))
    if run.status == "done" and (run.stop_reason == "error" or run.message is not None):
        found.append("it is stored as done, but stopped with %r and says %r" % (run.stop_reason, run.message))
    budget = run.budget_evaluations
    if run.status == "done" and (run.stop_reason == "budget") != (run.evaluations == budget):
        found.append("it made %d of its %d evaluations, but its stop reason is %r"
                     % (run.evaluations, budget, run.stop_reason))
    if run.evaluations > budget:
        found.append("it made %d evaluations, more than its budget of %d" % (run.evaluations, budget))
    return found


# ------------------------------------------------------ the library, programs

def check_library(run, known_models):
    """The library's value at each stored improving point against the
    stored value (the trace's, bit for bit)."""
    usable = _usable_points(run)
    if not usable:
        return [], 0
    if run.model not in known_models:
        return [(None, "model %s is not in this library (objeval %s)" % (run.model, objeval.version()))], 0
    points = np.frombuffer(b"".join(p for _, p in usable), dtype="<f4").reshape(len(usable), run.n)
    given = objeval.evaluate_batch(run.model, points)
    stored = run.values[[e for e, _ in usable]]
    # Compared as bit patterns, all at once: the sign of zero and NaNs count.
    differ = np.flatnonzero(bits(given) != bits(stored))
    found = [(usable[i][0], "the library gives %s at the stored point, the store holds %s"
              % (_shown(float(given[i])), _shown(float(stored[i])))) for i in differ.tolist()]
    return found, len(usable)


def check_programs(sample, folder):
    """Each (run, evaluation, point) through the model's program: the value
    text it writes against the text of the stored value."""
    mismatches = []
    with tempfile.TemporaryDirectory(prefix="objeval-verify-") as scratch:
        for run, evaluation, point in sample:
            stored = float(run.values[evaluation])
            wanted = objeval.format_value(stored)
            program = os.path.join(folder, run.model)
            try:
                text, messages = program_text(program, scratch, np.frombuffer(point, dtype="<f4"))
            except subprocess.TimeoutExpired:
                text, messages = None, "no answer within %d s" % PROGRAM_TIMEOUT
            if text != wanted:
                got = "wrote %r" % text if text is not None else "wrote no value (%s)" % (messages or "no message")
                mismatches.append("%s, evaluation %d: the program %s %s; the stored value %s reads %r"
                                  % (run.described, evaluation, program, got, _shown(stored), wanted))
    return mismatches


# ------------------------------------------------------------------ a store

def load_runs(path):
    """The stored runs, with their improvements, and the store's Campaign."""
    runs, meta, planned = runs_and_plan(path, VERIFY_COLUMNS)
    return runs, read_campaign(planned, meta)


def verify(path, bin_option=None, program_points=50, seed=None):
    """Checks the store; returns (mismatches as text lines, Summary).
    Raises StoreError or ProgramsNotFound when it cannot check."""
    runs, campaign = load_runs(path)
    known_models = objeval.models()
    mismatches, library_points = [], 0
    for run in runs:
        found = check_identity(run, campaign) + check_records(run)
        library_found, checked = check_library(run, known_models)
        library_points += checked
        for evaluation, text in found + library_found:
            where = "" if evaluation is None else ", evaluation %d" % evaluation
            mismatches.append("%s%s: %s" % (run.described, where, text))

    candidates = [(run, e, p) for run in runs if run.model in known_models for e, p in _usable_points(run)]
    sample = random.Random(seed).sample(candidates, min(program_points, len(candidates)))
    if sample:
        mismatches += check_programs(sample, find_programs(bin_option, {run.model for run, _, _ in sample}))
    summary = Summary(time=timestamp(), library_version=objeval.version(), runs=len(runs),
                      evaluations=sum(run.evaluations for run in runs), library_points=library_points,
                      program_points=len(sample), seed=seed, mismatches=len(mismatches),
                      first_mismatches=mismatches[:20],
                      platforms=sorted({numeric_platform.summary(run.platform) for run in runs}))
    return mismatches, summary
