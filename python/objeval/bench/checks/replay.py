"""Rerun stored runs and require the same runs.

A run is a function of its stored definition (problem, solver, seed,
budget), so running it again must give the same evaluations and the same
outcome (status, stop reason, count). Where it does not, replay says where
the two first differ: a value exactly (the store keeps every value), a
point to its block of evaluations between two checkpoints of the digest,
narrowed by the points of improvements (see digest.first_difference).
Nothing is written.

A store is data: its definitions are checked against their keys before
anything runs, and a command solver's runs (which would run the command the
store names) are replayed only for the solvers the user names.
"""

import random
import sys
from dataclasses import dataclass, field

import numpy as np

from ..base import digest as digests
from ..base.floats import float_text
from ..base.identity import run_key
from ..base.text import count, shown
from ..runs import numeric_platform, solvers, workers
from ..runs.definition import DefinitionError, RunDefinition
from ..runs.objective import LostRun
from ..runs.progress import Progress
from ..store.readers import runs_with_improvements

REPLAY_COLUMNS = ("problem", "solver", "repetition", "definition", "status", "stop_reason", "message",
                  "evaluations", "digest", "trace", "checkpoints", "solver_version", "library_version", "platform")


def load_runs(path):
    """The stored runs to replay, in the store's order (the plan's, then runs
    of an earlier campaign text by key), with their improvements (whose
    points say where a replay differs)."""
    return runs_with_improvements(path, REPLAY_COLUMNS, plan_first=True)


def select(runs, share, seed):
    """The runs to replay: all, or round(share x count) of them (at least
    one) picked by the seed, in the store's order."""
    if share is None or share >= 1:
        return runs
    count = max(1, round(share * len(runs))) if runs else 0
    chosen = set(random.Random(seed).sample(range(len(runs)), count))
    return [run for i, run in enumerate(runs) if i in chosen]


# ------------------------------------------------------------------- a plan

@dataclass
class Plan:
    """What a replay does with the chosen runs: the definitions to run (by
    key), the runs it will not run with why (a broken definition is a
    divergence; a command solver not named is only left out), and the
    commands it will run, by solver."""
    definitions: dict = field(default_factory=dict)
    broken: list = field(default_factory=list)       # (StoredRun, why)
    left_out: list = field(default_factory=list)     # StoredRun of command solvers not named
    commands: dict = field(default_factory=dict)     # solver name -> command text


def command_solvers(runs):
    """{solver name: command text} of the runs' command solvers (as their
    definitions say), for the runs whose definitions can be read."""
    found = {}
    for run in runs:
        definition = readable_definition(run)[0]
        if definition is not None and _runs_whole(definition):
            found.setdefault(definition.solver.get("name"), solvers.user_code(definition.solver))
    return found


def _runs_whole(definition):
    return solvers.runs_user_code(definition.solver)


def readable_definition(run):
    """(the run's definition, None), or (None, why it cannot be used): not
    JSON, not a run's definition, or not the definition its key was made
    from (changed since it was stored)."""
    try:
        definition = RunDefinition.from_json(run.definition)
    except DefinitionError as error:
        return None, "the stored definition cannot be read (%s); not replayed (verify shows more)" % error
    key = run_key(definition.identity())
    if key != run.key or definition.key != run.key:
        return None, "the stored definition is not the one the run's key %s was made from; not replayed " \
                     "(verify shows more)" % run.key
    return definition, None


def plan(runs, named_commands):
    """The Plan for these runs, running the commands of the solvers named."""
    planned = Plan()
    for run in runs:
        definition, why = readable_definition(run)
        if definition is None:
            planned.broken.append((run, why))
        elif _runs_whole(definition) and definition.solver.get("name") not in named_commands:
            planned.left_out.append(run)
        else:
            if _runs_whole(definition):
                planned.commands[definition.solver["name"]] = solvers.user_code(definition.solver)
            planned.definitions[run.key] = definition
    return planned


# -------------------------------------------------------------- divergences

def _value(trace, evaluation):
    return float_text(np.frombuffer(trace, dtype="<f4")[evaluation])


def divergence(stored, result):
    """How the replay (a RunResult, or a LostRun) differs from the stored
    run, as text; None when it gives the stored digest, evaluations and
    outcome."""
    if isinstance(result, LostRun):
        return "not replayed: %s" % result.message
    same_digest = result.digest == stored.digest
    same_outcome = (result.status, result.stop_reason, result.evaluations) == \
        (stored.status, stored.stop_reason, stored.evaluations)
    same_records = (result.trace, result.checkpoints) == (stored.trace, stored.checkpoints)
    if same_digest and same_outcome and same_records:
        return None
    if same_digest and same_records:
        text = "the replay makes the stored evaluations, but not the stored outcome"
    else:
        text = _first_difference(stored, result)
        if same_digest:
            text += "; the replay gives the stored digest: the stored evaluations are not the ones it was made " \
                    "from (verify shows more)"
    if not same_outcome or (stored.status, stored.message) != (result.status, result.message):
        text += "; stored %s, replayed %s" % (_outcome(stored.status, stored.stop_reason, stored.evaluations,
                                                        stored.message),
                                               _outcome(result.status, result.stop_reason, result.evaluations,
                                                        result.message))
    if (stored.solver_version, stored.library_version) != (result.solver_version, result.library_version):
        text += "; stored with %s and objeval %s, replayed with %s and objeval %s" % (
            stored.solver_version, stored.library_version, result.solver_version, result.library_version)
    return text


