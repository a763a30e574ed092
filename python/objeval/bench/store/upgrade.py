"""Older stores brought to the schema this workbench writes, one step at a
time (objeval-bench upgrade DB).

Each step takes a store from one version to the next in one transaction,
under the store's writer lock: a store is at one version or the next, never
between. Readers and the writer refuse an older store until it is upgraded
(see store.check_version).

    1 -> 2   Schema 2 keeps every evaluation's point hash (schema 1 kept only
             the points of improvements) and makes the digest of those
             hashes and the values. The hashes are recovered by running each
             run again from its stored definition on the workbench's own
             solvers, and kept only where the run gives back its stored
             trace, status and improvements (points included) exactly; a
             run that does not, and a run of a command solver (rerunning it
             would run the command the store names), is removed, to be run
             again by the next `run`.
    2 -> 3   The plan keeps no definition per run (it is made from the plan
             row and the campaign's settings when the run is handed out, and
             stored with the run): the plan table is made anew without it.
    3 -> 4   Each run records the numeric platform it ran on (see
             numeric_platform.py); a run stored before says none ("").
    4 -> 5   A run keeps no point hash an evaluation, but the digest's
             checkpoints (see digest.py), made from its stored point hashes
             and trace, and a digest of its evaluations after the first;
             the budget columns, which count evaluations, are named
             budget_evaluations. The store is then rebuilt (VACUUM), so
             that the file gives back the room the hashes took.

The steps before 4 -> 5 make and fill the tables as schema 4 had them
(SCHEMA_4_RUNS, SCHEMA_4_PLAN), whatever the schema of today.
"""

import os
import sqlite3
from dataclasses import dataclass, field

from ..base import digest as digests
from ..base.errors import StoreError
from ..base.identity import run_key
from ..campaigns.campaign import run_label
from ..runs import solvers, workers
from ..runs.definition import DefinitionError, RunDefinition
from ..runs.objective import RunResult
from .access import open_for_writing, release_lock, take_lock
from .schema import PLAN_KEY_INDEX, RUN_COLUMNS, SCHEMA, SCHEMA_VERSION, check_version, insert_sql, read_meta, schema_of


@dataclass
class Upgraded:
    """What an upgrade did: the versions before and after, and what each
    step has to say (runs removed, records dropped)."""
    before: int
    after: int
    notes: list = field(default_factory=list)


def upgrade(path, jobs, say):
    """Upgrades the store at path to this workbench's schema; say(text)
    reports progress. StoreError where it cannot: then the store is at the
    version of the last step that ended (each step is one transaction)."""
    if not os.path.isfile(path):
        raise StoreError("no store at %s" % path)  # and none is made
    lock = take_lock(path)
    try:
        db = open_for_writing(path)
        version = None
        try:
            meta = read_meta(db)
            before = version = schema_of(meta)
            if version > SCHEMA_VERSION or version not in STEPS and version != SCHEMA_VERSION:
                check_version(path, meta)  # refuses a newer store, or one of no known version
                raise StoreError("%s has store schema %d, which this workbench cannot upgrade" % (path, version))
            result = Upgraded(before, before)
            while version < SCHEMA_VERSION:
                say("upgrading %s from store schema %d to %d" % (path, version, version + 1))
                result.notes.extend(STEPS[version](db, jobs))
                version += 1
            result.after = version
            return result
        except sqlite3.Error as error:  # a store damaged or made by hand: a missing column, a repeated position
            at = "" if version is None else "; it is left at store schema %d" % version
            raise StoreError("%s cannot be upgraded: %s%s" % (path, error, at)) from None
        finally:
            db.close()
    finally:
        release_lock(path, lock)


# ------------------------------------------------------------- schema 4

