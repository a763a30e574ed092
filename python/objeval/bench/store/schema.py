"""The campaign's store: one SQLite file, its schema and version, and its
one writer.
A run is written in one transaction when it ends, so a store is always a set
of whole runs: killing the campaign loses at most the runs in flight, and
the same command continues from there. The store keeps the campaign file's
text and everything resolved from outside it, so that every run can be
rerun from the store alone.

Schema (version 5):

    meta          name TEXT PRIMARY KEY, value TEXT
                  schema, campaign_name, campaign_text, campaign_path,
                  settings (the file as parsed and the resolved problems and
                  solvers, canonical JSON), seed, budget, repetitions,
                  shard ("I/K", or "" for the whole campaign), created,
                  library_version; verified (JSON, written by verify: time,
                  library_version, runs, evaluations, library_points,
                  program_points, mismatches, first_mismatches); merged
                  (JSON, in a store made by merge: each input's path,
                  shard and runs); lost (JSON, {key: how}: runs whose
                  process was lost from outside once, not yet stored)
    plan          the runs the campaign (or shard) asks for:
                  key, position, problem, model, solver, repetition, seed,
                  budget_evaluations; a run's definition (what a worker
                  gets) is made from these and the settings when it is
                  handed out, and stored with the run
    runs          one row per finished run (see RUN_COLUMNS); budget_evaluations
                  its budget in evaluations; trace holds every value in
                  order, checkpoints the digest's checkpoints (8 bytes for
                  every 16 evaluations and one at the end: see digest.py),
                  after_start a 16-byte digest of the evaluations after
                  the first (for the report's runs alike after their
                  start); platform the numeric platform the run ran on (canonical
                  JSON, see numeric_platform.py; "" where not recorded)
    improvements  run, evaluation (0-based), value, point: the first
                  evaluation and every evaluation whose value is below the
                  best before it, with its point
    running       key, started: runs handed to a worker and not yet stored

A run costs 4.5 bytes an evaluation (its values and checkpoints) beside
its improvements and its row. The campaign's `budget` (meta, the campaign
file, a definition) counts N + 1 evaluations; a budget column counts
evaluations, and says so in its name.

Values and points are the single-precision numbers the model saw and gave,
bit for bit: `trace` and `point` are little-endian float32 arrays; REAL
columns hold the same float32 widened exactly (NULL where it is NaN).

Every way into a store goes through `check_version`: an older store is
upgraded in steps by `objeval-bench upgrade` (see upgrade.py), a newer one is
refused with the version that made it.
"""

import datetime

from ..base.errors import StoreError

SCHEMA_VERSION = 5

SCHEMA = """
CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE plan (
    position INTEGER PRIMARY KEY, key TEXT NOT NULL, problem TEXT NOT NULL, model TEXT NOT NULL,
    solver TEXT NOT NULL, repetition INTEGER NOT NULL, seed INTEGER NOT NULL, budget_evaluations INTEGER NOT NULL);
CREATE UNIQUE INDEX plan_key ON plan (key);
CREATE TABLE runs (
    key TEXT PRIMARY KEY, problem TEXT NOT NULL, model TEXT NOT NULL, n INTEGER NOT NULL,
    solver TEXT NOT NULL, library TEXT NOT NULL, algorithm TEXT NOT NULL, repetition INTEGER NOT NULL,
    seed INTEGER NOT NULL, status TEXT NOT NULL CHECK (status IN ('done', 'failed')),
    evaluations INTEGER NOT NULL, budget_evaluations INTEGER NOT NULL,
    best_value REAL, best_evaluation INTEGER, best_point BLOB,
    stop_reason TEXT NOT NULL, message TEXT, seconds REAL NOT NULL,
    solver_version TEXT NOT NULL, library_version TEXT NOT NULL,
    digest TEXT NOT NULL, trace BLOB NOT NULL, checkpoints BLOB NOT NULL, definition TEXT NOT NULL,
    host TEXT NOT NULL, finished TEXT NOT NULL, platform TEXT NOT NULL DEFAULT '', after_start BLOB NOT NULL);
CREATE TABLE improvements (
    run TEXT NOT NULL REFERENCES runs (key), evaluation INTEGER NOT NULL, value REAL, point BLOB NOT NULL,
    PRIMARY KEY (run, evaluation)) WITHOUT ROWID;
CREATE TABLE running (key TEXT PRIMARY KEY, started TEXT NOT NULL);
"""

RUN_COLUMNS = ("key", "problem", "model", "n", "solver", "library", "algorithm", "repetition", "seed", "status",
               "evaluations", "budget_evaluations", "best_value", "best_evaluation", "best_point", "stop_reason", "message",
               "seconds", "solver_version", "library_version", "digest", "trace", "checkpoints", "definition",
               "host", "finished", "platform", "after_start")
PLAN_COLUMNS = ("position", "key", "problem", "model", "solver", "repetition", "seed", "budget_evaluations")
# The index of the plan by key, made after a plan is written whole: built
# from the sorted keys at once, not key by key.
PLAN_KEY_INDEX = "CREATE UNIQUE INDEX plan_key ON plan (key)"
IMPROVEMENT_COLUMNS = ("run", "evaluation", "value", "point")


def timestamp():
    """Now, in UTC, to the second: the form every time in a store takes."""
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


def create_schema(db):
    """Makes the tables of a new store (inside the caller's transaction)."""
    for statement in SCHEMA.split(";"):
        if statement.strip():
            db.execute(statement)


def insert_sql(table, columns):
    return "INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(columns), ", ".join("?" * len(columns)))


def tables(db):
    return {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}


def read_meta(db):
    return dict(db.execute("SELECT name, value FROM meta"))


# ------------------------------------------------------------------ versions

def schema_of(meta):
    """The store's schema version as a number (0 where it says none)."""
    try:
        return int(meta.get("schema", "0"))
    except ValueError:
        return 0


def check_version(path, meta):
    """Refuses a store of another schema: an older one until it is upgraded,
    a newer one with the version of objeval that made it."""
    found = schema_of(meta)
    if found == SCHEMA_VERSION:
        return
    if 0 < found < SCHEMA_VERSION:
        raise StoreError("%s has store schema %d; this workbench reads schema %d: upgrade it first with "
                         "objeval-bench upgrade %s" % (path, found, SCHEMA_VERSION, path))
    if found > SCHEMA_VERSION:
        raise StoreError("%s has store schema %d, newer than this workbench's %d: it was made by objeval %s; "
                         "read it with that version or a later one" % (path, found, SCHEMA_VERSION,
                                                                       meta.get("library_version", "?")))
    raise StoreError("%s has store schema %r, which no workbench writes" % (path, meta.get("schema")))
