"""A store read back: always version-checked, its runs as one typed record.

Every command that reads a store (status, report, verify, replay, merge,
record-best) opens it here, so an older store is met with the advice to
upgrade it and a newer one is refused, whatever the command.
"""

import json
import sqlite3
from contextlib import contextmanager
from dataclasses import dataclass, field, replace
from typing import Optional

import numpy as np

from ..base.digest import CHECKPOINT_EVERY, CHECKPOINT_SIZE, checkpoint_counts
from ..base.errors import StoreError
from ..base.identity import canonical_json, digest_hex
from ..campaigns.campaign import from_store, run_label
from .access import is_locked, open_readonly
from .schema import RUN_COLUMNS, check_version, read_meta


@contextmanager
def open_store(path):
    """The store at path for reading, as (connection, meta), its schema
    version checked; closed when the block ends. Also for a user who may
    not write the store or its folder (see store.read_access)."""
    db, access = open_readonly(path)
    try:
        try:
            meta = read_meta(db)
        except sqlite3.DatabaseError as error:
            raise StoreError("%s is not a workbench store (%s)" % (path, error)) from None
        check_version(path, meta)
        yield db, meta
    finally:
        db.close()
    access.check()


def read_meta_checked(path):
    """The meta table of the store at path, its version checked."""
    with open_store(path) as (_, meta):
        return meta


# ------------------------------------------------------------------- runs

@dataclass
class StoredRun:
    """One row of the runs table; the columns a query did not ask for are
    None. improvements (evaluation, value, point bytes) are filled where
    asked for."""
    key: str
    problem: Optional[str] = None
    model: Optional[str] = None
    n: Optional[int] = None
    solver: Optional[str] = None
    library: Optional[str] = None
    algorithm: Optional[str] = None
    repetition: Optional[int] = None
    seed: Optional[int] = None
    status: Optional[str] = None
    evaluations: Optional[int] = None
    budget_evaluations: Optional[int] = None
    best_value: Optional[float] = None
    best_evaluation: Optional[int] = None
    best_point: Optional[bytes] = None
    stop_reason: Optional[str] = None
    message: Optional[str] = None
    seconds: Optional[float] = None
    solver_version: Optional[str] = None
    library_version: Optional[str] = None
    digest: Optional[str] = None
    trace: Optional[bytes] = None
    checkpoints: Optional[bytes] = None
    definition: Optional[str] = None
    host: Optional[str] = None
    finished: Optional[str] = None
    platform: Optional[str] = None
    after_start: Optional[bytes] = None
    improvements: list = field(default_factory=list)

    @property
    def label(self):
        """"solver on problem #repetition"."""
        return run_label(self.solver, self.problem, self.repetition)

    @property
    def described(self):
        """"run KEY (solver on problem #repetition)"."""
        return "run %s (%s)" % (self.key, self.label)

    @property
    def values(self):
        """Every value in order, as the stored float32."""
        return np.frombuffer(self.trace, dtype="<f4")


def stored_runs(db, columns=RUN_COLUMNS, plan=None, order="runs.key"):
    """The stored runs with these columns (key always), as StoredRun. plan
    "only" keeps the runs of the plan, "also" joins the plan to every run
    (so that order can name plan.position), None leaves the plan out."""
    names = ["key"] + [column for column in columns if column != "key"]
    unknown = set(names) - set(RUN_COLUMNS)
    if unknown:
        raise ValueError("no run column %s" % ", ".join(sorted(unknown)))
    join = {None: "", "only": "JOIN plan USING (key)", "also": "LEFT JOIN plan USING (key)"}[plan]
    query = "SELECT %s FROM runs %s ORDER BY %s" % (", ".join("runs." + name for name in names), join, order)
    return [StoredRun(**dict(zip(names, row))) for row in db.execute(query)]


def add_improvements(db, runs):
    """Fills each run's improvements, in evaluation order."""
    by_key = {run.key: run for run in runs}
    for key, evaluation, value, point in db.execute(
            "SELECT run, evaluation, value, point FROM improvements ORDER BY run, evaluation"):
        if key in by_key:
            by_key[key].improvements.append((evaluation, value, point))
    return runs


def outside_plan(db):
    """How many stored runs belong to an earlier campaign text (not in the plan)."""
    return db.execute("SELECT count(*) FROM runs WHERE key NOT IN (SELECT key FROM plan)").fetchone()[0]