SCHEMA_4_RUNS = """
CREATE TABLE runs (
    key TEXT PRIMARY KEY, problem TEXT NOT NULL, model TEXT NOT NULL, n INTEGER NOT NULL,
    solver TEXT NOT NULL, library TEXT NOT NULL, algorithm TEXT NOT NULL, repetition INTEGER NOT NULL,
    seed INTEGER NOT NULL, status TEXT NOT NULL CHECK (status IN ('done', 'failed')),
    evaluations INTEGER NOT NULL, budget INTEGER NOT NULL,
    best_value REAL, best_evaluation INTEGER, best_point BLOB,
    stop_reason TEXT NOT NULL, message TEXT, seconds REAL NOT NULL,
    solver_version TEXT NOT NULL, library_version TEXT NOT NULL,
    digest TEXT NOT NULL, trace BLOB NOT NULL, point_hashes BLOB NOT NULL, definition TEXT NOT NULL,
    host TEXT NOT NULL, finished TEXT NOT NULL, platform TEXT NOT NULL DEFAULT '')"""
SCHEMA_4_PLAN = """
CREATE TABLE plan (
    position INTEGER PRIMARY KEY, key TEXT NOT NULL, problem TEXT NOT NULL, model TEXT NOT NULL,
    solver TEXT NOT NULL, repetition INTEGER NOT NULL, seed INTEGER NOT NULL, budget INTEGER NOT NULL)"""
SCHEMA_4_RUN_COLUMNS = (
    "key", "problem", "model", "n", "solver", "library", "algorithm", "repetition", "seed", "status",
    "evaluations", "budget", "best_value", "best_evaluation", "best_point", "stop_reason", "message", "seconds",
    "solver_version", "library_version", "digest", "trace", "point_hashes", "definition", "host", "finished",
    "platform")
SCHEMA_4_PLAN_COLUMNS = ("position", "key", "problem", "model", "solver", "repetition", "seed", "budget")


def _table_sql(statement, name):
    """A CREATE TABLE statement, for a table of another name."""
    table = statement.split("CREATE TABLE ", 1)[1].split(" ", 1)[0]
    return statement.replace("CREATE TABLE %s (" % table, "CREATE TABLE %s (" % name)


# ------------------------------------------------------------------- 1 -> 2

SCHEMA_1_RUN_COLUMNS = tuple(column for column in SCHEMA_4_RUN_COLUMNS if column not in ("point_hashes", "platform"))


def _improvements(db):
    found = {}
    for key, evaluation, point in db.execute("SELECT run, evaluation, point FROM improvements "
                                             "ORDER BY run, evaluation"):
        found.setdefault(key, []).append((evaluation, point))
    return found


def _rerunnable(row):
    """The stored definition of a run that upgrade may run again, or None.
    A store received from elsewhere is data: only a run of the workbench's
    own in-process solvers is run, as its definition says (the definition
    is what would run, whatever the row's library column says), and only a
    definition whose identity gives the run's key, so that nothing is run
    that the key was not made from."""
    try:
        definition = RunDefinition.from_json(row["definition"])
    except DefinitionError:
        return None
    library = solvers.LIBRARIES.get(definition.solver["library"])
    key = run_key(definition.identity())
    if library is None or library.runs != "in-process" or library.user_code or library.name != row["library"]:
        return None
    if key != row["key"] or definition.key != row["key"]:
        return None
    return definition


def _reruns(stored, jobs):
    """{key: RunResult} of every stored run of the workbench's own solvers,
    run again from its definition; never a run whose column or definition
    names code of the user's (a command, a Python solver): a store is data."""
    definitions = [definition for definition in map(_rerunnable, stored) if definition is not None]
    return {result.key: result for _, result in workers.run_locally(definitions, jobs, lambda definition: None)} \
        if definitions else {}


def _same_run(row, improvements, again):
    return (isinstance(again, RunResult) and again.trace == row["trace"] and again.status == row["status"]
            and again.evaluations == row["evaluations"]
            and [(i, point) for i, _, point in again.improvements] == improvements)


