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
import fcntl
import json
import os
import pathlib
import sqlite3
import time

import objeval

from .campaigns.campaign import changes
from .base.errors import StoreError
from .base.identity import canonical_json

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


# ------------------------------------------------------------------ reading

def may_write(path):
    """Whether this process may write the store at path: the file itself,
    and its folder, where SQLite keeps the write-ahead log and its index
    (-wal, -shm) beside it and the writer its lock."""
    real = os.path.realpath(path)
    return os.access(real, os.W_OK) and os.access(os.path.dirname(real), os.W_OK | os.X_OK)


def _pending_log(real):
    """Whether the store's write-ahead log holds anything: committed runs
    not yet copied into the store's file, which only a reader that follows
    the log sees."""
    try:
        return os.path.getsize(real + "-wal") > 0
    except OSError:
        return False


def _file_state(real):
    info = os.stat(real)
    return info.st_ino, info.st_size, info.st_mtime_ns


class ReadAccess:
    """How a reader opens the store at path, whoever it is and whatever it
    may write (see read_access); `uri` is the SQLite URI to open, and
    check() raises StoreError after a read that cannot be trusted."""

    def __init__(self, path, uri, state=None):
        self.path, self.uri, self._state = path, uri, state

    def check(self):
        """A store read as unchanging (immutable) must not have changed
        while it was read: a writer that started meanwhile may have copied
        runs into the file under the reader."""
        if self._state is None:
            return
        try:
            now = _file_state(os.path.realpath(self.path))
        except OSError:
            now = None
        if now != self._state:
            raise StoreError("%s changed while it was read (a writer started); read it again" % self.path)


def read_access(path):
    """How to read the store at path, also without the right to write it or
    its folder (an archive, a colleague's store, a read-only mount):

    - who may write it opens it for reading and writing, though it only
      reads: the last connection to close then folds the write-ahead log
      into the file and removes it, which a read-only one cannot;
    - who may not, and finds a log with runs in it (a writer at work, or
      one that was killed), opens it read-only through the log's existing
      index, which SQLite reads without writing to it;
    - who may not, and finds no log, reads the file as unchanging
      (immutable): SQLite then makes no -wal or -shm file, which a reader
      could not create in a folder it may not write, and which would
      otherwise be left behind, owned by the reader, in the way of the
      store's own writer. Nothing is missed, since every stored run is in
      the file; a writer that starts meanwhile and copies runs into the
      file is found by ReadAccess.check after the read.

    (SQLite's documentation of write-ahead logging, on read-only databases:
    a read-only connection opens a database in that mode only where the -wal
    and -shm files exist or can be made, or where it is opened immutable,
    and an immutable one neither locks nor sees the log.)"""
    real = os.path.realpath(path)
    uri = pathlib.Path(real).as_uri()
    if may_write(path):
        return ReadAccess(path, uri + "?mode=rw")
    if _pending_log(real):
        return ReadAccess(path, uri + "?mode=ro")
    return ReadAccess(path, uri + "?immutable=1", _file_state(real))


def _unreadable(path, error):
    """The reason a store could not be read, for people."""
    if not may_write(path) and _pending_log(os.path.realpath(path)):
        return StoreError("%s cannot be read here: its write-ahead log (%s-wal) holds runs not yet in the file, "
                          "and this user may not create or use the log's index (%s-shm) beside it; someone who "
                          "may write the folder can fold the log in by running objeval-bench status on it once "
                          "(%s)" % (path, path, path, error))
    return StoreError("%s is not a workbench store (%s)" % (path, error))


