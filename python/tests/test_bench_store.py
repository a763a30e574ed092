"""The store: its schema version (every command refuses an older store
until `upgrade` brings it up, and a newer one with the version that made
it); reading a store without the right to write it or its folder (as
another user, or on a read-only mount), and `run` saying why it cannot
write one; the one-writer lock, whatever name leads to the store."""

import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import threading
import time
import unittest
from unittest import mock

from objeval.bench.campaigns import campaign as campaigns
from objeval.bench.store import access as stores
from objeval.bench.store import upgrade
from objeval.bench.store.writer import Writer
from objeval.bench.runs.definition import RunDefinition
from objeval.bench.runs.runner import execute_run
from objeval.bench.base.errors import StoreError

import bench_support as support

# The runs table as schema 1 had it: no point hashes, a digest of the points
# themselves (which the store did not keep).
SCHEMA_1_RUNS = """
CREATE TABLE runs (
    key TEXT PRIMARY KEY, problem TEXT NOT NULL, model TEXT NOT NULL, n INTEGER NOT NULL,
    solver TEXT NOT NULL, library TEXT NOT NULL, algorithm TEXT NOT NULL, repetition INTEGER NOT NULL,
    seed INTEGER NOT NULL, status TEXT NOT NULL CHECK (status IN ('done', 'failed')),
    evaluations INTEGER NOT NULL, budget INTEGER NOT NULL,
    best_value REAL, best_evaluation INTEGER, best_point BLOB,
    stop_reason TEXT NOT NULL, message TEXT, seconds REAL NOT NULL,
    solver_version TEXT NOT NULL, library_version TEXT NOT NULL,
    digest TEXT NOT NULL, trace BLOB NOT NULL, definition TEXT NOT NULL,
    host TEXT NOT NULL, finished TEXT NOT NULL)"""
# And its plan, which held each run's definition.
SCHEMA_1_PLAN = """
CREATE TABLE plan (
    key TEXT PRIMARY KEY, position INTEGER NOT NULL, problem TEXT NOT NULL, model TEXT NOT NULL,
    solver TEXT NOT NULL, repetition INTEGER NOT NULL, seed INTEGER NOT NULL, budget INTEGER NOT NULL,
    definition TEXT NOT NULL)"""
SCHEMA_1_COLUMNS = ("key, problem, model, n, solver, library, algorithm, repetition, seed, status, evaluations, "
                    "budget, best_value, best_evaluation, best_point, stop_reason, message, seconds, solver_version, "
                    "library_version, digest, trace, definition, host, finished")


def store_beside_smoke(path, smoke):
    """A new store at path with the smoke store attached as "smoke" and the
    tables every schema kept alike (meta, improvements, running) copied
    from it; the caller makes the plan and the runs as its schema had them."""
    db = sqlite3.connect(path)
    db.execute("ATTACH DATABASE ? AS smoke", (smoke,))
    for table in ("meta", "improvements", "running"):
        sql = db.execute("SELECT sql FROM smoke.sqlite_master WHERE name = ?", (table,)).fetchone()[0]
        db.execute(sql)
        db.execute("INSERT INTO main.%s SELECT * FROM smoke.%s" % (table, table))
    return db


def schema_1_store(path, smoke):
    """The smoke store as schema 1 kept it, with one run whose trace was
    changed (it cannot be rerun to the same values) and one run of a command
    solver (which upgrade does not run)."""
    db = store_beside_smoke(path, smoke)
    db.execute(SCHEMA_1_PLAN)
    db.execute("INSERT INTO main.plan SELECT key, position, plan.problem, plan.model, plan.solver, plan.repetition, "
               "plan.seed, plan.budget_evaluations, runs.definition FROM smoke.plan JOIN smoke.runs USING (key)")
    db.execute(SCHEMA_1_RUNS)
    db.execute("INSERT INTO main.runs SELECT %s FROM smoke.runs"
               % SCHEMA_1_COLUMNS.replace(" budget,", " budget_evaluations,"))
    db.execute("UPDATE runs SET digest = '%s'" % ("1" * 64))  # schema 1's digest: not recomputed by upgrade
    db.execute("UPDATE meta SET value = '1' WHERE name = 'schema'")
    db.execute("INSERT INTO meta VALUES ('verified', '{\"mismatches\": 0}')")
    changed, command = db.execute("SELECT key FROM runs WHERE solver = 'random' ORDER BY key LIMIT 2").fetchall()
    trace = db.execute("SELECT trace FROM runs WHERE key = ?", changed).fetchone()[0]
    db.execute("UPDATE runs SET trace = ? WHERE key = ?", (trace[4:] + trace[:4],) + changed)
    db.execute("UPDATE runs SET library = 'command' WHERE key = ?", command)
    db.commit()
    db.close()
    return changed[0], command[0]