# ----------------------------------------------------------------- settings

@dataclass
class Problem:
    """A problem as the store resolved it."""
    name: str
    model: str
    n: int
    lower: list
    upper: list
    start: str           # "standard", "given" or "random"
    settings: dict = field(default_factory=dict, repr=False)   # as resolved, for comparing problems


def settings(path, meta):
    """The campaign's resolved problems (as Problem) and solvers (dicts), in
    campaign order."""
    try:
        stored = json.loads(meta["settings"])
        problems = [Problem(p["name"], p["model"], int(p["n"]), p["lower"], p["upper"], p.get("start", "?"), p)
                    for p in stored["problems"]]
        return problems, list(stored["solvers"])
    except (KeyError, TypeError, ValueError) as error:
        raise StoreError("%s holds no readable campaign settings (%s)" % (path, error)) from None


# ------------------------------------------------------------------- status

@dataclass
class SolverCounts:
    library: str
    algorithm: str
    planned: int = 0
    done: int = 0
    failed: int = 0
    running: int = 0
    evaluations: int = 0

    @property
    def to_run(self):
        return self.planned - self.done - self.failed - self.running


@dataclass
class Status:
    """What a store holds, for people (see commands/status.py)."""
    path: str
    meta: dict
    problems: list                 # names, campaign order
    solvers: dict                  # name -> SolverCounts, campaign order
    best: dict                     # (problem, solver) -> best value of a done run (None for NaN)
    failed: list                   # StoredRun (key, problem, solver, repetition, message), plan order
    outside: int                   # stored runs of an earlier campaign text
    writer: bool                   # whether a writer holds the store now

    @property
    def left_out(self):
        """{(problem, solver): reason} of the cells the campaign leaves out."""
        return left_out(self.meta)


def status(path):
    """What the store at path holds (also while a campaign writes it)."""
    with open_store(path) as (db, meta):
        problems, solver_settings = settings(path, meta)
        solvers = {s["name"]: SolverCounts(s["library"], s["algorithm"]) for s in solver_settings}
        query = """SELECT plan.solver, runs.status, running.key IS NOT NULL, count(*), total(runs.evaluations)
                   FROM plan LEFT JOIN runs USING (key) LEFT JOIN running ON running.key = plan.key
                   GROUP BY 1, 2, 3"""
        for solver, state, is_running, count, evaluations in db.execute(query):
            entry = solvers.setdefault(solver, SolverCounts("?", "?"))
            entry.planned += count
            entry.evaluations += int(evaluations)
            if state in ("done", "failed"):
                setattr(entry, state, getattr(entry, state) + count)
            elif is_running:
                entry.running += count
        best = {(problem, solver): value for problem, solver, value in db.execute(
            """SELECT runs.problem, runs.solver, min(runs.best_value) FROM runs JOIN plan USING (key)
               WHERE runs.status = 'done' GROUP BY 1, 2""")}
        failed = [StoredRun(key, problem=problem, solver=solver, repetition=repetition, message=message)
                  for key, problem, solver, repetition, message in db.execute(
                      """SELECT runs.key, runs.problem, runs.solver, runs.repetition, runs.message
                         FROM runs JOIN plan USING (key) WHERE runs.status = 'failed' ORDER BY plan.position""")]
        return Status(path, meta, [p.name for p in problems], solvers, best, failed, outside_plan(db),
                      is_locked(path))


# ------------------------------------------------------------------- report