def _schema_1_to_2(db, jobs):
    columns = ", ".join(SCHEMA_1_RUN_COLUMNS)
    stored = [dict(zip(SCHEMA_1_RUN_COLUMNS, row)) for row in db.execute("SELECT %s FROM runs" % columns)]
    verified = db.execute("SELECT count(*) FROM meta WHERE name = 'verified'").fetchone()[0]
    improvements = _improvements(db)
    reruns = _reruns(stored, jobs)
    kept, removed = [], []
    for row in stored:
        again = reruns.get(row["key"])
        if _same_run(row, improvements.get(row["key"], []), again):
            kept.append(dict(row, point_hashes=again.point_hashes, digest=again.digest, platform=again.platform))
        else:
            removed.append(row)
    _rebuild_runs(db, kept, removed)
    notes = ["%d runs kept with their point hashes, recovered by running them again" % len(kept)]
    if removed:
        notes.append("%d runs removed, to be run again by the next run: %s" % (
            len(removed), ", ".join("%s (%s)" % (row["key"], run_label(row["solver"], row["problem"],
                                                                       row["repetition"])) for row in removed)))
    if verified:
        notes.append("the record of an earlier verify was dropped (it checked schema 1's digests): verify again")
    return notes


def _rebuild_runs(db, kept, removed):
    """Makes the runs table anew in schema 4's form (the hashes sit beside
    the trace) with the kept runs, the way SQLite changes a table's
    columns: with foreign keys off, a new table, the rows copied, the old
    one dropped; the removed runs' improvements go too. One transaction."""
    db.execute("PRAGMA foreign_keys = OFF")
    try:
        db.execute("BEGIN")
        db.execute(_table_sql(SCHEMA_4_RUNS, "runs_upgraded"))
        db.executemany(insert_sql("runs_upgraded", SCHEMA_4_RUN_COLUMNS),
                       [[row[c] for c in SCHEMA_4_RUN_COLUMNS] for row in kept])
        db.executemany("DELETE FROM improvements WHERE run = ?", [(row["key"],) for row in removed])
        db.execute("DROP TABLE runs")
        db.execute("ALTER TABLE runs_upgraded RENAME TO runs")
        db.execute("DELETE FROM meta WHERE name = 'verified'")
        db.execute("INSERT OR REPLACE INTO meta VALUES ('schema', '2')")
        db.execute("COMMIT")
    finally:
        if db.in_transaction:
            db.execute("ROLLBACK")
        db.execute("PRAGMA foreign_keys = ON")


def _schema_2_to_3(db, jobs):
    columns = ", ".join(SCHEMA_4_PLAN_COLUMNS)
    try:
        db.execute("BEGIN")
        db.execute(_table_sql(SCHEMA_4_PLAN, "plan_upgraded"))
        db.execute("INSERT INTO plan_upgraded (%s) SELECT %s FROM plan" % (columns, columns))
        db.execute("DROP TABLE plan")
        db.execute("ALTER TABLE plan_upgraded RENAME TO plan")
        db.execute(PLAN_KEY_INDEX)
        db.execute("INSERT OR REPLACE INTO meta VALUES ('schema', '3')")
        db.execute("COMMIT")
    finally:
        if db.in_transaction:
            db.execute("ROLLBACK")
    return ["the plan's %d runs kept, without a definition each (made from the campaign's settings when a run "
            "is handed out)" % db.execute("SELECT count(*) FROM plan").fetchone()[0]]


def _schema_3_to_4(db, jobs):
    try:
        db.execute("BEGIN")
        columns = {row[1] for row in db.execute("PRAGMA table_info(runs)")}
        if "platform" not in columns:  # a store upgraded from schema 1 has its runs table made anew with it
            db.execute("ALTER TABLE runs ADD COLUMN platform TEXT NOT NULL DEFAULT ''")
        db.execute("INSERT OR REPLACE INTO meta VALUES ('schema', '4')")
        db.execute("COMMIT")
    finally:
        if db.in_transaction:
            db.execute("ROLLBACK")
    unrecorded = db.execute("SELECT count(*) FROM runs WHERE platform = ''").fetchone()[0]
    return ["%d runs kept; those made before runs recorded their numeric platform say none" % unrecorded]


