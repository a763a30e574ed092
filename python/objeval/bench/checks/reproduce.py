"""Rerun a published study's runs from its campaign file and require the
published runs.

A published result (see published.py) keeps each run's digest, outcome and
improvement trace, not its evaluations. Every run is a function of its
definition, and the campaign file gives every definition (its plan: keys,
seeds, boxes, starts, solvers): so anyone with the campaign file can run
any part of the study again and must get each run's published digest,
evaluations, status and stop reason, and its improvement trace.

The published result is data: nothing named inside it runs. The runs are
the campaign file's, on the workbench's own solvers; the runs of command
solvers run the command the campaign file names, and only for the solvers
the user names (as replay does).
"""

import os
from dataclasses import dataclass, field

import numpy as np

from ..base.errors import BenchError
from ..base.text import count, shown
from ..campaigns.campaign import changes
from ..runs import solvers
from ..runs.objective import LostRun
from ..study.published import SUFFIX


class ReproduceError(BenchError):
    """A published result that cannot be reproduced from this campaign."""


def published_path(campaign_path, named=None):
    """The published result to reproduce: the one named, else the one
    beside the campaign file (NAME.toml: NAME.published.jsonl.xz)."""
    if named:
        return named
    path = os.path.splitext(campaign_path)[0] + SUFFIX
    if not os.path.exists(path):
        raise ReproduceError("no published result beside %s (looked for %s); name one with --published FILE"
                             % (campaign_path, path))
    return path


def check_campaign(published, campaign):
    """ReproduceError unless the published result was made from this
    campaign (the same file as parsed, the same problems and solvers as
    resolved)."""
    header = published.campaign
    found = changes(header.get("settings") or {"file": None, "problems": None, "solvers": None},
                    campaign.settings())
    if found:
        raise ReproduceError("%s was not made from %s; they differ in:" % (published.path, campaign.path),
                             lines=[line.replace("the store", "the published result") for line in found])


def check_keys(published):
    """ReproduceError where the published result holds a key more than once
    (one run published twice, under the same or another label)."""
    seen, repeated = set(), []
    for run in published.runs:
        if run.key in seen and run.key not in repeated:
            repeated.append(run.key)
        seen.add(run.key)
    if repeated:
        raise ReproduceError("%s publishes %s more than once: a run is published once, under its key"
                             % (published.path, count(len(repeated), "run")),
                             lines=["run %s" % shown(key) for key in repeated[:MOST_NAMED]]
                             + (["..."] if len(repeated) > MOST_NAMED else []))


# The most runs a reproduction names one by one among the planned runs a
# published result leaves out (their count is always said).
MOST_NAMED = 20


@dataclass
class Plan:
    """What a reproduction does with the chosen published runs: the
    definitions to run (by key), the runs the campaign does not plan (each a
    difference), the runs whose labels are not the plan's (with how), the
    runs of command solvers left out, and the commands run by solver; of
    the campaign's planned runs the file does not publish, those it says
    were not stored and those it leaves out unsaid (each a difference),
    counted, the first MOST_NAMED named."""
    definitions: dict = field(default_factory=dict)
    unplanned: list = field(default_factory=list)
    mislabelled: list = field(default_factory=list)
    left_out: list = field(default_factory=list)
    commands: dict = field(default_factory=dict)
    not_stored: list = field(default_factory=list)
    not_stored_count: int = 0
    missing: list = field(default_factory=list)
    missing_count: int = 0


def command_solvers(campaign):
    """{name: command} of the campaign's command solvers."""
    return {solver["name"]: solvers.user_code(solver) for solver in campaign.solvers if _runs_whole(solver)}


def _runs_whole(solver):
    return solvers.runs_user_code(solver)


def plan(chosen, campaign, named_commands, published):
    """The Plan for the chosen published runs, from the campaign's own plan,
    which is walked whole: every published label is compared with the
    plan's, and every planned run the file does not publish is found."""
    wanted = {run.key for run in chosen}
    published_keys = {run.key for run in published.runs}
    said_not_stored = {str(row[0]) for row in published.header.get("not_stored") or ()
                       if isinstance(row, list) and row}
    planned_runs = {}
    planned = Plan()
    for run in campaign.iter_runs():
        if run.key in wanted:
            planned_runs[run.key] = run
        elif run.key not in published_keys:
            if run.key in said_not_stored:
                planned.not_stored_count += 1
                if len(planned.not_stored) < MOST_NAMED:
                    planned.not_stored.append(run)
            else:
                planned.missing_count += 1
                if len(planned.missing) < MOST_NAMED:
                    planned.missing.append(run)
    for run in chosen:
        planned_run = planned_runs.get(run.key)
        if planned_run is None:
            planned.unplanned.append(run)
            continue
        wrong = _label_differences(run, planned_run, published)
        if wrong:
            planned.mislabelled.append((run, wrong))
            continue
        definition = planned_run.definition
        if _runs_whole(definition.solver) and definition.solver["name"] not in named_commands:
            planned.left_out.append(run)
        else:
            if _runs_whole(definition.solver):
                planned.commands[definition.solver["name"]] = solvers.user_code(definition.solver)
            planned.definitions[run.key] = definition
    return planned