@dataclass
class ReportRun:
    """A run as a report reads it: its outcome and its improvement trace,
    the evaluations (0-based) whose value is below every value before them
    (and the first), with their values. That trace gives the best value so
    far after every evaluation, which is all a report shows of a run; it is
    what a published result keeps, and a fraction of a run's whole trace.

    reference is the label of the reference study the run comes from (see
    report --reference), "" for the runs of the report's own store."""
    key: str
    problem: str
    solver: str
    repetition: int
    status: str
    evaluations: int
    budget_evaluations: int
    stop_reason: str
    message: str
    solver_version: str
    library_version: str
    digest: str
    improved_at: np.ndarray          # int64, increasing
    improved_values: np.ndarray      # float64; NaN only where the first value is
    instance: str = ""               # the instance's fingerprint (see instance_fingerprint)
    reference: str = ""
    platform: str = ""               # the numeric platform it ran on (canonical JSON; "" where not recorded)

    @property
    def label(self):
        return run_label(self.solver, self.problem, self.repetition)

    @property
    def described(self):
        """"run KEY (solver on problem #repetition)"."""
        return "run %s (%s)" % (self.key, self.label)

    @property
    def start_value(self):
        """The run's first value, or None for a run without evaluations."""
        return float(self.improved_values[0]) if len(self.improved_values) else None

    @property
    def best_value(self):
        """The lowest value the run found: its last improvement (NaN where
        no value was a number, None without evaluations)."""
        return float(self.improved_values[-1]) if len(self.improved_values) else None

    def best_at(self, count):
        """best_after for one count of evaluations, as a float."""
        at = int(np.searchsorted(self.improved_at, count - 1, side="right")) - 1
        return float(self.improved_values[at]) if at >= 0 else float("nan")

    def best_after(self, counts):
        """The best value so far after each count of evaluations (counts of
        1 or more, an array): NaN until the first number; a run that ended
        keeps its last best value."""
        at = np.searchsorted(self.improved_at, np.asarray(counts) - 1, side="right") - 1
        if not len(self.improved_values):
            return np.full(len(at), np.nan)
        return np.where(at >= 0, self.improved_values[np.maximum(at, 0)], np.nan)


def cut_run(run, evaluations, digest=None):
    """The run as a campaign with a budget of `evaluations` would have
    stored it, had the solver made the same evaluations (every value of a
    run is stored in order): its first `evaluations` evaluations, its best
    value within them. A completed run that reached the cut stopped there
    by its budget; a failed run that went past the cut had not failed by
    then, so it is a completed run stopped by its budget; a run that ended
    before the cut is as it was. digest stands for the digest of the
    evaluations kept (None: the run's own where it ended before the cut,
    else one of its own, so that it repeats no other run)."""
    budget = min(run.budget_evaluations, evaluations) if run.budget_evaluations else evaluations
    if run.evaluations < evaluations or (run.status != "done" and run.evaluations == evaluations):
        return replace(run, budget_evaluations=budget, digest=digest or run.digest)
    keep = run.improved_at < evaluations
    return replace(run, status="done", evaluations=evaluations, budget_evaluations=budget, stop_reason="budget", message="",
                   digest=digest or "cut %d of %s" % (evaluations, run.key), improved_at=run.improved_at[keep],
                   improved_values=run.improved_values[keep])


def check_improvements(run):
    """Why a run's improvement trace cannot be that of its evaluations, or
    None: a run that evaluated anything has its first evaluation as the
    first improvement, then evaluations in increasing order, each inside
    the run and each value below every one before it."""
    at, values = run.improved_at, run.improved_values
    if run.evaluations == 0:
        return None if len(at) == 0 else "improvements stored for a run without evaluations"
    if len(at) == 0 or at[0] != 0:
        return "its improvements do not start at its first evaluation"
    if np.any(np.diff(at) <= 0) or at[-1] >= run.evaluations:
        return "its improvements are not evaluations of the run, in order"
    numbers = values[1:]
    if np.any(np.isnan(numbers)):
        return "an improvement after the first has no value"
    before = np.fmin.accumulate(values)[:-1]
    with np.errstate(invalid="ignore"):
        worse = ~(numbers < before) & ~np.isnan(before)
    if np.any(worse):
        return "an improvement is not below the values before it"
    return None


@dataclass
class Results:
    """What a store (or a published result) holds, for a report: the
    campaign as stored, its problems and solvers in campaign order, the
    planned instances and the stored runs of the plan (in plan order).

    fingerprints gives each planned instance (problem, repetition) its
    fingerprint (see instance_fingerprint); plan holds every planned run as
    (problem, solver, repetition). A report drawing reference studies beside
    the store adds their solvers, runs and plan (see report/references.py),
    names them in references, and aggregates over the problems in
    aggregated (None: all)."""
    path: str
    meta: dict
    problems: list                    # Problem
    solvers: list                     # the resolved solvers (dicts), campaign order
    instances: list                   # (problem name, repetition), campaign order
    planned: int                      # planned runs
    runs: list = field(default_factory=list)     # ReportRun
    outside: int = 0                  # stored runs of an earlier campaign text (not shown)
    fingerprints: dict = field(default_factory=dict)
    plan: set = field(default_factory=set)
    kind: str = "store"               # or "published result"
    references: list = field(default_factory=list)
    aggregated: list = None
    unpaired: set = field(default_factory=set)   # problems a reference holds on other instances only

    @property
    def solver_names(self):
        return [solver["name"] for solver in self.solvers]

    @property
    def left_out(self):
        """{(problem, solver): reason} of the cells the campaign leaves out
        (no run planned: "not run: reason" in the tables)."""
        found = self.__dict__.get("_left_out")
        if found is None:
            found = self.__dict__["_left_out"] = left_out(self.meta)
        return found

    def problem(self, name):
        return next(problem for problem in self.problems if problem.name == name)