# ------------------------------------------------------------------- 4 -> 5

# Each schema-5 run column as made from a schema-4 row (the functions are
# _upgrade_functions').
SCHEMA_5_FROM_4 = dict({column: column for column in SCHEMA_4_RUN_COLUMNS}, budget_evaluations="budget",
                       checkpoints="checkpoints_of(point_hashes, trace)",
                       after_start="after_start_of(point_hashes, trace)")


def _upgrade_functions(db):
    """Registers the SQL functions that make a run's checkpoints and its
    digest after the start from its point hashes and trace, a row at a time
    as SQLite copies the table. Returns the list that gets one entry for
    each run whose hashes and trace are not the same evaluations (it is
    kept with no checkpoints, which verify names)."""
    unmatched = []

    def checkpoints_of(hashes, trace):
        try:
            return digests.chain(hashes, trace)[1]
        except (ValueError, TypeError):
            unmatched.append(None)
            return b""

    def after_start_of(hashes, trace):
        return digests.after_start_digest(hashes or b"", trace or b"")

    db.create_function("checkpoints_of", 2, checkpoints_of, deterministic=True)
    db.create_function("after_start_of", 2, after_start_of, deterministic=True)
    return unmatched


def _file_bytes(db):
    return db.execute("PRAGMA page_count").fetchone()[0] * db.execute("PRAGMA page_size").fetchone()[0]


def _schema_4_to_5(db, jobs):
    unmatched = _upgrade_functions(db)
    before = _file_bytes(db)
    db.execute("PRAGMA foreign_keys = OFF")
    try:
        db.execute("BEGIN")
        db.execute(_table_sql(next(s for s in SCHEMA.split(";") if "CREATE TABLE runs (" in s), "runs_upgraded"))
        db.execute("INSERT INTO runs_upgraded (%s) SELECT %s FROM runs"
                   % (", ".join(RUN_COLUMNS), ", ".join(SCHEMA_5_FROM_4[column] for column in RUN_COLUMNS)))
        db.execute("DROP TABLE runs")
        db.execute("ALTER TABLE runs_upgraded RENAME TO runs")
        db.execute("ALTER TABLE plan RENAME COLUMN budget TO budget_evaluations")
        db.execute("INSERT OR REPLACE INTO meta VALUES ('schema', '5')")
        db.execute("COMMIT")
    finally:
        if db.in_transaction:
            db.execute("ROLLBACK")
        db.execute("PRAGMA foreign_keys = ON")
    runs = db.execute("SELECT count(*) FROM runs").fetchone()[0]
    notes = ["%d runs kept, each with its digest's checkpoints in place of its point hashes; the budget columns "
             "(in evaluations) are named budget_evaluations" % runs]
    if unmatched:
        notes.append("%d runs whose point hashes and trace did not hold the same evaluations have no checkpoints: "
                     "verify names them" % len(unmatched))
    try:
        # The rebuild copies the store into a new file: it needs that room
        # for a moment, and gives back the room the hashes took.
        db.execute("VACUUM")
        notes.append("the store rebuilt: %s bytes, %s before" % (format(_file_bytes(db), ","), format(before, ",")))
    except sqlite3.OperationalError as error:
        notes.append("the store could not be rebuilt to give back the room the point hashes took (%s): it is "
                     "upgraded all the same, and SQLite's VACUUM rebuilds it later where there is room" % error)
    return notes


STEPS = {1: _schema_1_to_2, 2: _schema_2_to_3, 3: _schema_3_to_4, 4: _schema_4_to_5}