def _first_difference(stored, result):
    if len(stored.trace) % 4 or digests.checkpoint_fault(stored.evaluations, stored.digest, stored.checkpoints):
        return "the stored run's trace and checkpoints do not hold its evaluations (verify shows more)"
    found = digests.first_difference((stored.trace, stored.checkpoints, stored.improvements),
                                     (result.trace, result.checkpoints, result.improvements))
    if found is None:
        return "the replay makes the stored values and checkpoints, but the stored digest is not theirs " \
               "(verify shows more)"
    first, last = found.first, found.last
    if found.what == "length":
        text = "the replay ends after %d evaluations, the stored run after %d; " % (result.evaluations,
                                                                                 stored.evaluations)
        if first == last:
            return text + "the first %d agree" % last
        return text + "the values of the first %d agree, and the points of the first %d (a point is compared " \
                      "at the digest's checkpoints, every %d evaluations)" % (last, first, digests.CHECKPOINT_EVERY)
    if found.what == "point":
        if first == last:
            return "diverges at evaluation %d: another point (the %d before agree)" % (first, first)
        return "diverges at an evaluation from %d to %d: another point, the values agreeing there (the %d " \
               "before agree)" % (first, last, first)
    values = "the value %s stored, %s replayed" % (_value(stored.trace, last), _value(result.trace, last))
    if found.what == "point and value":
        return "diverges at evaluation %d: another point, %s (the %d before agree)" % (last, values, last)
    if first == last:
        return "diverges at evaluation %d: %s (the %d before agree)" % (last, values, last)
    return "diverges at evaluation %d at the latest: %s; a point from evaluation %d on may differ first (the " \
           "%d before agree)" % (last, values, first, first)


def _outcome(status, stop_reason, evaluations, message):
    text = "%s (%s, %s evaluations)" % (status, stop_reason, evaluations)
    return "%s: %s" % (text, message) if message else text


def other_platform(run, result):
    """How the numeric platform of a rerun (a RunResult) differs from the
    one the run recorded, as text; None where it is the same, or where the
    run recorded none (a different run is then a difference as ever)."""
    stored = numeric_platform.parse(run.platform)
    if not stored or isinstance(result, LostRun):
        return None
    found = numeric_platform.differences(stored, numeric_platform.parse(result.platform))
    return "; ".join(found) if found else None


@dataclass
class Reruns:
    """What rerunning found: (run, text) of the runs that differ on the
    platform they recorded, and of those that differ and ran here on
    another platform (text: what differs), whose digests cannot be compared."""
    differing: list = field(default_factory=list)
    other_platform: list = field(default_factory=list)

    @property
    def other_platform_text(self):
        """What the summary line adds for the runs on another platform."""
        if not self.other_platform:
            return ""
        return "; %s on another platform, not compared" % count(len(self.other_platform), "run")


def rerun(chosen, definitions, jobs, compare):
    """Runs the definitions ({key: definition}) on worker processes, with
    progress on standard error; the Reruns of the chosen runs whose rerun
    compare(run, result) finds different (text, or None)."""
    by_key = {run.key: run for run in chosen}
    progress = Progress(sys.stderr, "bar" if sys.stderr.isatty() else "quiet", len(definitions), 0)
    found = Reruns()
    try:
        for _, result in workers.run_locally(list(definitions.values()), jobs, lambda definition: None):
            run = by_key[result.key]
            if isinstance(result, LostRun):
                progress.run_lost(run.label, result)
            else:
                progress.run_ended(run.label, result)
            text = compare(run, result)
            if text:
                platform = other_platform(run, result)
                if platform:
                    found.other_platform.append((run, platform))
                else:
                    found.differing.append((run, text))
    finally:
        progress.close()
    return found


OTHER_PLATFORM_NOTE = "differs, and ran here on another numeric platform than it recorded (%s): the two cannot " \
                      "be compared digest for digest"


def say_other_platform(stream, runs, order):
    """The runs that differ and ran here on another platform, one line each."""
    for run, text in sorted(runs, key=lambda item: order[item[0].key]):
        stream.write("another platform: %s\n" % shown("%s %s" % (run.described, OTHER_PLATFORM_NOTE % text)))
