"""Campaign files: read, checked in full, resolved into the runs they ask for.

A campaign is checked completely before anything is written: every problem
against its model's record, every solver against what its library offers.
Problems found are gathered and reported together, each with the file's line
and the key it is about.

A run is one (problem, solver, repetition). Its key is a hash of everything
that decides what the run does (the resolved problem and solver, the budget,
the repetition and the campaign seed), so a stored run under a key is always
the run that key asks for; its seed is a hash of the campaign seed and that
key. Neither depends on the order in which runs are listed or executed, nor
on which other runs the campaign holds, so any way of spreading the runs out
gives the same runs, and a run stays in its shard when the campaign grows.
"""

import functools
import hashlib
import json
import os
import tomllib
from dataclasses import dataclass, field

from ..base.errors import CampaignError
from ..base.identity import canonical_json, run_seed
from ..runs import solvers
from ..runs.definition import RunDefinition
from .faults import Faults, describe, is_int
from .problems import random_start, resolve_problem

CAMPAIGN_KEYS = {"name", "seed", "budget", "repetitions"}
# The [[solver]] keys that leave the solver off problems, not part of what
# its runs do: the largest N it runs on, and the reason the reports give.
LEAVE_OUT_KEYS = ("max_n", "reason")
LEAVE_OUT_REASON = "cost"
# The campaign file's format: what its keys mean and which runs (keys, seeds,
# definitions) they give. A later format accepts every file of an earlier
# one and gives it the same runs (CHANGELOG.md says how formats stay so).
CAMPAIGN_FORMAT = 1
# The most evaluations one run may make. The store's largest value of a run
# is its trace (4 bytes an evaluation; SQLite keeps values of at most 10^9
# bytes), which would allow 2.5 x 10^8; what binds is the worker: it holds
# every point's hash beside the value (20 bytes an evaluation, set aside
# when the run starts), joins them once more for the digest and sends the
# hashes with the result: some 3 GB at its peak at this limit.
MAX_EVALUATIONS = 50_000_000
# The most runs a campaign may plan: its plan is written into the store (some
# 100 bytes a run) and walked whole by run, replay and reproduce; ten million
# runs is a store of about a gigabyte before a run is made.
MAX_RUNS = 10_000_000


@dataclass
class Run:
    key: str
    position: int          # place in the campaign's own order: problem, solver, repetition
    problem: str
    model: str
    solver: str
    repetition: int
    seed: int
    budget_evaluations: int
    campaign: "Campaign" = field(repr=False, compare=False, default=None)

    @property
    def label(self):
        """The run as people name it: "solver on problem #repetition"."""
        return run_label(self.solver, self.problem, self.repetition)

    @property
    def definition(self):
        """Everything a worker needs to carry the run out (made when asked:
        a plan of a million runs holds none)."""
        return self.campaign.definition(self.problem, self.solver, self.repetition, self.key, self.seed)


def run_label(solver, problem, repetition):
    return "%s on %s #%d" % (solver, problem, repetition)


@dataclass
class Campaign:
    path: str
    text: str
    document: dict         # the file as parsed
    name: str
    seed: int
    budget_units: int      # in units of N + 1 evaluations
    repetitions: int
    problems: list         # resolved problems, as stored
    solvers: list          # resolved solvers, as stored

    def settings(self):
        """What the store keeps to recognise this campaign: the file as parsed
        and everything resolved from outside it (the models' records)."""
        return {"file": self.document, "problems": self.problems, "solvers": self.solvers}

    def iter_runs(self, shard=None):
        """Every run of the campaign (or of one shard), in the campaign's
        order, made one at a time: a campaign of a million runs is never
        held whole."""
        runs = plan(self)
        return runs if shard is None else (run for run in runs if shard.holds(run.key))

    @functools.cached_property
    def runs(self):
        """Every run of the campaign, as a list (for a campaign of a size
        that fits: the command itself goes through iter_runs)."""
        return list(self.iter_runs())

    @property
    def run_count(self):
        cells = len(self.problems) * len(self.solvers) - len(self.left_out)
        return cells * self.repetitions

    @functools.cached_property
    def left_out(self):
        """{(problem, solver): reason} for the cells the plan leaves out
        (see left_out_cells)."""
        return left_out_cells(self.document, self.problems)

    @functools.cached_property
    def _by_name(self):
        return ({problem["name"]: problem for problem in self.problems},
                {solver["name"]: solver for solver in self.solvers})

    def problem(self, name):
        """The problem of that name, as resolved (KeyError if none)."""
        return self._by_name[0][name]

    def definition(self, problem_name, solver_name, repetition, key, seed):
        """The RunDefinition of one run of the plan: the resolved problem and
        solver, the budget, the repetition, the campaign seed, the run's key
        and seed, its budget in evaluations and its start point."""
        problems, solvers = self._by_name
        problem, solver = problems[problem_name], solvers[solver_name]
        source_path = None
        if "file" in solver and solver.get("library") == "python":
            # Where the run process finds a solver's own file: beside the
            # campaign file (not part of the run's identity, which holds the
            # file's name as written and the hash of its text).
            source_path = os.path.abspath(os.path.join(os.path.dirname(self.path), solver["file"]))
        return RunDefinition(problem=problem, solver=solver, budget_units=self.budget_units, repetition=repetition,
                             campaign_seed=self.seed, key=key, seed=seed,
                             budget_evaluations=self.budget_units * (problem["n"] + 1),
                             start_point=self.start_point(problem_name, repetition), source_path=source_path)

    def start_point(self, problem_name, repetition):
        """The problem's start point in a repetition: its own, or one drawn
        at random (the same for every solver of the repetition)."""
        problem = self.problem(problem_name)
        return problem.get("start_point") or self._random_start(problem_name, repetition)

    def _random_start(self, problem_name, repetition):
        # Drawn once for the solvers of a repetition, which are handed out
        # close together; the cache is bounded, whatever the campaign's size.
        starts = self.__dict__.setdefault("_starts", {})
        found = starts.get((problem_name, repetition))
        if found is None:
            if len(starts) >= 4096:
                starts.clear()
            found = starts[(problem_name, repetition)] = random_start(self.seed, self._by_name[0][problem_name],
                                                                      repetition)
        return found


