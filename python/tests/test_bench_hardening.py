"""What an attacker and a new user broke, each held now: an output that is
an input, however spelled; the modes of written files; upgrade running
nothing a store names; merge's conflicts; report's references; the slurm
script onto an existing store; the commands' one-line errors."""

import json
import os
import shutil
import signal
import sqlite3
import stat
import subprocess
import tempfile
import time
import unittest

from objeval.bench.runs import processes
from objeval.bench.base.identity import IDENTITY_KEYS, run_key

import bench_support as support
from test_bench_store import schema_1_store


def run_with_umask(mask, *args):
    """The command as a user with that umask runs it."""
    return subprocess.run(support.command(*args), capture_output=True, text=True, env=support.environment(),
                          timeout=300, preexec_fn=lambda: os.umask(mask))


def content(path):
    with open(path, "rb") as file:
        return file.read()


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def hand_made_and_copy(test):
    """(a folder for the test, the hand-made store in it, a copy of it)."""
    folder = support.Folder()
    test.addCleanup(folder.cleanup)
    db = support.hand_made(folder.file("s.db"))
    return folder, db, folder.copy(db, "copy.db")


def change(path, *statements):
    """Changes the store at path by SQL statements, each a text or (text,
    parameters)."""
    db = sqlite3.connect(path)
    for statement in statements:
        db.execute(*statement) if isinstance(statement, tuple) else db.execute(statement)
    db.commit()
    db.close()


class OutputIsInput(unittest.TestCase):
    """An output that names the input, however spelled, is refused and the
    input left alone."""

    def setUp(self):
        self.folder = support.Folder()
        self.addCleanup(self.folder.cleanup)
        self.db = support.hand_made(self.folder.file("s.db"))
        os.mkdir(self.folder.file("d"))
        os.symlink("s.db", self.folder.file("link.db"))
        os.link(self.db, self.folder.file("hard.db"))

    def test_every_spelling_of_the_input_is_refused(self):
        spellings = ("s.db", "./d/../s.db", os.path.abspath(self.db), "link.db", "hard.db", "s.db-wal", "s.db.lock")
        # Every spelling for one command; one spelling for each other command
        # (they share the check).
        cases = [(("export", "s.db", "--format", "csv", "--out"), out) for out in spellings] + [
            (words, "./d/../s.db") for words in (("export", "s.db", "--format", "ioh", "--out"),
                                                 ("publish", "s.db", "--out"), ("record-best", "s.db", "--write"))]
        before = content(self.db)
        for words, out in cases:
            with self.subTest(command=" ".join(words), out=out):
                done = support.bench(*words, out, check=False, cwd=self.folder.path)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn("which this command reads", done.stderr)
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertEqual(content(self.db), before)
                self.assertFalse(os.path.exists(self.folder.file("s.db-wal")))

    def test_a_reports_page_is_not_written_over_its_store(self):
        page = self.folder.copy(self.db, "index.html")
        before = content(page)
        done = support.bench("report", "index.html", "--out", ".", check=False, cwd=self.folder.path)
        self.assertEqual(done.returncode, 2, done.stderr)
        self.assertIn("which this command reads", done.stderr)
        self.assertEqual(content(page), before)

    def test_the_slurm_script_is_not_written_over_its_campaign(self):
        campaign = support.write(self.folder.path, "c.toml", support.campaign_text())
        before = content(campaign)
        for out in ("c.toml", "./d/../c.toml"):
            done = support.bench("slurm", "c.toml", "--shards", 2, "--db", "m.db", "--out", out, check=False,
                                 cwd=self.folder.path)
            self.assertEqual(done.returncode, 2, done.stderr)
            self.assertEqual(content(campaign), before)