def left_out(meta):
    """{(problem, solver): reason} of the cells the campaign a store (or a
    published result) keeps leaves out (campaign.left_out_cells), {} where
    it does not say."""
    campaign = from_store(meta)
    return campaign.left_out if campaign is not None else {}


def problem_identity(problem):
    """What makes two problems the same problem whatever they are called:
    the resolved problem (model, box, start) without its name, as canonical
    JSON."""
    return canonical_json({key: value for key, value in problem.items() if key != "name"})


def instance_fingerprint(problem, start_point):
    """Tells the instances of a problem apart: a hash of the problem (without
    its name) and the start point of the repetition. Two runs with the same
    fingerprint start alike on the same model and box, whatever campaign
    they belong to; with a fixed start every repetition has the same one."""
    return digest_hex(problem_identity(problem), canonical_json(start_point))[:16]


REPORT_COLUMNS = ("problem", "solver", "repetition", "status", "evaluations", "budget_evaluations", "stop_reason", "message",
                  "solver_version", "library_version", "digest")


def load_store(path):
    """The store at path read for a report (also while a campaign writes
    it). StoreError where it cannot be read. (published.load_results reads
    a store or a published result.)"""
    with open_store(path) as (db, meta):
        problems, solvers = settings(path, meta)
        try:
            instances, plan = planned_instances(db, problems)
            fingerprints = instance_fingerprints(db, meta, problems)
            traces = improvement_traces(db)
            runs = [report_run(run, traces, fingerprints) for run in
                    stored_runs(db, REPORT_COLUMNS, plan="only", order="plan.position")]
            outside = outside_plan(db)
        except (sqlite3.Error, ValueError, TypeError) as error:  # the store cannot be reported on
            raise StoreError("%s cannot be read as a workbench store (%s)" % (path, error)) from None
    for run in runs:
        fault = check_improvements(run)
        if fault:
            raise StoreError("%s cannot be reported on: run %s (%s): %s (verify shows more)"
                             % (path, run.key, run.label, fault))
    return Results(path, meta, problems, solvers, instances, len(plan), runs, outside, fingerprints, plan)


def after_start_digests(path, keys):
    """{run key: a digest of its evaluations after the first} for the runs
    of the store at path named (hex; see digest.after_start_digest). Two
    runs with one such digest made the same evaluations after their start
    (report.statistics.alike_after_start)."""
    return {key: after for key, (_, after) in prefix_digests(path, keys).items()}