def schema_4_store(path, smoke):
    """The smoke store as schema 4 kept it: every evaluation's point hash
    (made by running each run again here), the budget columns named
    budget; and the runs' point hashes by key."""
    db = store_beside_smoke(path, smoke)
    db.execute(upgrade.SCHEMA_4_PLAN)
    db.execute("INSERT INTO main.plan SELECT position, key, problem, model, solver, repetition, seed, "
               "budget_evaluations FROM smoke.plan")
    db.execute(upgrade.SCHEMA_4_RUNS)
    hashes = {key: execute_run(RunDefinition.from_json(definition)).point_hashes
              for key, definition in db.execute("SELECT key, definition FROM smoke.runs")}
    db.create_function("hashes_of", 1, hashes.get)
    db.execute("INSERT INTO main.runs (%s) SELECT %s FROM smoke.runs" % (
        ", ".join(upgrade.SCHEMA_4_RUN_COLUMNS),
        ", ".join({"budget": "budget_evaluations", "point_hashes": "hashes_of(key)"}.get(column, column)
                  for column in upgrade.SCHEMA_4_RUN_COLUMNS)))
    db.execute("UPDATE meta SET value = '4' WHERE name = 'schema'")
    db.commit()
    db.close()
    return hashes


class Versions(support.SmokeStoreCase):
    def commands(self, path):
        out = self.folder.file("merged.db")  # never written: the store is refused first
        return [("run", self.campaign, "--db", path), ("status", path), ("report", path, "--out", self.folder.file("r")),
                ("verify", path, "--programs", 0), ("replay", path), ("merge", out, path), ("record-best", path)]

    def test_an_older_store_is_refused_until_it_is_upgraded(self):
        path = self.folder.file("old.db")
        changed, command = schema_1_store(path, self.smoke)
        for args in self.commands(path):
            with self.subTest(args[0]):
                done = support.bench(*args, check=False)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("%s has store schema 1; this workbench reads schema 5: upgrade it first with "
                              "objeval-bench upgrade %s" % (path, path), done.stderr)
        self.assertEqual(support.meta(path, "schema"), "1", "refusing changes nothing")

        done = support.bench("upgrade", path, "--jobs", 2)
        self.assertIn("upgrading %s from store schema 1 to 2" % path, done.stderr)
        self.assertIn("upgrading %s from store schema 2 to 3" % path, done.stderr)
        self.assertIn("upgrading %s from store schema 3 to 4" % path, done.stderr)
        self.assertIn("upgrading %s from store schema 4 to 5" % path, done.stderr)
        self.assertTrue(done.stdout.endswith("upgraded %s from store schema 1 to 5\n" % path), done.stdout)
        self.assertIn("10 runs kept with their point hashes", done.stdout)
        self.assertIn("2 runs removed, to be run again by the next run", done.stdout)
        self.assertIn("verify again", done.stdout)
        upgraded, reference = support.runs(path), support.runs(self.smoke)
        self.assertEqual(set(reference) - set(upgraded), {changed, command})
        self.assertEqual(upgraded, {key: reference[key] for key in upgraded}, "the kept runs are as run today")
        self.assertEqual(support.meta(path, "schema"), "5")
        self.assertEqual(support.count(path, "SELECT count(*) FROM pragma_table_info('plan') WHERE name = "
                                             "'definition'"), 0)
        self.assertEqual(support.count(path, "SELECT count(*) FROM runs WHERE platform = ''"), 0,
                         "a run made again records the platform it ran on")
        self.assertEqual(support.count(path, "SELECT count(*) FROM meta WHERE name = 'verified'"), 0)

        again = support.bench("run", self.campaign, "--db", path, "--quiet")
        self.assertEqual(again.returncode, 0)
        self.assertEqual(support.runs(path), reference, "the next run makes the removed runs again")
        self.assertIn("verified 12 runs", support.bench("verify", path, "--programs", 0).stdout)
        self.assertIn("at store schema 5 already; nothing to upgrade", support.bench("upgrade", path).stdout)

    def test_upgrade_runs_no_code_a_stored_definition_names(self):
        # A run whose columns say builtin but whose definition names a
        # Python solver: upgrade removes it, running none of its file.
        path = self.folder.file("named-code.db")
        schema_1_store(path, self.smoke)
        marker, solver = self.folder.file("ran"), self.folder.file("solver.py")
        source = "open(%r, 'w').close()\ndef minimise(*args):\n    pass\n" % marker
        with open(solver, "w") as file:
            file.write(source)
        db = sqlite3.connect(path)
        key, definition = db.execute("SELECT key, definition FROM runs WHERE library = 'builtin' "
                                     "ORDER BY key DESC LIMIT 1").fetchone()
        definition = json.loads(definition)
        definition["solver"] = {"name": definition["solver"]["name"], "library": "python", "file": "solver.py",
                                "function": "minimise", "options": {}, "algorithm": "solver.py:minimise",
                                "source_sha256": hashlib.sha256(source.encode()).hexdigest()}
        definition["source_path"] = solver
        db.execute("UPDATE runs SET definition = ? WHERE key = ?", (json.dumps(definition), key))
        db.commit()
        db.close()
        done = support.bench("upgrade", path, "--jobs", 1)
        self.assertIn("3 runs removed, to be run again by the next run", done.stdout)
        self.assertNotIn(key, support.runs(path))
        self.assertFalse(os.path.exists(marker), "the named file did not run")

    def test_a_schema_4_store_keeps_its_runs_with_checkpoints_in_place_of_point_hashes(self):
        path = self.folder.file("four.db")
        schema_4_store(path, self.smoke)
        bigger = os.path.getsize(path)
        done = support.bench("upgrade", path)
        self.assertIn("12 runs kept, each with its digest's checkpoints in place of its point hashes; the budget "
                      "columns (in evaluations) are named budget_evaluations", done.stdout)
        self.assertIn("the store rebuilt", done.stdout)
        self.assertEqual(support.runs(path), support.runs(self.smoke), "every run as a new run stores it")
        for table in ("plan", "runs"):
            self.assertEqual([row[1] for row in sqlite3.connect(path).execute("PRAGMA table_info(%s)" % table)],
                             [row[1] for row in sqlite3.connect(self.smoke).execute("PRAGMA table_info(%s)" % table)])
        self.assertLess(os.path.getsize(path), bigger, "the room the hashes took is given back")
        self.assertIn("verified 12 runs", support.bench("verify", path, "--programs", 0).stdout)
        self.assertIn("every run gave its stored digest", support.bench("replay", path, "--jobs", 2).stdout)

    def test_a_schema_3_store_keeps_its_runs_with_no_platform_recorded(self):
        path = self.folder.file("three.db")
        schema_4_store(path, self.smoke)
        db = sqlite3.connect(path)
        db.execute("ALTER TABLE runs DROP COLUMN platform")
        db.execute("UPDATE meta SET value = '3' WHERE name = 'schema'")
        db.commit()
        db.close()
        done = support.bench("upgrade", path)
        self.assertIn("12 runs kept; those made before runs recorded their numeric platform say none", done.stdout)
        unrecorded = {key: (dict(row, platform=""), improvements)
                      for key, (row, improvements) in support.runs(self.smoke).items()}
        self.assertEqual(support.runs(path), unrecorded, "every run kept, with no platform")
        replayed = support.bench("replay", path, "--sample", 0.5, "--seed", 1)
        self.assertIn("every run gave its stored digest", replayed.stdout)

    def test_a_newer_store_is_refused_with_the_version_that_made_it(self):
        path = self.copy_of_smoke("new.db")
        db = sqlite3.connect(path)
        db.execute("UPDATE meta SET value = '6' WHERE name = 'schema'")
        db.execute("UPDATE meta SET value = '9.9.9' WHERE name = 'library_version'")
        db.commit()
        db.close()
        for args in self.commands(path) + [("upgrade", path)]:
            with self.subTest(args[0]):
                done = support.bench(*args, check=False)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn("%s has store schema 6, newer than this workbench's 5: it was made by objeval "
                              "9.9.9; read it with that version or a later one" % path, done.stderr)
        self.assertEqual(support.runs(path), support.runs(self.smoke))