class Modes(unittest.TestCase):
    """Written files take the umask, and a replaced file keeps its mode."""

    def test_the_umask_and_an_earlier_files_mode(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        db = support.hand_made(folder.file("s.db"))
        outputs = (("publish", db, "--out", folder.file("p.xz")), ("export", db, "--format", "csv", "--out",
                                                                     folder.file("s.csv")))
        for mask, expected in ((0o077, 0o600), (0o022, 0o644), (0o002, 0o664)):
            for words in outputs:
                with self.subTest(umask=oct(mask), command=words[0]):
                    out = words[-1]
                    if os.path.exists(out):
                        os.remove(out)
                    done = run_with_umask(mask, *words)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(mode(out), expected)
        for words in outputs:
            with self.subTest(kept=words[0]):
                os.chmod(words[-1], 0o600)
                self.assertEqual(run_with_umask(0o022, *words).returncode, 0)
                self.assertEqual(mode(words[-1]), 0o600)
        for mask, expected in ((0o077, 0o600), (0o002, 0o664)):
            merged = folder.file("merged-%o.db" % mask)
            self.assertEqual(run_with_umask(mask, "merge", merged, db).returncode, 0)
            self.assertEqual(mode(merged), expected)
        done = run_with_umask(0o077, "export", db, "--format", "ioh", "--out", folder.file("ioh"))
        self.assertEqual(done.returncode, 0, done.stderr)
        for place, _, names in os.walk(folder.file("ioh")):
            for name in names:
                self.assertEqual(mode(os.path.join(place, name)), 0o600, name)


class ExportErrors(unittest.TestCase):
    def test_a_csv_that_cannot_be_written_is_one_line_and_nothing_made(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        db = support.hand_made(folder.file("s.db"))
        os.mkdir(folder.file("a folder"))
        os.mkdir(folder.file("locked"))
        os.chmod(folder.file("locked"), 0o500)
        self.addCleanup(os.chmod, folder.file("locked"), 0o700)
        cases = [("a missing folder", folder.file("missing/s.csv"), "No such file or directory"),
                 ("a folder's name", folder.file("a folder"), "Is a directory")]
        if os.geteuid() != 0:  # root writes anywhere
            cases.append(("no right to write", folder.file("locked/s.csv"), "Permission denied"))
        for name, out, why in cases:
            with self.subTest(name):
                done = support.bench("export", db, "--format", "csv", "--out", out, check=False)
                self.assertEqual((done.returncode, done.stderr), (1, "objeval-bench: cannot write %s: %s\n"
                                                                  % (out, why)))
                self.assertEqual(sorted(os.listdir(folder.path)), ["a folder", "locked", "s.db"])
                self.assertEqual(os.listdir(folder.file("a folder")) + os.listdir(folder.file("locked")), [])


class FullDisk(unittest.TestCase):
    """A store on a full disk is read without writing, and a writer says
    the disk is full (a small file system of its own, mounted for the test
    where this user may)."""

    def setUp(self):
        self.folder = support.Folder()
        self.addCleanup(self.folder.cleanup)
        self.disk = self.folder.file("disk")
        os.mkdir(self.disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", self.disk], capture_output=True)
        if mounted.returncode != 0:
            raise unittest.SkipTest("cannot mount a small file system here (the test needs root)")
        self.addCleanup(subprocess.run, ["umount", "-l", self.disk])

    def fill(self):
        with open(os.path.join(self.disk, "fill"), "wb", buffering=0) as fill:
            try:
                while True:
                    fill.write(bytes(1 << 12))
            except OSError:
                pass

    def test_a_full_disk_is_said_or_not_written(self):
        db = support.hand_made(os.path.join(self.disk, "s.db"))
        connection = sqlite3.connect(db)
        connection.execute("PRAGMA journal_mode = WAL")  # as a writer leaves it
        connection.close()
        self.fill()
        campaign = support.write(self.folder.path, "c.toml", support.campaign_text())
        status = support.bench("status", db, check=False)
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertIn("15 planned: 13 done, 1 failed", status.stdout)
        published = support.bench("publish", db, "--out", os.path.join(self.disk, "p.xz"), check=False)
        self.assertEqual((published.returncode, published.stderr.strip()),
                         (1, "objeval-bench: cannot write %s: No space left on device"
                          % os.path.join(self.disk, "p.xz")))
        run = support.bench("run", campaign, "--db", db, check=False)
        self.assertEqual(run.returncode, 1)
        self.assertIn("cannot write the store %s: the disk that holds it (%s) is full" % (db, self.disk), run.stderr)

    def test_a_report_on_a_full_disk_leaves_the_earlier_one_whole(self):
        # The earlier report is of one solver's runs; the new one, of three,
        # has larger plots, which do not fit.
        one = support.hand_store(self.folder.file("one.db"), support.HAND_PROBLEMS, ["A"],
                                 [run for run in support.HAND_RUNS if run[1] == "A"])
        db = support.hand_made(self.folder.file("s.db"))
        out = os.path.join(self.disk, "report")
        support.bench("report", one, "--out", out)
        before = {name: content(os.path.join(out, name)) for name in os.listdir(out)}
        self.assertIn("index.html", before)
        self.fill()
        done = support.bench("report", db, "--out", out, check=False)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("No space left on device", done.stderr)
        self.assertEqual({name: content(os.path.join(out, name)) for name in os.listdir(out)}, before)


class SolverOptions(unittest.TestCase):
    def test_options_a_library_refuses_are_found_with_the_campaign(self):
        from objeval.bench.campaigns import campaign as campaigns

        def solver(library, method, options):
            key = "method" if library == "scipy" else "algorithm"
            return '[[solver]]\nname = "s"\nlibrary = "%s"\n%s = "%s"\noptions = { %s }\n' % (
                library, key, method, options)
        refused = (
            (solver("nlopt", "GN_CRS2_LM", "population = -1"), "NLopt's GN_CRS2_LM refuses these options"),
            (solver("nlopt", "LN_BOBYQA", "initial_step = 0"), "NLopt's LN_BOBYQA refuses these options: "
             "ValueError: zero step size"),
            (solver("scipy", "differential_evolution", "mutation = 5"), "SciPy's differential_evolution refuses "
             "these options: ValueError: The mutation constant"),
            (solver("scipy", "differential_evolution", 'strategy = "nope"'), "refuses these options"),
            (solver("scipy", "Nelder-Mead", 'xatol = "abc"'), "SciPy's Nelder-Mead refuses these options"),
            (solver("scipy", "COBYLA", 'rhobeg = "x"'), "SciPy's COBYLA refuses these options"),
        )
        for text, message in refused:
            with self.subTest(text.splitlines()[-1]):
                with self.assertRaises(campaigns.CampaignError) as caught:
                    campaigns.load("c.toml", text=support.campaign_text(problems=support.PLOVANE, solvers=text))
                self.assertIn(message, "\n".join(caught.exception.problems))
        for text in (solver("nlopt", "LN_BOBYQA", "xtol_rel = 1e-6, initial_step = 0.1"),
                     solver("scipy", "Powell", "xtol = 1e-3"),
                     solver("scipy", "dual_annealing", "initial_temp = 100.0")):
            with self.subTest(text.splitlines()[-1]):
                campaigns.load("c.toml", text=support.campaign_text(problems=support.PLOVANE, solvers=text))


class RecordBestWrite(support.SmokeStoreCase):
    def test_a_minima_file_that_is_not_there_yet(self):
        out = self.folder.file("minima.tsv")
        done = support.bench("record-best", self.smoke, "--write", out, check=False)
        self.assertEqual((done.returncode, done.stdout),
                         (0, "nothing to record: no model of the store lacks a proven minimum\n"), done.stderr)
        self.assertFalse(os.path.exists(out), "nothing to record, nothing made")


class Citing(unittest.TestCase):
    def test_the_version_and_its_formats_are_said_alike_everywhere(self):
        import re
        import objeval
        from objeval.bench.study import published
        from objeval.bench.store import schema as store
        from objeval.bench.campaigns.campaign import CAMPAIGN_FORMAT
        root = os.path.dirname(support.PYTHON_DIR)
        with open(os.path.join(root, "VERSION")) as file:
            version = file.read().strip()
        with open(os.path.join(root, "CITATION.cff")) as file:
            self.assertIn('\nversion: "%s"\n' % version, file.read())
        with open(os.path.join(root, "CHANGELOG.md")) as file:
            changelog = file.read()
        latest = re.search(r"^## (\S+) .*\n\nFormats: (.*)\.$", changelog, re.MULTILINE)
        self.assertIsNotNone(latest, "CHANGELOG.md has no version with its formats")
        self.assertEqual(latest.group(1), version)
        self.assertEqual(latest.group(2), "store schema %d, published result %d, campaign file format %d"
                         % (store.SCHEMA_VERSION, published.VERSION, CAMPAIGN_FORMAT))
        self.assertEqual(objeval.version(), version)


class RunsThatEndTheirProcess(unittest.TestCase):
    """A run that ends its own worker, or is lost twice the same way, is
    stored failed; an in-process solver is held to its timeout."""

    def setUp(self):
        self.folder = support.Folder()
        self.addCleanup(self.folder.cleanup)

    def campaign(self, solvers, budget=1):
        return support.write(self.folder.path, "c.toml", support.campaign_text(
            budget=budget, repetitions=1, problems=support.PLOVANE, solvers=solvers))

    def run_campaign(self, campaign):
        return subprocess.run(support.command("run", campaign, "--db", self.folder.file("c.db"), "--jobs", 1),
                              env=dict(support.environment(), TMPDIR=self.folder.path), capture_output=True,
                              text=True, timeout=300)

    def stored(self):
        return [(row["status"], row["message"]) for row, _ in support.runs(self.folder.file("c.db")).values()]

    def test_a_run_that_crashes_its_worker_is_stored_failed(self):
        from test_bench_command_solver import solver_table
        campaign = self.campaign(solver_table("s", "/bin/sh -c 'kill -SEGV $PPID; sleep 30'"))
        done = self.run_campaign(campaign)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.stored(), [("failed", "the run ended its own process: its worker process was ended "
                                                    "by SIGSEGV")])

    def test_a_run_lost_twice_the_same_way_is_stored_failed(self):
        from test_bench_command_solver import solver_table
        campaign = self.campaign(solver_table("s", "/bin/sh -c 'kill -KILL $PPID; sleep 30'"))
        first = self.run_campaign(campaign)
        self.assertEqual(first.returncode, 1, first.stderr)
        self.assertIn("1 run lost through no fault of its own", first.stderr)
        self.assertEqual(self.stored(), [])
        second = self.run_campaign(campaign)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(self.stored(), [("failed", "lost twice the same way: its worker process was ended by "
                                                    "SIGKILL")])
        self.assertEqual(support.meta(self.folder.file("c.db"), "lost"), "{}")

    def test_an_in_process_solver_is_held_to_its_timeout(self):
        # Differential evolution over a budget of some two million evaluations
        # takes far longer than the timeout.
        solver = support.DE + "timeout = 0.5\n"
        done = self.run_campaign(self.campaign(solver, budget=200000))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.stored(), [("failed", "the run went past its timeout of 0.5 s and its process was "
                                                    "ended")])


class InFlight(unittest.TestCase):
    def test_the_evaluations_of_the_runs_in_flight_are_told_as_they_go(self):
        from objeval.bench.campaigns import campaign as campaigns
        from objeval.bench.runs import workers
        from objeval.bench.runs.progress import Progress
        from test_bench_command_solver import solver_table
        # A run that evaluates once, then takes its time.
        text = support.campaign_text(budget=5, repetitions=1, problems=support.PLOVANE, solvers=solver_table(
            "s", "/bin/sh -c 'echo %s > input.txt; \"$0\"; sleep 3' {program}" % " ".join(["0.5"] * 12)))
        told = []
        results = list(workers.run_locally([run.definition for run in campaigns.load("c.toml", text=text).runs], 1,
                                           lambda definition: None, on_progress=told.append))
        self.assertEqual([result.evaluations for _, result in results], [1])
        self.assertIn(1, told, "the run's evaluation was told while it went on")

        class Stream(list):
            def write(self, text):
                self.append(text)

            def flush(self):
                pass
        bar, lines = Stream(), Stream()
        Progress(bar, "bar", 4, 0).in_flight(123456)
        self.assertIn(" 123k evals in flight", bar[-1])
        quiet = Progress(lines, "lines", 4, 1)
        quiet.in_flight(5)
        self.assertEqual(lines, [], "a line only after a quiet while")
        quiet.said -= 61
        quiet.in_flight(5)
        self.assertEqual(lines, ["1/4  runs in flight: 5 evaluations so far\n"])


class MergeConflicts(unittest.TestCase):
    def test_one_digest_done_in_one_store_and_failed_in_another_is_a_conflict(self):
        folder, done_db, failed_db = hand_made_and_copy(self)
        change(failed_db, "UPDATE runs SET status = 'failed', message = 'boom' WHERE key = 'p-A-1'")
        for first, second in ((done_db, failed_db), (failed_db, done_db)):
            out = folder.file("out.db")
            merged = support.bench("merge", out, first, second, check=False)
            self.assertEqual(merged.returncode, 1, merged.stdout + merged.stderr)
            self.assertRegex(merged.stdout, r"^conflict: run p-A-1 \(A on p #1\): (done|failed) in \S+, "
                             r"(failed|done) in \S+ \(digest [0-9a-f]{64} in both\)\n1 conflict")
            self.assertFalse(os.path.exists(out))


class References(unittest.TestCase):
    def test_a_references_runs_are_never_the_stores_own(self):
        from objeval.bench.study.published import load_results
        from objeval.bench.study.report.references import add_references
        _, db, ref = hand_made_and_copy(self)
        # The reference's campaign names B and C, its runs A, B and C.
        settings = json.loads(support.meta(ref, "settings"))
        settings["solvers"] = [solver for solver in settings["solvers"] if solver["name"] != "A"]
        change(ref, ("UPDATE meta SET value = ? WHERE name = 'settings'", (json.dumps(settings),)))
        own = load_results(db)
        results = add_references(load_results(db), [ref])
        store_solvers = set(own.solver_names)
        for run in results.runs[len(own.runs):]:
            self.assertEqual(run.reference, "copy")
            self.assertNotIn(run.solver, store_solvers)
        self.assertEqual(sorted({run.solver for run in results.runs[len(own.runs):]}), ["copy: B", "copy: C"])
        self.assertEqual(sum(1 for run in results.runs if run.solver == "A"),
                         sum(1 for run in own.runs if run.solver == "A"))
        self.assertTrue(all(solver in store_solvers or solver.startswith("copy: ")
                            for _, solver, _ in results.plan))
        self.assertIn("5 runs of solvers its campaign does not name, left out", results.references[0].notes)


class Upgrade(unittest.TestCase):
    """upgrade runs nothing a store names, and says in one line what it
    cannot upgrade."""

    def setUp(self):
        self.folder = support.Folder()
        self.addCleanup(self.folder.cleanup)
        self.path = self.folder.file("old.db")
        schema_1_store(self.path, support.smoke()[1])

    def test_a_definition_that_names_a_command_is_not_run(self):
        mark = self.folder.file("ran")
        db = sqlite3.connect(self.path)
        rows = db.execute("SELECT key, definition FROM runs WHERE library = 'builtin' ORDER BY key").fetchall()
        db.close()
        changed = []
        for (key, text), how in zip(rows, ("command", "command with its key", "not json", "another run's")):
            definition = json.loads(text)
            if how.startswith("command"):
                definition["solver"] = {"name": definition["solver"]["name"], "library": "command",
                                        "command": ["touch", mark], "timeout": 10, "options": {}}
                if how == "command with its key":  # the key made from the command: still not run
                    definition["key"] = run_key({name: definition[name] for name in IDENTITY_KEYS})
                    change(self.path, ("UPDATE runs SET key = ? WHERE key = ?", (definition["key"], key)),
                           ("UPDATE improvements SET run = ? WHERE run = ?", (definition["key"], key)))
                    key = definition["key"]
                text = json.dumps(definition)
            elif how == "not json":
                text = "{not json"
            else:
                definition["repetition"] += 7  # a definition that is not the one its key was made from
                text = json.dumps(definition)
            change(self.path, ("UPDATE runs SET definition = ? WHERE key = ?", (text, key)))
            changed.append(key)
        done = support.bench("upgrade", self.path, "--jobs", 1, check=False)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(mark), "upgrade ran a command the store named")
        self.assertIn("4 runs removed", done.stdout)
        self.assertEqual(set(changed) & set(support.runs(self.path)), set())

    def test_what_it_cannot_upgrade_is_one_line(self):
        cases = {
            "a repeated plan position": ["UPDATE plan SET position = 0 WHERE position = 1"],
            "a missing column": ["ALTER TABLE runs DROP COLUMN host"],
            "no meta table": ["DROP TABLE meta", "CREATE TABLE other (x)"],
        }
        pristine = self.folder.copy(self.path, "pristine.db")
        for name, statements in cases.items():
            with self.subTest(name):
                shutil.copy(pristine, self.path)
                change(self.path, *statements)
                done = support.bench("upgrade", self.path, "--jobs", 1, check=False)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(len([line for line in done.stderr.splitlines() if "upgrading" not in line]), 1,
                                 done.stderr)
        done = support.bench("upgrade", self.folder.file("mistyped.db"), check=False)
        self.assertEqual((done.returncode, done.stderr), (1, "objeval-bench: no store at %s\n"
                                                          % self.folder.file("mistyped.db")))
        self.assertEqual(sorted(os.listdir(self.folder.path)), ["old.db", "pristine.db"])


