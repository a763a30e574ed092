"""Reference studies drawn beside a store (report DB --reference ...).

A reference is another store or a published result: "baseline" names the
newest edition of the project's reference study, and "baseline-1",
"baseline-2" each edition (reference/baseline-K.published.jsonl.xz in the
repository, beside its campaign reference/baseline-K.toml; an installed
package carries them in objeval/bench/reference/). Its solvers join
the report under their own names, each marked with the reference's label
("baseline: bobyqa"), on the same problems:

- a reference problem is one of the store's where both resolved it alike
  (model, box and start rule, whatever each called it:
  results.problem_identity);
- of such a problem, the reference's runs are paired with the store's
  instances where they start alike (the same instance fingerprint). With a
  random start this needs the same campaign seed and problem name, which
  draw the starts; where none of the reference's starts is one of the
  store's (another seed), its runs are other instances of the same
  distribution: drawn all, compared as distributions (runtime
  distributions, data profiles, expected running times, tests) and left
  out of what pairs instances (the performance profiles and the instances
  solved), with a note that names the cause and how to share instances;
- the reference's problems the store does not have are left out, and so are
  its runs on other instances of a paired problem, with a note; a
  reference that shares no problem with the store is refused, naming for
  each model both have what differs.

Aggregates (the profiles and runtime distributions) then cover the problems
the store and every reference share, so that each curve stands on the same
problems; what pairs instances covers the paired problems only
(Results.unpaired holds the others).
"""

import os
from dataclasses import dataclass, field, replace

from ...base.errors import BenchError
from ...base.text import count, shown
from ...store.results import problem_identity
from ..published import SUFFIX, load_results

# The project's reference study, edition by edition (oldest first): each
# edition's files are NAME.toml and NAME.published.jsonl.xz, and an edition
# once published stays as it was, so that a store compared with it can
# still be. "baseline" names the newest edition at hand.
EDITIONS = ("baseline-1", "baseline-2")
BASELINE = "baseline"


class ReferenceError(BenchError):
    """A reference that cannot be drawn beside the store."""


def edition_path(edition):
    """Where an edition's published result is: in the installed package
    (pip and cmake --install put the reference study in
    objeval/bench/reference/), else in the repository's reference/ folder
    (a checkout's). Where neither has it, the repository's path, named in
    the refusal."""
    bench = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    installed = os.path.join(bench, "reference", edition + SUFFIX)
    if os.path.exists(installed):
        return installed
    return os.path.normpath(os.path.join(bench, "..", "..", "..", "reference", edition + SUFFIX))


def baseline_path(name=BASELINE):
    """The published result that name ("baseline" or an edition's name)
    stands for: "baseline" the newest edition at hand (the newest's path
    where none is)."""
    if name != BASELINE:
        return edition_path(name)
    paths = [edition_path(edition) for edition in reversed(EDITIONS)]
    return next((path for path in paths if os.path.exists(path)), paths[0])


def resolve(name):
    """(label, path) of a --reference argument: "baseline" (the newest
    edition of the project's reference study), an edition's name
    ("baseline-1"), or a store or published result's path (labelled by its
    file name without .db or .published.jsonl.xz)."""
    if name == BASELINE or name in EDITIONS:
        path = baseline_path(name)
        if not os.path.exists(path):
            raise ReferenceError("the %s reference study is not here: no %s (it comes with the repository's "
                                 "reference/ folder; or name a store or published result)" % (name, path))
        return name, path
    base = os.path.basename(name)
    for suffix in (SUFFIX, ".db"):
        if base.endswith(suffix) and len(base) > len(suffix):
            return base[:-len(suffix)], name
    return base, name


@dataclass
class Reference:
    """A reference as drawn: its label, path and kind, its campaign's name,
    the store's problems it shares ({store problem: its problem}), the runs
    drawn, and what was left out, for people."""
    label: str
    path: str
    kind: str
    campaign: str
    shared: dict = field(default_factory=dict)
    runs: int = 0
    notes: list = field(default_factory=list)
    budget: str = "?"          # its campaign's budget, in units of N + 1
    unpaired: set = field(default_factory=set)  # store problems drawn from other instances of their distribution


def shown_name(label, solver):
    """A reference solver's name in the report."""
    return "%s: %s" % (label, solver)


def add_references(results, names, solvers=None):
    """The store's Results with the references named drawn in (see the
    module's text); ReferenceError for a reference that shares no problem
    with the store, or where solvers (the names of the reference solvers to
    draw; None: all) names none of a reference's. The store's own runs and
    solvers come first."""
    taken = set(results.solver_names)
    labels = set()
    aggregated = [problem.name for problem in results.problems]
    for name in names:
        label, path = resolve(name)
        unique, k = label, 2
        while unique in labels:
            unique, k = "%s (%d)" % (label, k), k + 1
        labels.add(unique)
        other = load_results(path)
        if solvers is not None:
            chosen = [solver for solver in other.solvers if solver["name"] in set(solvers)]
            if not chosen:
                raise ReferenceError("%s has none of the solvers asked for (%s); its solvers: %s" % (
                    path, ", ".join(map(shown, solvers)), ", ".join(shown(s["name"]) for s in other.solvers)))
            keep = {solver["name"] for solver in chosen}
            other.solvers = chosen
            other.runs = [run for run in other.runs if run.solver in keep]
            other.plan = {entry for entry in other.plan if entry[1] in keep}
        reference = _draw(results, other, unique, path, taken)
        results.references.append(reference)
        results.unpaired |= reference.unpaired
        aggregated = [problem for problem in aggregated if problem in reference.shared]
    results.aggregated = aggregated
    return results