def open_readonly(path):
    """The store at path for reading, while a writer may be at work, also
    without the right to write it (see read_access): (connection, access);
    call access.check() once the reading is done. The schema version is
    not yet checked: see results.open_store."""
    if not os.path.isfile(path):
        raise StoreError("no store at %s" % path)
    access = read_access(path)
    try:
        return _connect_for_reading(path, access), access
    except sqlite3.DatabaseError as error:
        if not disk_full(path):
            raise _unreadable(path, error) from None
    # A full disk: SQLite could not make the log's index (-shm) beside the
    # store. With no runs in the log the file holds them all, and is read
    # without writing anything.
    real = os.path.realpath(path)
    if _pending_log(real):
        raise StoreError("%s cannot be read: %s, and SQLite needs room beside the store for its write-ahead log's "
                         "index while the log holds runs; free some space" % (path, _full_disk_text(path))) from None
    access = ReadAccess(path, pathlib.Path(real).as_uri() + "?immutable=1", _file_state(real))
    try:
        return _connect_for_reading(path, access), access
    except sqlite3.DatabaseError as error:
        raise _unreadable(path, error) from None


def _connect_for_reading(path, access):
    """A connection to the store as access says; sqlite3.DatabaseError where
    SQLite cannot read it, StoreError where it is no workbench store."""
    db = sqlite3.connect(access.uri, uri=True)
    try:
        if "meta" not in tables(db):
            raise StoreError("%s is not a workbench store" % path)
    except BaseException:
        db.close()
        raise
    return db


# Less room than this on the store's file system, after SQLite failed to
# write there, is taken for a full disk.
FULL_DISK_BYTES = 1 << 20


def disk_full(path):
    """Whether the file system that holds path (a file, or one to be made)
    has no room left, for blocks or for files."""
    try:
        found = os.statvfs(os.path.dirname(os.path.realpath(path)))
    except OSError:
        return False
    return found.f_bavail * found.f_frsize < FULL_DISK_BYTES or (found.f_files > 0 and found.f_favail == 0)


def _full_disk_text(path):
    return "the disk that holds it (%s) is full" % os.path.dirname(os.path.realpath(path))


def write_meta(path, name, value):
    """Sets one entry of the store's meta table, beside a writer that may be
    at work (its transactions are short: wait for one to end). StoreError
    where this user may not write the store."""
    if not may_write(path):
        raise StoreError("this user may not write %s or its folder" % path)
    db = sqlite3.connect(path, timeout=60, isolation_level=None)
    try:
        db.execute("INSERT OR REPLACE INTO meta VALUES (?, ?)", (name, value))
    finally:
        db.close()


# ------------------------------------------------------------------- locks
#
# One writer per store: an exclusive flock on DB.lock, a file beside the
# store's real file (links resolved, so that every name of the store that
# is a symbolic link leads to one lock; a hard link, a second name of the
# same file, is not followed). The lock is never taken on the store's file
# itself: the kernel drops every POSIX lock a process holds on a file when
# that process closes any descriptor of it, and SQLite's locks are such
# locks. The writer removes DB.lock when it ends well; one left by a writer
# that was killed locks nothing and is taken over by the next.

# How long a writer waits for the lock before it refuses: a reader asking
# whether a writer is at work holds the lock shared for a moment.
LOCK_PATIENCE = 1.0


def lock_path(path):
    return os.path.realpath(path) + ".lock"