# ----------------------------------------------------------------- loading

def load(path, text=None):
    """The campaign in the file at path (or in text), checked and resolved.
    Raises CampaignError listing every problem found."""
    if text is None:
        text = _read(path)
    try:
        document = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        raise CampaignError(["%s: not a valid TOML file: %s" % (path, error)]) from None
    faults = Faults(path, text)
    head = _head(document, faults, path)
    folder = os.path.dirname(path)
    resolved = {kind: _resolve_tables(document, kind, resolve, faults)
                for kind, resolve in (("problem", resolve_problem),
                                      ("solver", functools.partial(_resolve_solver, folder=folder)))}
    _check_budget(head["budget_units"], resolved["problem"], faults)
    _check_runs(head["repetitions"], resolved["problem"], resolved["solver"], faults)
    if faults.found:
        raise CampaignError(faults.found)
    return Campaign(path=path, text=text, document=document, problems=resolved["problem"],
                    solvers=resolved["solver"], **head)


def from_store(meta):
    """The campaign a store was made from, as its meta table keeps it (the
    file as parsed and the problems and solvers as resolved then); None
    where the store does not say."""
    try:
        settings = json.loads(meta["settings"])
        return Campaign(path=meta.get("campaign_path", ""), text=meta.get("campaign_text", ""),
                        document=settings["file"], name=meta.get("campaign_name", ""), seed=int(meta["seed"]),
                        budget_units=int(meta["budget"]), repetitions=int(meta["repetitions"]),
                        problems=settings["problems"], solvers=settings["solvers"])
    except (KeyError, TypeError, ValueError):
        return None


def _read(path):
    try:
        with open(path, "rb") as file:
            raw = file.read()
    except OSError as error:
        raise CampaignError(["%s: cannot read the campaign file: %s" % (path, error.strerror)]) from None
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as error:
        raise CampaignError(["%s: not UTF-8 text (byte %d)" % (path, error.start)]) from None


def _head(document, faults, path):
    """The [campaign] table's settings (name, seed, budget, repetitions),
    its faults added."""
    for key in sorted(set(document) - {"campaign", "problem", "solver"}):
        faults.add(key, 0, None, None, "unknown table or key (a campaign has [campaign], [[problem]] and [[solver]])")
    head = document.get("campaign")
    if not isinstance(head, dict):
        faults.add("campaign", 0, None, None, "the file needs a [campaign] table with budget = ...")
        head = {}
    fault = faults.place("campaign", 0, None)
    for key in sorted(set(head) - CAMPAIGN_KEYS):
        fault(key, "unknown key (the campaign takes %s)" % ", ".join(sorted(CAMPAIGN_KEYS)))
    name = head.get("name", os.path.splitext(os.path.basename(path))[0])
    if not isinstance(name, str):
        fault("name", "must be a text")
    seed = head.get("seed", 0)
    if not is_int(seed):
        fault("seed", "must be a whole number, not %s" % describe(seed))
    budget_units = head.get("budget")
    if budget_units is None:
        if isinstance(document.get("campaign"), dict):
            fault(None, "needs budget = K (evaluations per run, in units of N + 1)")
    elif not is_int(budget_units) or budget_units <= 0:
        fault("budget", "must be a whole number above 0 (evaluations per run in units of N + 1), not %s"
              % describe(budget_units))
    repetitions = head.get("repetitions", 1)
    if not is_int(repetitions) or repetitions <= 0:
        fault("repetitions", "must be a whole number above 0, not %s" % describe(repetitions))
    return {"name": name, "seed": seed, "budget_units": budget_units, "repetitions": repetitions}