def _draw(results, other, label, path, taken):
    """Adds one reference's solvers, runs and plan to results; returns its
    Reference."""
    reference = Reference(label, path, other.kind, other.meta.get("campaign_name", "?"),
                          budget=str(other.meta.get("budget", "?")))
    starts = _starts(results)
    theirs_by_identity = {}
    for problem in other.problems:
        theirs_by_identity.setdefault(problem_identity(problem.settings), []).append(problem.name)
    matched_theirs = set()
    theirs_starts = _starts(other)
    for problem in results.problems:
        ours = starts.get(problem.name, set())
        candidates = [c for c in theirs_by_identity.get(problem_identity(problem.settings), [])
                      if c not in matched_theirs]
        paired = next((c for c in candidates if theirs_starts.get(c, set()) & ours), None)
        if paired is not None:
            reference.shared[problem.name] = paired
            matched_theirs.add(paired)
        elif candidates and problem.start == "random":
            # The same model, box and start rule from other random starts:
            # other instances of the same distribution, compared as such.
            reference.shared[problem.name] = candidates[0]
            reference.unpaired.add(problem.name)
            matched_theirs.add(candidates[0])
    if reference.unpaired:
        reference.notes.append(
            "%s: its runs start from other random starts than the store's (%s), other instances of the same "
            "distribution (the same model, box and start rule): compared as distributions (runtime distributions, "
            "data profiles, expected running times, tests), not instance by instance (left out of the performance "
            "profiles and the instances solved); %s" % (
                ", ".join(map(shown, sorted(reference.unpaired))), _start_cause(results, other),
                _same_instances_advice(results, other)))
    if not reference.shared:
        raise ReferenceError("%s shares no problem with the store: %s" % (path, _no_problem_cause(results, other)))
    others = [problem.name for problem in other.problems if problem.name not in matched_theirs]
    if others:
        reference.notes.append("problems the store does not have, left out: %s" % ", ".join(map(shown, others)))
    ours_of = {theirs: ours for ours, theirs in reference.shared.items()}
    names = {}
    for solver in other.solvers:
        name = shown_name(label, solver["name"])
        while name in taken:
            name += " (reference)"
        taken.add(name)
        names[solver["name"]] = name
    # A run is drawn only under its solver's name as the reference's: a run
    # of a solver the reference's campaign does not name (a file made by
    # hand) is never counted as a solver of the store's of that name.
    drawn_solvers, left, unnamed = set(), 0, 0
    for run in other.runs:
        problem = ours_of.get(run.problem)
        if problem is None:
            continue
        if run.solver not in names:
            unnamed += 1
            continue
        if run.instance not in starts[problem] and problem not in reference.unpaired:
            left += 1
            continue
        results.runs.append(replace(run, problem=problem, solver=names[run.solver], reference=label))
        drawn_solvers.add(run.solver)
        reference.runs += 1
    for problem, solver, repetition in other.plan:
        ours = ours_of.get(problem)
        if ours is not None and solver in names and (other.fingerprints.get((problem, repetition)) in starts[ours]
                                                     or ours in reference.unpaired):
            results.plan.add((ours, names[solver], repetition))
            drawn_solvers.add(solver)
    if unnamed:
        reference.notes.append("%s of solvers its campaign does not name, left out" % count(unnamed, "run"))
    if left:
        reference.notes.append("%s on other instances (starts) of shared problems, left out" % count(left, "run"))
    for solver in other.solvers:
        if solver["name"] in drawn_solvers:
            results.solvers.append(dict(solver, name=names[solver["name"]], reference=label))
    return reference


def _start_cause(results, other):
    """Why a reference's random starts are not the store's."""
    ours, theirs = results.meta.get("seed"), other.meta.get("seed")
    if str(ours) != str(theirs):
        return "the store's campaign seed is %s, the reference's %s: random starts are drawn from the campaign " \
               "seed, the problem and its name" % (ours, theirs)
    return "the campaign seeds agree, so the problems' names differ: random starts are drawn from the campaign " \
           "seed, the problem and its name"


def _same_instances_advice(results, other):
    return ("to run on the reference's instances, give the campaign the reference's seed (seed = %s) and its "
            "problems the reference's names" % other.meta.get("seed", "?"))


def _no_problem_cause(results, other):
    """Why no problem of a reference is one of the store's: per model both
    have, what differs (the box, the start rule, the start point)."""
    theirs = {}
    for problem in other.problems:
        theirs.setdefault(problem.model, []).append(problem)
    causes = []
    for problem in results.problems:
        for candidate in theirs.get(problem.model, []):
            differs = [what for what, key in (("box", "lower"), ("box", "upper"), ("start rule", "start"),
                                              ("start point", "start_point"))
                       if problem.settings.get(key) != candidate.settings.get(key)]
            differs = sorted(set(differs), key=differs.index) or ["its definition"]
            causes.append("%s differs from the reference's %s in its %s" % (
                shown(problem.name), shown(candidate.name), " and ".join(differs)))
    if not causes:
        return ("it has none of the store's models (its problems: %s)"
                % (", ".join(shown(problem.name) for problem in other.problems) or "none"))
    return "; ".join(causes) + (" (a reference is drawn only on problems with the same model, box and start rule)")


def _starts(results):
    """{problem: the fingerprints of its planned instances}."""
    found = {}
    for (name, _), fingerprint in results.fingerprints.items():
        found.setdefault(name, set()).add(fingerprint)
    return found