def is_locked(path):
    """Whether a writer holds the store (the lock goes with its process,
    however that process ends)."""
    try:
        descriptor = os.open(lock_path(path), os.O_RDONLY)
    except OSError:
        return False
    try:
        fcntl.flock(descriptor, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(descriptor)


def _names_the_same_file(descriptor, name):
    try:
        here, there = os.fstat(descriptor), os.stat(name)
    except OSError:
        return False
    return (here.st_dev, here.st_ino) == (there.st_dev, there.st_ino)


def take_lock(path):
    """The store's writer lock, held until release_lock (or until its
    descriptor is closed, or the process ends); StoreError when another
    process holds it."""
    name = lock_path(path)
    deadline = time.monotonic() + LOCK_PATIENCE
    while True:
        try:
            descriptor = os.open(name, os.O_RDWR | os.O_CREAT, 0o644)
        except OSError as error:
            raise StoreError("cannot create %s: %s" % (name, error.strerror)) from None
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(descriptor)
            if time.monotonic() > deadline:
                raise StoreError("another objeval-bench is writing %s; a store has one writer" % path) from None
            time.sleep(0.05)
            continue
        # The writer before may have removed the file between our open and
        # our lock: then the lock is on a file no one else will find.
        if _names_the_same_file(descriptor, name):
            return descriptor
        os.close(descriptor)


def release_lock(path, descriptor):
    """Removes the store's lock file, while it still holds the lock (so
    that no other writer holds it), then lets the lock go."""
    try:
        name = lock_path(path)
        if _names_the_same_file(descriptor, name):
            os.remove(name)
    except OSError:
        pass  # left behind, it locks nothing
    finally:
        os.close(descriptor)


def writing_refused(path):
    """Why this process may not write the store at path, for people, or
    None. Asked before the store is opened: the store's own file is opened
    here, never beside an open connection to it (see the locks above)."""
    real = os.path.realpath(path)
    folder = os.path.dirname(real)
    if os.path.exists(real):
        try:
            os.close(os.open(real, os.O_RDWR))
        except OSError as error:
            return "cannot write the store %s: %s" % (path, error.strerror)
    if not os.path.isdir(folder):
        return "cannot write the store %s: there is no folder %s" % (path, folder)
    if not os.access(folder, os.W_OK | os.X_OK):
        why = "it is on a read-only file system" if _read_only_mount(folder) else "this user may not write it"
        return "cannot write the store %s: the writer keeps its lock and SQLite its write-ahead log in the " \
               "store's folder %s, and %s" % (path, folder, why)
    return None


def _read_only_mount(folder):
    try:
        return bool(os.statvfs(folder).f_flag & os.ST_RDONLY)
    except OSError:
        return False


def open_for_writing(path):
    """A connection to the store at path (made where there is none), in
    autocommit mode with the settings the writer needs; StoreError for a
    file that is no store."""
    try:
        db = sqlite3.connect(path, isolation_level=None)
        found = tables(db)
    except sqlite3.DatabaseError as error:
        if disk_full(path):
            raise StoreError("cannot write the store %s: %s" % (path, _full_disk_text(path))) from None
        raise StoreError("%s is not a workbench store (%s)" % (path, error)) from None
    if found and "meta" not in found:
        db.close()
        raise StoreError("%s is an SQLite file, but not a workbench store" % path)
    db.execute("PRAGMA journal_mode = WAL")
    # A commit survives the process being killed once it returns; only a
    # crash of the machine itself could lose the last runs, never corrupt.
    db.execute("PRAGMA synchronous = NORMAL")
    db.execute("PRAGMA foreign_keys = ON")
    return db


# ------------------------------------------------------------------ writing

class Writer:
    """The store as its one writer uses it, for one campaign (or shard):

        with Writer(path, campaign, shard, force) as store:
            left = store.pending()    # how many planned runs are not stored
            for definition in store.pending_definitions():
                store.save(definition, result)    # the run's RunResult

    It holds the store's lock from start to end, makes the store if there is
    none, and refuses one made from another campaign unless force is given
    (then the plan becomes the new campaign's, and the stored runs stay)."""

    def __init__(self, path, campaign, shard, force=False):
        self.path, self.campaign = path, campaign
        refused = writing_refused(path)
        if refused:
            raise StoreError(refused + "; the commands that read a store (status, report, verify, replay, merge, "
                             "record-best) read it as it is")
        self._lock = take_lock(path)
        self.db = None
        self._lost_runs = None
        # Which stored runs are kept (not pending): pending() chooses; until
        # then every stored run.
        self._kept = "SELECT key FROM runs"
        try:
            self.db = open_for_writing(path)
            if "meta" in tables(self.db):
                self._check(campaign, shard, force)
            else:
                self._create(campaign, shard)
            # Runs left as running by a writer that was killed start over.
            self.db.execute("DELETE FROM running")
        except sqlite3.OperationalError as error:  # e.g. a -shm file left by another user, which this one cannot write
            self.close()
            raise StoreError("cannot write the store %s (%s)" % (path, _full_disk_text(path) if disk_full(path)
                                                                 else error)) from None
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def close(self):
        if self.db is not None:
            self.db.close()
            self.db = None
        if self._lock is not None:
            release_lock(self.path, self._lock)
            self._lock = None

    # ------------------------------------------------------------ creation

    def _meta(self, campaign, shard):
        return {"schema": str(SCHEMA_VERSION), "campaign_name": campaign.name, "campaign_text": campaign.text,
                "campaign_path": os.path.abspath(campaign.path),
                "settings": canonical_json(campaign.settings()), "seed": str(campaign.seed),
                "budget": str(campaign.budget_units), "repetitions": str(campaign.repetitions),
                "shard": shard.text if shard else "", "library_version": objeval.version()}

    def _write_plan(self, runs):
        """Writes the plan in the campaign's order (its positions the rows'
        ids: appended, never inserted), then indexes it by key."""
        self.db.execute("DROP INDEX IF EXISTS plan_key")
        self.db.execute("DELETE FROM plan")
        self.db.executemany(insert_sql("plan", PLAN_COLUMNS),
                            ((r.position, r.key, r.problem, r.model, r.solver, r.repetition, r.seed,
                              r.budget_evaluations) for r in runs))
        self.db.execute(PLAN_KEY_INDEX)

    def _create(self, campaign, shard):
        with self.db:
            self.db.execute("BEGIN")
            create_schema(self.db)
            meta = dict(self._meta(campaign, shard), created=timestamp())
            self.db.executemany("INSERT INTO meta VALUES (?, ?)", meta.items())
            self._write_plan(campaign.iter_runs(shard))

    def _check(self, campaign, shard, force):
        meta = read_meta(self.db)
        check_version(self.path, meta)
        _check_shard(self.path, meta, shard)
        found = changes(json.loads(meta["settings"]), json.loads(canonical_json(campaign.settings())))
        if not found and not self._same_keys(campaign, shard):
            found = ["the runs' keys differ from the stored plan (the workbench keys runs differently now)"]
        if not found:
            self._note_library_version(meta)
            return
        if not force:
            raise StoreError("%s was made from another campaign; it differs from %s in:\n  %s\n"
                             "Use another --db for the new campaign, or --force to keep the stored runs "
                             "that the new campaign still has and run the rest."
                             % (self.path, campaign.path, "\n  ".join(found)))
        with self.db:
            self.db.execute("BEGIN")
            self.db.executemany("INSERT OR REPLACE INTO meta VALUES (?, ?)", self._meta(campaign, shard).items())
            self._write_plan(campaign.iter_runs(shard))

    def _same_keys(self, campaign, shard):
        """Whether the stored plan holds exactly the campaign's keys (compared
        in the store, so that a large plan is never held in memory)."""
        self.db.execute("CREATE TEMP TABLE IF NOT EXISTS campaign_keys (key TEXT PRIMARY KEY)")
        self.db.execute("DELETE FROM temp.campaign_keys")
        self.db.executemany("INSERT INTO temp.campaign_keys VALUES (?)",
                            ((run.key,) for run in campaign.iter_runs(shard)))
        differing = self.db.execute(
            """SELECT count(*) FROM (SELECT key FROM plan EXCEPT SELECT key FROM temp.campaign_keys
                                     UNION ALL
                                     SELECT key FROM temp.campaign_keys EXCEPT SELECT key FROM plan)""").fetchone()[0]
        self.db.execute("DROP TABLE temp.campaign_keys")
        return differing == 0

    def _note_library_version(self, meta):
        """Adds this library's version to the versions the store says made it
        (a campaign continued after an update is made by both)."""
        versions = set(filter(None, meta.get("library_version", "").split(", ")))
        if objeval.version() not in versions:
            versions.add(objeval.version())
            self.db.execute("INSERT OR REPLACE INTO meta VALUES ('library_version', ?)",
                            (", ".join(sorted(versions)),))

    # -------------------------------------------------------------- writing

    def planned_count(self):
        return self.db.execute("SELECT count(*) FROM plan").fetchone()[0]

    def pending(self, retry_failed=False):
        """How many planned runs are not stored yet (and, with retry_failed,
        are stored as failed); pending_budget() and pending_definitions()
        then count and give those (before any call, the runs not stored)."""
        self._kept = "SELECT key FROM runs" + (" WHERE status = 'done'" if retry_failed else "")
        return self.db.execute("SELECT count(*) FROM plan WHERE key NOT IN (%s)" % self._kept).fetchone()[0]

    def pending_budget(self):
        """The budgets (evaluations) of the runs pending() counted, in all."""
        return int(self.db.execute("SELECT total(budget_evaluations) FROM plan WHERE key NOT IN (%s)" % self._kept)
                   .fetchone()[0])

    def pending_definitions(self, batch=256):
        """The definitions of the runs pending() counted, longest first (so
        that the workers end at about the same time), made a batch at a
        time: a problem's runs lie together in the plan, so each problem's
        stretch of positions is read in order, problems by budget."""
        stretches = self.db.execute(
            "SELECT budget_evaluations, min(position), max(position) FROM plan GROUP BY problem, budget_evaluations "
            "ORDER BY budget_evaluations DESC, min(position)").fetchall()
        for _, first, last in stretches:
            while first <= last:
                rows = self.db.execute(
                    "SELECT key, problem, solver, repetition, seed FROM plan WHERE position >= ? AND position <= ? "
                    "AND key NOT IN (%s) ORDER BY position" % self._kept, (first, min(first + batch - 1, last))
                ).fetchall()
                for key, problem, solver, repetition, seed in rows:
                    yield self.campaign.definition(problem, solver, repetition, key, seed)
                first += batch

    def stored_count(self):
        return self.db.execute("SELECT count(*) FROM plan JOIN runs USING (key)").fetchone()[0]

    def mark_running(self, key):
        self.db.execute("INSERT OR REPLACE INTO running VALUES (?, ?)", (key, timestamp()))

    def unmark_running(self, key):
        """A run handed out that came back without a result (lost)."""
        self.db.execute("DELETE FROM running WHERE key = ?", (key,))

    def _lost(self):
        if self._lost_runs is None:
            self._lost_runs = json.loads(read_meta(self.db).get("lost") or "{}")
        return self._lost_runs

    def lost_again(self, key, how):
        """Whether the run of that key was lost before, the same way (then it
        is stored failed, not run again on every `run`); otherwise this loss
        is kept for the next time."""
        lost = self._lost()
        if lost.get(key) == how:
            return True
        lost[key] = how
        self.db.execute("INSERT OR REPLACE INTO meta VALUES ('lost', ?)", (canonical_json(lost),))
        return False

    def save(self, definition, result):
        """Stores one finished run (its definition and RunResult), with its
        improvements, in one transaction; a run stored before under its key
        (a failed run run again on purpose) is replaced in the same
        transaction."""
        problem, solver = definition.problem, definition.solver
        row = dict(vars(result), problem=problem["name"], model=problem["model"], n=problem["n"],
                   solver=solver["name"], library=solver["library"], algorithm=solver["algorithm"],
                   repetition=definition.repetition, seed=definition.seed,
                   budget_evaluations=definition.budget_evaluations,
                   definition=definition.to_json(), finished=timestamp())
        with self.db:
            self.db.execute("BEGIN")
            self.db.execute("DELETE FROM improvements WHERE run = ?", (result.key,))
            self.db.execute("DELETE FROM runs WHERE key = ?", (result.key,))
            self.db.execute(insert_sql("runs", RUN_COLUMNS), [row[column] for column in RUN_COLUMNS])
            self.db.executemany(insert_sql("improvements", IMPROVEMENT_COLUMNS),
                                [(result.key, i, value if value == value else None, point)
                                 for i, value, point in result.improvements])
            self.db.execute("DELETE FROM running WHERE key = ?", (result.key,))
            if result.key in self._lost():
                del self._lost_runs[result.key]
                self.db.execute("INSERT OR REPLACE INTO meta VALUES ('lost', ?)", (canonical_json(self._lost_runs),))


def _check_shard(path, meta, shard):
    wanted = shard.text if shard else ""
    if meta.get("shard", "") != wanted:
        held = "shard %s" % meta["shard"] if meta.get("shard") else "the whole campaign"
        asked = "shard %s" % wanted if wanted else "the whole campaign"
        raise StoreError("%s holds %s; this command asks for %s (give each its own --db)" % (path, held, asked))