class ChannelFolder(unittest.TestCase):
    """The end of a run removes only what the workbench made, whatever its
    command made the channel folder's link say."""

    def setUp(self):
        self.folder = support.Folder()
        self.addCleanup(self.folder.cleanup)
        self.victim = self.folder.file("victim")
        os.mkdir(self.victim)
        support.write(self.victim, "precious", "keep me")
        # A look-alike of a channel folder, which the run did not make.
        self.look_alike = tempfile.mkdtemp(prefix=processes.CHANNEL_FOLDER_PREFIX, dir="/tmp")
        self.addCleanup(shutil.rmtree, self.look_alike, True)

    def test_a_run_whose_command_changed_the_link(self):
        from objeval.bench.campaigns import campaign as campaigns
        from objeval.bench.runs.runner import execute_run
        from test_bench_command_solver import solver_table
        deep = os.path.join(self.folder.path, "d" * 60, "e" * 60)
        os.makedirs(deep)
        for victim in (self.victim, self.look_alike):
            with self.subTest(victim):
                text = support.campaign_text(budget=1, repetitions=1, problems=support.PLOVANE, solvers=solver_table(
                    "s", "/bin/sh -c 'ln -sfn %s ../%s && test -L ../%s'" % (victim, processes.CHANNEL_FOLDER_LINK,
                                                                           processes.CHANNEL_FOLDER_LINK)))
                previous, tempfile.tempdir = tempfile.tempdir, deep
                try:
                    result = execute_run(campaigns.load("c.toml", text=text).runs[0].definition)
                finally:
                    tempfile.tempdir = previous
                self.assertEqual(result.message, "the command made no evaluation (did it run {program}?)")
                self.assertTrue(os.path.isdir(victim))
                self.assertEqual(os.listdir(deep), [], "the run's folder is removed")
        self.assertEqual(os.listdir(self.victim), ["precious"])

    def test_the_sweep_after_a_killed_run(self):
        parent = self.folder.file("parent")
        os.mkdir(parent)
        made = tempfile.mkdtemp(prefix=processes.CHANNEL_FOLDER_PREFIX, dir="/tmp")
        self.addCleanup(shutil.rmtree, made, True)
        for target in (self.victim, self.victim + "/../victim", made):
            run = tempfile.mkdtemp(prefix=processes.RUN_FOLDER_PREFIX, dir=parent)
            support.write(run, processes.OWNER_LOCK, "")
            os.symlink(target, os.path.join(run, processes.CHANNEL_FOLDER_LINK))
        processes.sweep_run_folders(parent)
        self.assertEqual(os.listdir(parent), [])
        self.assertEqual(os.listdir(self.victim), ["precious"])
        self.assertFalse(os.path.exists(made), "the channel folder a killed run made is swept with it")