# ---------------------------------------------------------------- read only

# Another user, for the tests that run as root (which no permission stops).
NOBODY = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
MARKED = "in-the-log"  # a campaign name that only the write-ahead log holds


def as_reader(folder_path):
    """The command prefix and environment of a user who may read, but not
    write, what the test made; SkipTest where there is none."""
    environment = dict(support.environment(), MPLCONFIGDIR=os.path.join(folder_path, "matplotlib"))
    if os.geteuid() != 0:
        return (), environment  # the test's own user: the permissions stop it
    if not shutil.which("setpriv"):
        raise unittest.SkipTest("running as root without setpriv (util-linux): no other user to read as")
    probe = subprocess.run(NOBODY + tuple(support.command("--help")), env=environment, capture_output=True)
    if probe.returncode != 0:
        raise unittest.SkipTest("user 65534 cannot run the workbench from here (its folders are not readable "
                                "to others): %s" % probe.stderr.decode()[-300:])
    return NOBODY, environment


def mark_in_the_log(path):
    """A connection that has committed a new campaign name into the store's
    write-ahead log, not into its file; kept open, it is a writer at work."""
    db = sqlite3.connect(path, isolation_level=None)
    db.execute("PRAGMA journal_mode = WAL")
    db.execute("PRAGMA wal_autocheckpoint = 0")
    db.execute("UPDATE meta SET value = ? WHERE name = 'campaign_name'", (MARKED,))
    return db