def prefix_digests(path, keys, cut=None):
    """{run key: (a digest of its first cut evaluations, one of those after
    the first)} for the runs of the store at path named (cut None: all its
    evaluations): two runs with one such digest made the same evaluations
    up to the cut. The store keeps the digest's checkpoints every
    digest.CHECKPOINT_EVERY evaluations, so the first is the checkpoint at
    or after the cut (the whole run where it ends before the next one);
    and the second the digest of the whole run after its start. Both cover
    at least the cut: two runs alike by them are alike up to the cut, and
    two alike only up to the cut are told apart, never the other way."""
    found = {}
    keys = list(keys)
    with open_store(path) as (db, _):
        for start in range(0, len(keys), 500):
            chunk = keys[start:start + 500]
            query = "SELECT key, evaluations, checkpoints, after_start FROM runs WHERE key IN (%s)" % ", ".join(
                "?" * len(chunk))
            for key, evaluations, checkpoints, after in db.execute(query, chunk):
                if checkpoints is None or after is None:
                    continue
                covered = checkpoint_counts(evaluations)
                reach = evaluations if cut is None else min(evaluations, -(-cut // CHECKPOINT_EVERY) * CHECKPOINT_EVERY)
                if reach not in covered:
                    continue
                at = covered.index(reach) * CHECKPOINT_SIZE
                found[key] = ("%d:%s" % (reach, bytes(checkpoints[at:at + CHECKPOINT_SIZE]).hex()), bytes(after).hex())
    return found


NO_TRACE = (np.empty(0, dtype=np.int64), np.empty(0))


def report_run(run, traces, fingerprints=None):
    """A StoredRun (with REPORT_COLUMNS) as a ReportRun, its improvement
    trace taken from traces (see improvement_traces)."""
    at, values = traces.get(run.key, NO_TRACE)
    return ReportRun(run.key, run.problem, run.solver, run.repetition, run.status, run.evaluations,
                     run.budget_evaluations,
                     run.stop_reason, run.message or "", run.solver_version, run.library_version, run.digest,
                     at, values, (fingerprints or {}).get((run.problem, run.repetition), ""),
                     platform=run.platform or "")


def improvement_traces(db, batch=10000):
    """{run key: (evaluations, values)}: every stored run's improvement trace
    from the improvements table (evaluations and values, never the points).

    SQLite joins each run's evaluations and values into text, which NumPy
    reads a batch of runs at a time: a study's millions of improvements are
    read without a Python step for each. SQLite writes a REAL with 15
    significant digits, and a stored value is a float32 widened exactly,
    which 9 digits identify: the value read, rounded to float32 and widened
    again, is the stored value, bit for bit (a zero's sign aside, which a
    REAL column does not keep). NULL, a NaN first value, is read as NaN.
    SQLite groups the runs in the table's own order, (run, evaluation),
    with no sort; the order within a run's text is SQLite's choice, so
    each run's pairs are put in evaluation order here where they are not."""
    traces = {}
    query = "SELECT run, group_concat(evaluation), group_concat(ifnull(value, 'nan')) FROM improvements GROUP BY run"
    cursor = db.execute(query)
    while True:
        rows = cursor.fetchmany(batch)
        if not rows:
            return traces
        counts = [at_text.count(",") + 1 for _, at_text, _ in rows]
        at = np.fromstring(",".join(at_text for _, at_text, _ in rows), dtype=np.int64, sep=",")
        values = np.fromstring(",".join(text for _, _, text in rows), dtype=np.float64, sep=",")
        if not len(at) == len(values) == sum(counts):
            raise ValueError("the improvements of runs %s to %s cannot be read" % (rows[0][0], rows[-1][0]))
        values = values.astype(np.float32).astype(np.float64)
        ends = np.cumsum(counts)
        for (key, _, _), run_at, run_values in zip(rows, np.split(at, ends[:-1]), np.split(values, ends[:-1])):
            if np.any(run_at[1:] < run_at[:-1]):
                order = np.argsort(run_at, kind="stable")
                run_at, run_values = run_at[order], run_values[order]
            traces[key] = (run_at, run_values)


def planned_instances(db, problems):
    """The planned (problem, repetition) instances in campaign order, and
    the planned runs as a set of (problem, solver, repetition)."""
    instances, seen, plan = [], set(), set()
    for problem, solver, repetition in db.execute("SELECT problem, solver, repetition FROM plan ORDER BY position"):
        plan.add((problem, solver, repetition))
        if (problem, repetition) not in seen:
            seen.add((problem, repetition))
            instances.append((problem, repetition))
    # Campaign order: problem by problem, then repetitions.
    order = {problem.name: i for i, problem in enumerate(problems)}
    instances.sort(key=lambda instance: (order.get(instance[0], len(order)), instance[1]))
    return instances, plan


def instance_fingerprints(db, meta, problems):
    """{(problem, repetition): fingerprint} of the planned instances: the
    problem as the campaign resolved it and the repetition's start point,
    made from the campaign the store keeps (the plan holds no definitions).
    Where the store does not say (a store made by hand, or damaged: verify
    says more) the fingerprint is made of the problem and the repetition."""
    resolved = {problem.name: problem.settings for problem in problems}
    campaign = from_store(meta)
    found = {}
    for name, repetition in db.execute("SELECT DISTINCT problem, repetition FROM plan"):
        try:
            found[name, repetition] = instance_fingerprint(campaign.problem(name), campaign.start_point(name, repetition))
        except (AttributeError, KeyError, TypeError, ValueError):
            found[name, repetition] = instance_fingerprint(resolved.get(name, {"name": name}),
                                                           {"repetition": repetition})
    return found