class ChannelPeers(unittest.TestCase):
    def test_only_the_runs_own_processes_evaluate(self):
        from test_bench_command_solver import ServedChannel
        from objeval.locations import logged_program
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        run = folder.file("objeval-run-a")
        served = ServedChannel(folder.path, budget=10)
        self.addCleanup(served.close)
        served.channel.run_folder = run
        work = folder.file("work")
        os.mkdir(work)
        support.write(work, "input.txt", "0.5 " * 12)
        cases = (("the run's mark", {"OBJEVAL_RUN_FOLDER": run}, True),
                 ("another run's mark", {"OBJEVAL_RUN_FOLDER": run + "b"}, False),
                 ("a mark that only starts alike", {"OBJEVAL_RUN_FOLDER": folder.file("objeval-run-")}, False),
                 ("no mark", {}, False))
        for name, mark, served_it in cases:
            with self.subTest(name):
                environment = dict(mark, OBJEVAL_CHANNEL=served.channel.path)
                said = subprocess.run([logged_program("plovane")], cwd=work, env=environment, capture_output=True,
                                      text=True, timeout=60)
                served.settle()
                self.assertEqual(said.stdout, "" if served_it else "Can not evaluate: the workbench runs another "
                                 "model!!!")
        self.assertEqual(len(served.channel.evaluations()[1]), 1)