def killed_writer(path):
    """The store as a writer killed with runs in its log leaves it."""
    subprocess.run([support.sys.executable, "-c", "import os, sys; sys.path.insert(0, %r); "
                    "import test_bench_store as t; t.mark_in_the_log(%r); os._exit(0)" % (support.HERE, path)],
                   check=True, cwd=support.HERE)
    assert os.path.getsize(path + "-wal") > 0


def read_only_mount(folder_path):
    """The command prefix that runs a command with folder_path mounted
    read-only, in a mount namespace of its own; SkipTest where it cannot."""
    prefix = ("unshare", "-m", "sh", "-c", 'mount --bind "$0" "$0" && mount -o remount,ro,bind "$0" "$0" && '
              'exec "$@"', folder_path)
    if os.geteuid() != 0 or not shutil.which("unshare"):
        raise unittest.SkipTest("a read-only mount needs root and unshare")
    probe = subprocess.run(prefix + ("touch", os.path.join(folder_path, "probe")), capture_output=True)
    if probe.returncode == 0 or b"Read-only" not in probe.stderr:
        raise unittest.SkipTest("cannot mount read-only here: %s" % probe.stderr.decode()[-300:])
    return prefix


class ReadOnly(support.SmokeStoreCase):
    """Archived results are read without the right to write them; `run`
    says why it cannot write."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        os.chmod(cls.folder.path, 0o755)
        cls.campaign = cls.folder.copy(cls.campaign, "smoke.toml")
        cls.prefix, cls.environment = as_reader(cls.folder.path)
        cls.writable = cls.subfolder("writable", 0o777)  # where the reader may write its results

    @classmethod
    def tearDownClass(cls):
        for root, folders, _ in os.walk(cls.folder.path):
            for name in folders:
                os.chmod(os.path.join(root, name), 0o755)
        super().tearDownClass()

    @classmethod
    def subfolder(cls, name, mode):
        path = cls.folder.file(name)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    def store_in(self, name, state="archived", folder_mode=0o555, file_mode=0o444):
        """A copy of the smoke store in a folder of its own: archived (no
        log), left by a killed writer, or with a writer at work (the open
        connection is returned; close it)."""
        folder = self.subfolder(name, 0o755)
        path = shutil.copy(self.smoke, os.path.join(folder, "smoke.db"))
        writer = None
        if state in ("killed", "log alone"):
            killed_writer(path)
        if state == "log alone":
            os.remove(path + "-shm")  # as when the store and its log alone were copied
        elif state == "writing":
            writer = mark_in_the_log(path)
        for leftover in (path, path + "-wal", path + "-shm"):
            if os.path.exists(leftover):
                os.chmod(leftover, file_mode)
        os.chmod(folder, folder_mode)
        return path, writer

    def bench(self, *args, prefix=None):
        return subprocess.run((prefix if prefix is not None else self.prefix) + tuple(support.command(*args)),
                              env=self.environment, capture_output=True, text=True, timeout=300)

    def test_every_reading_command_reads_an_archived_store(self):
        path, _ = self.store_in("archive")
        before = sorted(os.listdir(os.path.dirname(path)))
        report = os.path.join(self.writable, "report")
        cases = [(("status", path), "runs       12 planned: 12 done, 0 failed, 0 running, 0 to run"),
                 (("report", path, "--out", report), "index.html"),
                 (("verify", path, "--programs", 0), "verified 12 runs"),
                 (("replay", path, "--sample", 0.2, "--seed", 3, "--jobs", 1), "every run gave its stored digest"),
                 (("record-best", path), "nothing to offer"),
                 (("merge", os.path.join(self.writable, "merged.db"), path), "merged 1 store")]
        for args, expected in cases:
            with self.subTest(args[0]):
                done = self.bench(*args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIn(expected, done.stdout + done.stderr)
                self.assertNotIn("Traceback", done.stderr)
        self.assertIn("could not be recorded", self.bench("verify", path, "--programs", 0).stderr)
        self.assertEqual(support.runs(os.path.join(self.writable, "merged.db")), support.runs(self.smoke))
        self.assertEqual(sorted(os.listdir(os.path.dirname(path))), before, "a reader leaves no file behind")

    def test_stores_in_every_state_read_as_they_are(self):
        """status sees the runs that only the log holds; a reader creates no
        file in a folder others use (it would be in the way of the owner's
        writer)."""
        cases = [("archived, read-only folder", "archived", 0o555, "smoke"),
                 ("archived, folder others may write", "archived", 0o777, "smoke"),
                 ("left by a killed writer", "killed", 0o555, MARKED),
                 ("a writer at work", "writing", 0o555, MARKED),
                 # The log's runs cannot be read without its index, which this user cannot make: said so.
                 ("a log without its index", "log alone", 0o555, None)]
        for name, (label, state, folder_mode, campaign) in enumerate(cases):
            with self.subTest(label):
                path, writer = self.store_in("state-%d" % name, state, folder_mode)
                try:
                    before = sorted(os.listdir(os.path.dirname(path)))
                    done = self.bench("status", path)
                    if campaign is None:
                        self.assertEqual(done.returncode, 1)
                        self.assertIn("%s cannot be read here: its write-ahead log (%s-wal) holds runs not yet in "
                                      "the file" % (path, path), done.stderr)
                    else:
                        self.assertEqual(done.returncode, 0, done.stderr)
                        self.assertIn("campaign   %s: seed 7" % campaign, done.stdout)
                    self.assertEqual(sorted(os.listdir(os.path.dirname(path))), before)
                finally:
                    if writer is not None:
                        writer.close()

    def test_a_read_only_mount(self):
        path, _ = self.store_in("mounted", "killed", 0o755, 0o644)
        prefix = read_only_mount(os.path.dirname(path))
        done = self.bench("status", path, prefix=prefix)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("campaign   %s: seed 7" % MARKED, done.stdout)
        done = self.bench("run", self.campaign, "--db", path, prefix=prefix)
        self.assertEqual(done.returncode, 1)
        self.assertIn("cannot write the store %s: Read-only file system; the commands that read a store" % path,
                      done.stderr)

    def test_run_says_why_it_cannot_write(self):
        cases = [("read-only folder", 0o555, 0o444), ("read-only file, folder others may write", 0o777, 0o444)]
        for name, (label, folder_mode, file_mode) in enumerate(cases):
            with self.subTest(label):
                path, _ = self.store_in("run-%d" % name, "archived", folder_mode, file_mode)
                before = support.runs(path)
                done = self.bench("run", self.campaign, "--db", path)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertEqual(done.stderr, "objeval-bench: cannot write the store %s: Permission denied; the "
                                 "commands that read a store (status, report, verify, replay, merge, record-best) "
                                 "read it as it is\n" % path)
                self.assertEqual(support.runs(path), before)
        folder = self.subfolder("no-store-yet", 0o555)
        done = self.bench("run", self.campaign, "--db", os.path.join(folder, "new.db"))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("SQLite its write-ahead log in the store's folder %s, and this user may not write it" % folder,
                      done.stderr)
        missing = self.folder.file("no-such-folder")
        done = self.bench("run", self.campaign, "--db", os.path.join(missing, "new.db"), prefix=())
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("there is no folder %s" % missing, done.stderr)

    def test_a_store_that_changes_under_an_unchanging_read_is_refused(self):
        path = self.copy_of_smoke("changing.db")
        access = stores.ReadAccess(path, "unused", stores._file_state(path))
        access.check()
        with open(path, "r+b") as file:
            file.seek(0, os.SEEK_END)
            file.write(bytes(4096))  # as a checkpoint that grows the file
        with self.assertRaisesRegex(StoreError, "changed while it was read"):
            access.check()


# ------------------------------------------------------------------- locks

class OneWriter(support.SmokeStoreCase):
    def test_what_is_pending_whatever_is_asked_first(self):
        """pending_budget() and pending_definitions() before pending() count
        the runs not stored; pending(retry_failed=True) adds the failed ones."""
        path = self.copy_of_smoke("pending.db")
        db = sqlite3.connect(path)
        keys = [key for (key,) in db.execute("SELECT key FROM runs ORDER BY key LIMIT 3")]
        db.execute("DELETE FROM runs WHERE key = ?", (keys[0],))
        db.execute("UPDATE runs SET status = 'failed' WHERE key IN (?, ?)", keys[1:])
        db.commit()
        budgets = dict(db.execute("SELECT key, budget_evaluations FROM plan"))
        db.close()
        with Writer(path, campaigns.load(self.campaign), None) as store:
            first = (store.pending_budget(), [d.key for d in store.pending_definitions()])
            self.assertEqual(store.pending(), 1)
            self.assertEqual(first, (store.pending_budget(), [d.key for d in store.pending_definitions()]))
            self.assertEqual(first, (budgets[keys[0]], keys[:1]))
            self.assertEqual(store.pending(retry_failed=True), 3)
            self.assertEqual(store.pending_budget(), sum(budgets[key] for key in keys))
            self.assertEqual(sorted(d.key for d in store.pending_definitions()), keys)

    def test_every_name_of_a_store_leads_to_one_lock(self):
        real_folder = self.folder.file("real")
        os.makedirs(real_folder)
        path = shutil.copy(self.smoke, os.path.join(real_folder, "smoke.db"))
        os.symlink(path, self.folder.file("link.db"))
        os.symlink(real_folder, self.folder.file("linked-folder"))
        names = [path, self.folder.file("link.db"), self.folder.file("linked-folder/smoke.db"),
                 os.path.join(real_folder, "..", "real", "smoke.db")]
        lock = stores.take_lock(path)
        try:
            for name in names:
                with self.subTest(name):
                    done = support.bench("run", self.campaign, "--db", name, check=False)
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertIn("another objeval-bench is writing %s" % name, done.stderr)
                    self.assertIn(" 0 running", support.bench("status", name).stdout)
                    self.assertTrue(stores.is_locked(name))
        finally:
            stores.release_lock(path, lock)
        self.assertEqual(sorted(os.listdir(real_folder)), ["smoke.db"])

    def test_the_lock_file_is_there_while_a_writer_is(self):
        """Removed when the writer ends well; one left by a writer that was
        killed locks nothing, and the next writer takes it over."""
        path = self.copy_of_smoke("stale.db")
        with open(path + ".lock", "w"):
            pass
        done = support.bench("run", self.campaign, "--db", path)
        self.assertIn("12 stored, 0 to run", done.stderr)
        self.assertFalse(os.path.exists(path + ".lock"))

    def test_a_lock_file_removed_while_it_was_being_locked(self):
        """The writer before removes the lock file as it ends: a newcomer
        that opened it just before holds a lock on a file no one else finds,
        and must take the lock again, on the file now at the name."""
        path = self.copy_of_smoke("race.db")
        name = stores.lock_path(path)
        real_flock = stores.fcntl.flock
        calls = []

        def flock_after_the_writer_before_ended(descriptor, operation):
            if not calls:
                os.remove(name)  # as the writer before does, between our open and our lock
            calls.append(operation)
            return real_flock(descriptor, operation)

        with open(name, "w"):
            pass
        with mock.patch.object(stores.fcntl, "flock", flock_after_the_writer_before_ended):
            lock = stores.take_lock(path)
        try:
            self.assertEqual(len(calls), 2)
            self.assertEqual(os.fstat(lock).st_ino, os.stat(name).st_ino)
            self.assertTrue(stores.is_locked(path))
        finally:
            stores.release_lock(path, lock)
        self.assertFalse(os.path.exists(name))

    def test_a_reader_asking_does_not_turn_a_writer_away(self):
        """status holds the lock shared for a moment to ask whether a writer
        is at work: a writer starting then waits for it."""
        path = self.copy_of_smoke("asked.db")
        name = stores.lock_path(path)
        with open(name, "w") as file:
            stores.fcntl.flock(file.fileno(), stores.fcntl.LOCK_SH)
            timer = threading.Timer(0.3, file.close)
            timer.start()
            started = time.monotonic()
            lock = stores.take_lock(path)
            timer.join()
        self.assertGreater(time.monotonic() - started, 0.2)
        stores.release_lock(path, lock)


if __name__ == "__main__":
    unittest.main()