def _check_budget(budget_units, problems, faults):
    """A budget whose runs a store and a worker can hold."""
    if not is_int(budget_units) or budget_units <= 0 or not problems:
        return
    widest = max(problems, key=lambda problem: problem["n"])
    if budget_units * (widest["n"] + 1) > MAX_EVALUATIONS:
        faults.add("campaign", 0, "budget", None,
                   "%d x (N + 1) evaluations is more than a run can hold (%s evaluations) for %s (N = %d): "
                   "the largest budget accepted here is %d" % (budget_units, "{:,}".format(MAX_EVALUATIONS),
                                                                   widest["name"], widest["n"],
                                                                   MAX_EVALUATIONS // (widest["n"] + 1)))


def _check_runs(repetitions, problems, solvers_, faults):
    """A plan a store can hold and a command can walk."""
    if not is_int(repetitions) or repetitions <= 0 or not problems or not solvers_:
        return
    runs = repetitions * len(problems) * len(solvers_)
    if runs > MAX_RUNS:
        faults.add("campaign", 0, "repetitions", None,
                   "%d repetitions of %d problems x %d solvers is %s runs, more than a campaign may plan "
                   "(%s): the most repetitions accepted here are %d"
                   % (repetitions, len(problems), len(solvers_), "{:,}".format(runs), "{:,}".format(MAX_RUNS),
                      MAX_RUNS // (len(problems) * len(solvers_))))


def _resolve_tables(document, kind, resolve, faults):
    """Every [[kind]] table resolved, in the file's order; the faults of
    those that cannot be are added."""
    tables = document.get(kind, [])
    if not isinstance(tables, list) or not all(isinstance(t, dict) for t in tables):
        faults.add(kind, 0, None, None, "write each %s as a [[%s]] table" % (kind, kind))
        return []
    if not tables:
        faults.add(kind, 0, None, None, "the campaign has no [[%s]]" % kind)
    names, resolved = set(), []
    for index, table in enumerate(tables):
        item = resolve(index, table, faults, names)
        if item is not None:
            resolved.append(item)
    return resolved


def _resolve_solver(index, table, faults, names, folder="."):
    label = table.get("name") if isinstance(table.get("name"), str) else None
    fault = faults.place("solver", index, label)
    for key in sorted(set(table) - solvers.SOLVER_KEYS - set(LEAVE_OUT_KEYS)):
        fault(key, "unknown key (a solver takes %s)" % ", ".join(sorted(solvers.SOLVER_KEYS | set(LEAVE_OUT_KEYS))))
    name = table.get("name")
    if not isinstance(name, str) or not name:
        fault("name" if "name" in table else None, "needs name = \"...\", a label of your choice")
        return None
    if name in names:
        fault("name", "the name %r is used by an earlier solver" % name)
        return None
    names.add(name)
    max_n, reason = table.get("max_n"), table.get("reason")
    if max_n is not None and (not is_int(max_n) or max_n <= 0):
        fault("max_n", "must be a whole number above 0 (the largest N the solver runs on), not %s" % describe(max_n))
    if reason is not None and (not isinstance(reason, str) or not reason.strip()):
        fault("reason", "must be a text saying why the solver is left off larger problems")
    elif reason is not None and max_n is None:
        fault("reason", "says why the solver is left off problems: it goes with max_n = ...")
    # Leaving a solver off some problems is not part of what its runs do:
    # the resolved solver, and so the keys and seeds of the runs it makes,
    # are those of the same solver without these keys.
    table = {key: value for key, value in table.items() if key not in LEAVE_OUT_KEYS}
    try:
        return dict(name=name, **solvers.resolve(table, folder or "."))
    except solvers.SolverError as error:
        fault(error.key, str(error))
        return None


# ---------------------------------------------------------------- planning

def left_out_cells(document, problems):
    """{(problem name, solver name): reason} for every cell of the campaign
    whose solver has max_n below the problem's N: the plan holds no run of
    it, and the reports say "not run: reason" there. From the file as
    parsed (document) and the resolved problems, so that a store and a
    published result, which keep both, say the same."""
    tables = document.get("solver", []) if isinstance(document, dict) else []
    found = {}
    for table in tables if isinstance(tables, list) else []:
        if not isinstance(table, dict) or not is_int(table.get("max_n")) or not isinstance(table.get("name"), str):
            continue
        reason = table.get("reason") if isinstance(table.get("reason"), str) else LEAVE_OUT_REASON
        for problem in problems:
            if int(problem["n"]) > table["max_n"]:
                found[problem["name"], table["name"]] = reason
    return found


def key_head(budget_units, seed, problem):
    """The hash of the start of a run identity's canonical JSON, up to its
    repetition: the same for every run of one problem (see plan)."""
    return hashlib.sha256(('{"budget":%s,"campaign_seed":%s,"problem":%s,"repetition":' % (
        canonical_json(budget_units), canonical_json(seed), canonical_json(problem))).encode())


def key_of(head, repetition, solver_text):
    """A run's key from its problem's key_head, its repetition and its
    solver's canonical JSON: identity.run_key of the same identity."""
    text = head.copy()
    text.update(('%d,"solver":%s}' % (repetition, solver_text)).encode())
    return text.hexdigest()[:16]


def plan(campaign):
    """Every run of the campaign, in the campaign's order: problem by
    problem, solver by solver, repetition by repetition (a generator).

    A run's key is the hash of its identity's canonical JSON (see
    identity.run_key), whose keys sort as budget, campaign_seed, problem,
    repetition, solver: the text up to the repetition is the same for every
    run of a problem, so it is hashed once per problem and each run hashes
    only its own end. Definitions, start points included, are made when a
    run is handed out, not here."""
    seed, budget_units = campaign.seed, campaign.budget_units
    solver_texts = [(solver["name"], canonical_json(solver)) for solver in campaign.solvers]
    left_out = campaign.left_out
    position = 0
    for problem in campaign.problems:
        budget_evaluations = budget_units * (problem["n"] + 1)
        head = key_head(budget_units, seed, problem)
        name, model = problem["name"], problem["model"]
        for solver_name, solver_text in solver_texts:
            if (name, solver_name) in left_out:
                continue  # a cell left out has no runs; every other run's key and seed are its own
            for repetition in range(1, campaign.repetitions + 1):
                key = key_of(head, repetition, solver_text)
                yield Run(key, position, name, model, solver_name, repetition, run_seed(seed, key),
                          budget_evaluations, campaign)
                position += 1


# ------------------------------------------------------------- differences

def changes(stored, current):
    """How the settings of a campaign (see Campaign.settings) differ from those
    a store was made with: the file's keys where the file changed, else what
    was resolved from the models' records."""
    found = differences(stored["file"], current["file"])
    if found:
        return found
    # Beyond the file, problems are resolved from the models' records and a
    # Python solver from its own source file (its SHA-256).
    return ["%s (from the model's record)" % line for line in
            differences({"problems": stored["problems"]}, {"problems": current["problems"]})] + \
        ["%s (from the solver's source file)" % line for line in
         differences({"solvers": stored["solvers"]}, {"solvers": current["solvers"]})]


def differences(stored, current, path="", sides=("the store", "the file")):
    """Where two parsed campaigns (or their resolved settings) differ, as
    lines naming the key: what the store holds, what the file says now
    (or what the two places named by sides hold)."""
    if isinstance(stored, dict) and isinstance(current, dict):
        return _dict_differences(stored, current, path, sides)
    if isinstance(stored, list) and isinstance(current, list) and \
            any(isinstance(x, (dict, list)) for x in stored + current):
        return _list_differences(stored, current, path, sides)
    if stored != current or type(stored) is not type(current):
        first, second = sides
        return ["%s: %s in %s, %s in %s" % (path, describe(stored), first, describe(current), second)]
    return []


def _dict_differences(stored, current, path, sides):
    first, second = sides
    found = []
    for key in list(stored) + [k for k in current if k not in stored]:
        where = "%s.%s" % (path, key) if path else key
        if key not in current:
            found.append("%s: %s in %s, absent from %s" % (where, describe(stored[key]), first, second))
        elif key not in stored:
            found.append("%s: absent from %s, %s in %s" % (where, first, describe(current[key]), second))
        else:
            found.extend(differences(stored[key], current[key], where, sides))
    return found


def _list_differences(stored, current, path, sides):
    first, second = sides
    found = []
    for i in range(max(len(stored), len(current))):
        where = "%s[%d]" % (path, i + 1)
        if i >= len(current):
            found.append("%s: in %s, absent from %s" % (where, first, second))
        elif i >= len(stored):
            found.append("%s: absent from %s, added in %s" % (where, first, second))
        else:
            found.extend(differences(stored[i], current[i], where, sides))
    return found