class ReproduceLabels(unittest.TestCase):
    """reproduce compares every published label with the campaign's plan,
    refuses a key published twice and names the planned runs left out."""

    def test_labels_and_coverage_that_lie(self):
        from objeval.bench.study import published
        from test_bench_published import STUDY, lines_of, write_lines
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        lines = lines_of(published.default_path(STUDY))
        header, runs = json.loads(lines[0]), [json.loads(line) for line in lines[1:]]
        other_solver = next(run["solver"] for run in runs if run["solver"] != runs[0]["solver"])
        other_problem = next(run["problem"] for run in runs if run["problem"] != runs[0]["problem"])

        def relabelled(**labels):
            return [dict(runs[0], **labels)] + runs[1:], header

        def dropped(said):
            changed = dict(header, runs=len(runs) - 2)
            if said:
                changed["not_stored"] = header["not_stored"] + [[run["key"], run["problem"], run["solver"],
                                                                 run["repetition"]] for run in runs[-2:]]
            return runs[:-2], changed

        cases = (
            ("another solver", relabelled(solver=other_solver), "solver"),
            ("another problem", relabelled(problem=other_problem), "problem"),
            ("another repetition", relabelled(repetition=runs[0]["repetition"] + 1), "repetition"),
            ("a budget claimed 10x", relabelled(budget=runs[0]["budget"] * 10), "budget"),
            ("a run duplicated under another solver",
             (runs + [dict(runs[0], solver=other_solver)], dict(header, runs=len(runs) + 1)), None),
            ("runs dropped", dropped(said=False), "leaves it out"),
            ("runs dropped, said not stored", dropped(said=True), None),
        )
        for name, (changed_runs, changed_header), fault in cases:
            with self.subTest(name):
                path = write_lines(folder.file("lying.published.jsonl.xz"),
                                   [json.dumps(changed_header, sort_keys=True)]
                                   + [json.dumps(run, sort_keys=True) for run in changed_runs])
                done = support.bench("reproduce", STUDY, "--published", path, "--jobs", 2, check=False)
                if name.startswith("a run duplicated"):
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertIn("publishes 1 run more than once", done.stderr)
                    self.assertEqual(done.stdout, "")
                elif name.endswith("said not stored"):
                    self.assertEqual(done.returncode, 0, done.stdout)
                    self.assertIn("not published: 2 runs of the plan, which the published result says were not "
                                  "stored: %s (" % runs[-2]["key"], done.stdout)
                else:
                    self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                    differing = [line for line in done.stdout.splitlines() if line.startswith("differs: ")]
                    self.assertTrue(differing, done.stdout)
                    self.assertIn(fault, differing[0])
                    self.assertNotIn("every run gave its published digest", done.stdout)