def _label_differences(run, planned_run, published):
    """How the published labels of a run differ from what the campaign plans
    under its key, as text; None where they agree. A label that lies (a run
    shown under another solver, problem or repetition, a budget claimed
    larger) would make its digest stand for another run than the one named."""
    labels = (("problem", run.problem, planned_run.problem), ("solver", run.solver, planned_run.solver),
              ("repetition", run.repetition, planned_run.repetition),
              ("model", published.models.get(run.key), planned_run.model),
              ("seed", published.seeds.get(run.key), planned_run.seed),
              ("budget", run.budget_evaluations, planned_run.budget_evaluations))
    found = ["%s %s published, %s planned" % (name, shown(str(theirs)), shown(str(ours)))
             for name, theirs, ours in labels if theirs != ours]
    return "its labels are not the plan's for its key: %s" % "; ".join(found) if found else None


def _improvement_trace(result):
    at = np.array([evaluation for evaluation, _, _ in result.improvements], dtype=np.int64)
    values = np.array([value for _, value, _ in result.improvements], dtype=np.float64)
    return at, values


def _same_values(first, second):
    """Whether two arrays of values hold the same numbers, NaN where NaN."""
    return first.shape == second.shape and bool(np.all((first == second) | (np.isnan(first) & np.isnan(second))))


def difference(published, result):
    """How the rerun (a RunResult, or a LostRun) differs from the published
    run, as text; None when it gives the published digest, evaluations,
    outcome and improvement trace."""
    if isinstance(result, LostRun):
        return "not rerun: %s" % result.message
    found = []
    if result.digest != published.digest:
        found.append("the rerun's digest is %s, the published %s" % (result.digest, published.digest))
    outcome = (result.status, result.stop_reason, result.evaluations)
    if outcome != (published.status, published.stop_reason, published.evaluations):
        found.append("published %s (%s, %s evaluations), rerun %s (%s, %s evaluations)%s" % (
            published.status, published.stop_reason, published.evaluations, result.status, result.stop_reason,
            result.evaluations, ": %s" % result.message if result.message else ""))
    at, values = _improvement_trace(result)
    if not (np.array_equal(at, published.improved_at) and _same_values(values, published.improved_values)):
        first = _first_difference(published, at, values)
        found.append("the best value so far first differs after evaluation %d" % first if first is not None else
                     "the improvement traces differ")
        if result.digest == published.digest:
            found.append("the rerun gives the published digest: the published improvement trace is not that "
                         "run's")
    return "; ".join(found) or None


def _first_difference(published, at, values):
    """The first count of evaluations after which the two runs' best values
    so far differ (1-based), or None."""
    counts = np.union1d(at, published.improved_at) + 1
    if not len(counts):
        return None
    ours = np.searchsorted(at, counts - 1, side="right") - 1
    mine = np.where(ours >= 0, values[np.maximum(ours, 0)] if len(values) else np.nan, np.nan)
    theirs = published.best_after(counts)
    same = (mine == theirs) | (np.isnan(mine) & np.isnan(theirs))
    differ = np.flatnonzero(~same)
    return int(counts[differ[0]]) if len(differ) else None


def describe(plan_, total, path, sample, seed):
    """What a reproduction covers, for people: (the runs rerun, of what;
    the runs left out, or "")."""
    what = "%d of %s of %s" % (len(plan_.definitions) + len(plan_.unplanned), count(total, "published run"),
                               shown(path))
    if sample is not None and sample < 1:
        what += " (sample %g, seed %d)" % (sample, seed)
    left_out = ""
    if plan_.left_out:
        left_out = "; %s of command solvers left out (reproduce them with --commands %s)" % (
            count(len(plan_.left_out), "run"), shown(",".join(sorted({run.solver for run in plan_.left_out}))))
    return what, left_out