class Terminated(unittest.TestCase):
    def test_a_terminated_export_leaves_no_partial_file(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        # One long run: its CSV takes seconds to write.
        db = support.hand_store(folder.file("s.db"), [("p", "plovane", 12, 1)], ["A"],
                                [("p", "A", 1, "done", [float(i % 1000) for i in range(400000)], None)])
        out = folder.file("out")
        os.mkdir(out)
        process = subprocess.Popen(support.command("export", db, "--format", "csv", "--out",
                                                   os.path.join(out, "s.csv")),
                                   env=support.environment(), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while not os.listdir(out) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertTrue(os.listdir(out), "the export wrote nothing")
        process.send_signal(signal.SIGTERM)
        _, error = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 130, error)
        self.assertEqual(error, "objeval-bench: interrupted\n")
        self.assertEqual(os.listdir(out), [])


class SlurmOntoAStore(unittest.TestCase):
    def test_an_existing_merged_store_is_refused_up_front(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        campaign = support.write(folder.path, "c.toml", support.campaign_text())
        support.hand_made(folder.file("m.db"))
        done = support.bench("slurm", campaign, "--shards", 2, "--db", folder.file("m.db"), "--out",
                             folder.file("job.sh"), check=False)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("m.db exists", done.stderr)
        self.assertFalse(os.path.exists(folder.file("job.sh")))


if __name__ == "__main__":
    unittest.main()
