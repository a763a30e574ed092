"""The workbench against commands that misbehave, stores that were changed
and workers that were killed: what is stored is what happened, and every
run is bounded in time and memory and leaves nothing behind."""

import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import textwrap
import time
import tracemalloc
import unittest

import numpy

import objeval
from objeval.bench.campaigns import campaign as campaigns
from objeval.bench.runs.runner import execute_run
from objeval.bench.store.writer import Writer

import bench_support as support

PYTHON = sys.executable


def solver_table(name, command_text, timeout=None):
    text = '[[solver]]\nname = "%s"\nlibrary = "command"\ncommand = %s\n' % (name, json.dumps(command_text))
    return text + ("timeout = %r\n" % timeout if timeout is not None else "")


def script(folder, name, text):
    return support.write(folder, name, textwrap.dedent(text))


def wait_for(predicate, seconds=60):
    deadline = time.monotonic() + seconds
    while not predicate() and time.monotonic() < deadline:
        time.sleep(0.02)
    return predicate()


def read(path):
    try:
        with open(path) as file:
            return file.read()
    except OSError:
        return None


def run_folders(folder):
    return sorted(entry for entry in os.listdir(folder) if entry.startswith("objeval-run-"))


# An optimiser that evaluates through the stand-in: `EXTRA` evaluations past
# its budget (ignoring refusals), all in one folder.
EVALUATE = """
import os, subprocess, sys
program, budget, extra = os.environ["OBJEVAL_PROGRAM"], int(os.environ["OBJEVAL_BUDGET"]), int(sys.argv[1])
n = int(os.environ["OBJEVAL_N"])
for k in range(budget + extra):
    with open("input.txt", "w") as point:
        point.write(" ".join(["%.6f" % ((k % 7) / 7.0)] * n))
    subprocess.run([program], capture_output=True)
"""


class Outcomes(unittest.TestCase):
    """Runs whose command does what a careless or hostile command would."""

    @classmethod
    def setUpClass(cls):
        cls.folder = support.Folder()
        cls.evaluate = script(cls.folder.path, "evaluate.py", EVALUATE)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_with(self, command_text, timeout=60.0, budget=1):
        text = support.campaign_text(budget=budget, repetitions=1, problems=support.PLOVANE,
                                     solvers=solver_table("s", command_text, timeout))
        return execute_run(campaigns.load("c.toml", text=text).runs[0].definition)

    def test_what_the_command_does_to_files_changes_no_stored_value(self):
        """Three times its budget, a log of its own, the channel removed at
        the end: the store holds the budget's evaluations, each the
        library's value at its point."""
        hostile = script(self.folder.path, "hostile.py", EVALUATE + textwrap.dedent("""
            open("evaluations.log", "wb").write(b"OBJEVLOG" + bytes(10000))
            os.remove(os.environ["OBJEVAL_CHANNEL"])
            """))
        result = self.run_with("%s %s {budget}" % (PYTHON, hostile), budget=1)
        self.assertEqual((result.status, result.stop_reason, result.evaluations), ("done", "budget", 13))
        points = numpy.array([numpy.frombuffer(p, "<f4") for _, _, p in result.improvements])
        trace = numpy.frombuffer(result.trace, "<f4")
        self.assertEqual(objeval.evaluate_batch("plovane", points).tobytes(),
                         trace[[i for i, _, _ in result.improvements]].tobytes())

    def test_a_command_is_bounded_whatever_it_does(self):
        # (what, the command, what its run must say, at most how many seconds)
        stall = script(self.folder.path, "stall.py", """
            import os, socket, subprocess, sys
            held = []
            for _ in range(int(sys.argv[1])):
                s = socket.socket(socket.AF_UNIX)
                s.connect(os.environ["OBJEVAL_CHANNEL"])
                s.send(b"OBJEV")  # the start of a request, and then nothing
                held.append(s)
            open("input.txt", "w").write("0.5 " * 12)
            subprocess.run([os.environ["OBJEVAL_PROGRAM"]], check=True)
            """)
        loud = script(self.folder.path, "loud.py", """
            import sys
            block = b"x" * (1 << 20)
            for _ in range(200):
                sys.stdout.buffer.write(block)
            sys.stdout.buffer.write(b"the last words")
            sys.exit(3)
            """)
        # (what, the command, the run's status and the start of its message, at most how many seconds)
        cases = [
            ("connections that stall, then an evaluation", "%s %s 10" % (PYTHON, stall), ("done", None), 20),
            ("200 MB of output, then a failure", "%s %s" % (PYTHON, loud),
             ("failed", "the command ended with status 3: ...xxx"), 30),
        ]
        for what, command_text, (status, message), seconds in cases:
            with self.subTest(what):
                started = time.monotonic()
                result = self.run_with(command_text, timeout=60)
                self.assertLess(time.monotonic() - started, seconds)
                self.assertEqual(result.status, status, result.message)
                if message:
                    self.assertTrue(result.message.startswith(message), result.message[:200])
                    self.assertTrue(result.message.endswith("the last words"))
                    self.assertLess(len(result.message), 2100, "only the end of the output is kept")
        started = time.monotonic()
        result = self.run_with("/bin/sh -c 'exec sleep 60'", timeout=1)
        self.assertLess(time.monotonic() - started, 15)
        self.assertIn("ran past its timeout of 1 s", result.message)

    def test_everything_a_run_starts_ends_with_it(self):
        """Helpers in the background, in a session of their own, and their
        children handed to init: none outlives the run, nor does its folder."""
        pids = self.folder.file("pids")
        command_text = ("/bin/sh -c 'sleep 60 & echo $! >> %s; setsid sleep 60 & echo $! >> %s; "
                        "(sh -c \"sleep 60 & echo \\$! >> %s\" &); sleep 0.2; "
                        "echo 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 > input.txt; \"$OBJEVAL_PROGRAM\"'"
                        % (pids, pids, pids))
        private = tempfile.mkdtemp(dir=self.folder.path)
        previous, tempfile.tempdir = tempfile.tempdir, private
        try:
            result = self.run_with(command_text)
        finally:
            tempfile.tempdir = previous
        self.assertEqual((result.status, result.evaluations), ("done", 1), result.message)
        started = [int(pid) for pid in read(pids).split()]
        self.assertEqual(len(started), 3)
        self.assertEqual([pid for pid in started if support.alive(pid)], [])
        self.assertEqual(os.listdir(private), [])


class KilledCampaigns(unittest.TestCase):
    """The command itself interrupted, terminated or killed while a command
    solver's run is under way, and a worker killed from outside."""

    def setUp(self):
        self.folder = support.Folder()
        self.tmp = os.path.join(self.folder.path, "tmp")
        os.mkdir(self.tmp)
        self.pids = self.folder.file("pids")
        # The first run of each key (no mark yet) starts a helper in a session
        # of its own and waits; a later one evaluates once and ends.
        waiter = script(self.folder.path, "waiter.py", """
            import os, subprocess, sys, time
            mark = os.path.join(sys.argv[1], "mark-" + os.environ["OBJEVAL_SEED"])
            if not os.path.exists(mark):
                open(mark, "w").close()
                helper = subprocess.Popen(["setsid", "sleep", "120"])
                with open(sys.argv[2], "a") as pids:
                    pids.write("%d %d %d\\n" % (os.getpid(), os.getppid(), helper.pid))
                time.sleep(120)
            open("input.txt", "w").write("0.5 " * 12)
            subprocess.run([os.environ["OBJEVAL_PROGRAM"]], check=True)
            """)
        solvers = solver_table("wait", "%s %s %s %s" % (PYTHON, waiter, self.folder.path, self.pids)) + \
            support.RANDOM
        self.campaign = support.write(self.folder.path, "killed.toml", support.campaign_text(
            budget=1, repetitions=1, problems=support.PLOVANE, solvers=solvers))
        self.db = self.folder.file("killed.db")

    def tearDown(self):
        self.folder.cleanup()

    def start(self):
        environment = dict(support.environment(), TMPDIR=self.tmp)
        return subprocess.Popen(support.command("run", self.campaign, "--db", self.db, "--jobs", 2),
                                env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def started(self):
        """(the command's pid, its worker's pid, the helper's pid) once the waiter runs."""
        self.assertTrue(wait_for(lambda: read(self.pids)), "the command never ran")
        return [int(pid) for pid in read(self.pids).split()]

    def test_interrupted_or_terminated_a_campaign_leaves_nothing_behind(self):
        for how in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal.Signals(how).name):
                for path in (self.pids, self.db):
                    if os.path.exists(path):
                        os.remove(path)
                for mark in os.listdir(self.folder.path):
                    if mark.startswith("mark-"):
                        os.remove(os.path.join(self.folder.path, mark))
                process = self.start()
                command, _, helper = self.started()
                process.send_signal(how)
                _, stderr = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 130, stderr)
                self.assertIn("interrupted;", stderr)
                self.assertFalse(support.alive(command) or support.alive(helper), "a process of the run outlived it")
                self.assertEqual(run_folders(self.tmp), [])

    def test_a_killed_campaigns_leftovers_are_swept_by_the_next(self):
        process = self.start()
        _, worker, helper = self.started()
        process.kill()
        process.wait()
        self.assertTrue(wait_for(lambda: not support.alive(worker, seconds=0)), "the worker ends with the campaign")
        done = subprocess.run(support.command("run", self.campaign, "--db", self.db, "--jobs", 1),
                              env=dict(support.environment(), TMPDIR=self.tmp), capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(support.alive(helper), "the killed run's helper is ended by the next run")
        self.assertEqual(run_folders(self.tmp), [])

    def test_a_run_whose_worker_is_killed_is_not_a_result(self):
        process = self.start()
        _, worker, helper = self.started()
        os.kill(worker, signal.SIGKILL)
        stdout, stderr = process.communicate(timeout=120)
        self.assertEqual(process.returncode, 1, stderr)
        self.assertRegex(stderr, r"1 run lost through no fault of its own, and not stored: wait on plovane #1 "
                                 r"\(its worker process was ended by SIGKILL\); the same command runs it again")
        self.assertIn("2 planned: 1 done, 0 failed, 0 running, 1 to run", stdout)
        again = subprocess.run(support.command("run", self.campaign, "--db", self.db, "--jobs", 1),
                               env=dict(support.environment(), TMPDIR=self.tmp), capture_output=True, text=True,
                               timeout=120)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertIn("1 stored, 1 to run", again.stderr)
        self.assertIn("2 planned: 2 done", again.stdout)
        self.assertFalse(support.alive(helper))
        self.assertEqual(run_folders(self.tmp), [])


class RetryFailed(unittest.TestCase):
    def test_failed_runs_are_results_unless_asked_again(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        solvers = support.FAILING_DE + support.RANDOM
        campaign = support.write(folder.path, "failing.toml", support.campaign_text(solvers=solvers, repetitions=1))
        db = folder.file("failing.db")
        support.bench("run", campaign, "--db", db, "--quiet")
        before = support.runs(db)
        self.assertIn("4 stored, 0 to run", support.bench("run", campaign, "--db", db).stderr)
        again = support.bench("run", campaign, "--db", db, "--retry-failed")
        self.assertIn("2 stored, 2 to run", again.stderr)
        self.assertEqual(support.runs(db), before, "run again, the same failures, stored once each")
        self.assertEqual(support.count(db, "SELECT count(*) FROM improvements WHERE run NOT IN "
                                           "(SELECT key FROM runs)"), 0)


class ChangedStores(unittest.TestCase):
    """verify and replay against stores whose columns were changed."""

    @classmethod
    def setUpClass(cls):
        cls.folder = support.Folder()
        solvers = support.FAILING_DE + support.CRS + support.RANDOM
        campaign = support.write(cls.folder.path, "mixed.toml", support.campaign_text(solvers=solvers, repetitions=1))
        cls.db = cls.folder.file("mixed.db")
        support.bench("run", campaign, "--db", cls.db, "--quiet")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def changed(self, sql, *parameters):
        path = self.folder.copy(self.db, "changed.db")
        db = sqlite3.connect(path)
        db.execute(sql, parameters)
        db.commit()
        db.close()
        return path

    def key(self, solver, problem="plovane"):
        return support.count(self.db, "SELECT key FROM runs WHERE solver = ? AND problem = ?", solver, problem)

    def test_verify_checks_every_column_a_person_reads(self):
        crs, bad = self.key("crs"), self.key("bad-de")
        cases = [
            ("a run's solver relabelled", "UPDATE runs SET solver = 'random' WHERE key = ?", crs,
             "its solver column says 'random', its definition 'crs'"),
            ("a run's problem relabelled", "UPDATE runs SET problem = 'mirrowen' WHERE key = ?", crs,
             "its problem column says 'mirrowen', its definition 'plovane'"),
            ("a run's repetition", "UPDATE runs SET repetition = 2 WHERE key = ?", crs,
             "its repetition column says 2, its definition 1"),
            ("a run's seed", "UPDATE runs SET seed = seed + 1 WHERE key = ?", crs, "its seed column says"),
            ("a run's budget", "UPDATE runs SET budget_evaluations = budget_evaluations * 2 WHERE key = ?", crs,
             "its budget_evaluations column says"),
            ("a failed run made done", "UPDATE runs SET status = 'done', stop_reason = 'budget', message = NULL "
             "WHERE key = ?", bad, "it made 1 of its 260 evaluations, but its stop reason is 'budget'"),
            ("a done run made failed", "UPDATE runs SET status = 'failed' WHERE key = ?", crs,
             "it is stored as failed, but stopped with 'budget' and says None"),
            ("the library version", "UPDATE runs SET library_version = '9.9.9' WHERE key = ?", crs,
             "it was made with objeval '9.9.9', which the store does not say it was made with"),
            ("a definition relabelled to match",
             "UPDATE runs SET solver = 'random', definition = replace(definition, '\"name\":\"crs\"', "
             "'\"name\":\"random\"') WHERE key = ?", crs, "its definition is not the one its key was made from"),
        ]
        for what, sql, key, message in cases:
            with self.subTest(what):
                done = support.bench("verify", self.changed(sql, key), "--programs", 0, check=False)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn("mismatch: run %s (" % key, done.stdout)
                self.assertIn(message, done.stdout)
        self.assertEqual(support.bench("verify", self.db, "--programs", 0).returncode, 0)

    def test_replay_compares_the_outcome_and_reads_no_broken_definition(self):
        bad, crs = self.key("bad-de"), self.key("crs")
        cases = [
            ("a failed run made done, and consistent", "UPDATE runs SET status = 'done', stop_reason = 'success', "
             "message = NULL WHERE key = ?", bad, "stored done (success, 1 evaluations), replayed failed (error, "
             "1 evaluations): ValueError"),
            ("a byte of a definition flipped (no JSON)", "UPDATE runs SET definition = '#' || substr(definition, 2) "
             "WHERE key = ?", crs, "the stored definition cannot be read"),
            ("a number of a definition changed", "UPDATE runs SET definition = replace(definition, "
             "'\"repetition\":1', '\"repetition\":7') WHERE key = ?", crs,
             "the stored definition is not the one the run's key %s was made from; not replayed" % crs),
        ]
        for what, sql, key, message in cases:
            with self.subTest(what):
                done = support.bench("replay", self.changed(sql, key), "--jobs", 2, check=False)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertIn("divergence: run %s (" % key, done.stdout)
                self.assertIn(message, done.stdout)


class ReplayedCommands(unittest.TestCase):
    def test_a_stores_commands_run_only_when_named(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        mark = folder.file("ran")
        command_text = "/bin/sh -c 'touch %s; echo 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5 > input.txt; " \
                       "\"$OBJEVAL_PROGRAM\"'" % mark
        campaign = support.write(folder.path, "c.toml", support.campaign_text(
            budget=1, repetitions=1, problems=support.PLOVANE, solvers=solver_table("sh", command_text) + support.RANDOM))
        db = folder.file("c.db")
        support.bench("run", campaign, "--db", db, "--quiet")
        os.remove(mark)
        left_out = support.bench("replay", db)
        self.assertEqual(left_out.stdout, "replayed 1 of 2 runs; 1 run of command solvers left out (replay them "
                                          "with --commands sh): every run gave its stored digest\n")
        self.assertFalse(os.path.exists(mark), "no command of the store ran")
        named = support.bench("replay", db, "--commands", "sh")
        self.assertTrue(named.stdout.startswith("running the command of solver sh, as the store names it: %s\n"
                                                % command_text), named.stdout)
        self.assertIn("replayed 2 of 2 runs: every run gave its stored digest", named.stdout)
        self.assertTrue(os.path.exists(mark))
        os.remove(mark)
        programs = os.path.dirname(support.bench("programs", "--logged").stdout.strip())
        self.assertIn("replayed 2 of 2 runs", support.bench("replay", db, "--commands", "sh", "--bin", programs).stdout)
        self.assertTrue(os.path.exists(mark), "the stand-ins of --bin DIR/logged")
        no_stand_ins = support.bench("replay", db, "--commands", "sh", "--bin", folder.path, check=False)
        self.assertEqual(no_stand_ins.returncode, 2)
        self.assertIn("holds no logged/ folder of logging stand-ins", no_stand_ins.stderr)
        unknown = support.bench("replay", db, "--commands", "nope", check=False)
        self.assertEqual(unknown.returncode, 2)
        self.assertIn("--commands names nope, but the store has no command solver of that name (it has: sh)",
                      unknown.stderr)


class Limits(unittest.TestCase):
    def test_limits_a_run_cannot_hold_are_refused_up_front(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        timeout = solver_table("c", "/bin/true {program}", timeout=1e10)
        cases = [
            ("a timeout of 1e10", support.campaign_text(solvers=timeout), "timeout = 10000000000.0 seconds is more "
             "than a run may take: the largest accepted is 10000000"),
            ("a timeout of 1e300", support.campaign_text(solvers=timeout.replace("1e10", "1e300").replace(
                "10000000000.0", "1e300")), "the largest accepted is 10000000"),
            ("a budget of 2^63 - 1", support.campaign_text(budget=2 ** 63 - 1),
             "is more than a run can hold (50,000,000 evaluations) for plovane (N = 12): the largest budget "
             "accepted here is 3846153"),
            ("a budget of 10^8", support.campaign_text(budget=10 ** 8), "the largest budget accepted here is 3846153"),
            ("10^12 repetitions", support.campaign_text(repetitions=10 ** 12), "1000000000000 repetitions of 2 "
             "problems x 3 solvers is 6,000,000,000,000 runs, more than a campaign may plan (10,000,000): the most "
             "repetitions accepted here are 1666666"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                path = support.write(folder.path, "limits.toml", text)
                done = support.bench("run", path, check=False)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(sorted(os.listdir(folder.path)), ["limits.toml"], "nothing was written")

    def test_a_large_plan_is_written_in_bounded_memory(self):
        """24,000 runs planned into a store: what is held at once stays far
        below what holding the plan would take (some 40 MB here)."""
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        text = support.campaign_text(budget=1, repetitions=2000, problems=support.PLOVANE + support.MIRROWEN_RANDOM,
                                     solvers=support.STOCHASTIC_SOLVERS + support.RANDOM.replace('"random"', '"r2"', 1)
                                     + support.RANDOM.replace('"random"', '"r3"', 1)
                                     + support.RANDOM.replace('"random"', '"r4"', 1))
        campaign = campaigns.load(folder.file("large.toml"), text=text)
        self.assertEqual(campaign.run_count, 24000)
        tracemalloc.start()
        try:
            with Writer(folder.file("large.db"), campaign, None) as store:
                self.assertEqual(store.pending(), 24000)
                first = next(store.pending_definitions())
            peak = tracemalloc.get_traced_memory()[1]
        finally:
            tracemalloc.stop()
        self.assertEqual(first.solver["name"], "crs")
        self.assertLess(peak, 4 * 2 ** 20, "%d bytes at the peak" % peak)
        # Each pending run handed out once, the longest first, and none that is stored.
        with Writer(folder.file("large.db"), campaign, None) as store:
            stored = {run.key for run, _ in zip(campaign.iter_runs(), range(7))}
            store.db.executemany("INSERT INTO runs (key, problem, model, n, solver, library, algorithm, repetition, "
                                 "seed, status, evaluations, budget_evaluations, stop_reason, seconds, solver_version, "
                                 "library_version, digest, trace, checkpoints, definition, host, finished, "
                                 "after_start) VALUES (?, '', '', 0, '', '', '', 0, 0, 'done', 0, 0, '', 0, '', '', '', "
                                 "x'', x'', '', '', '', x'')",
                                 [(key,) for key in stored])
            self.assertEqual(store.pending(), 24000 - 7)
            handed = [(definition.key, definition.budget_evaluations) for definition in store.pending_definitions()]
        keys = [key for key, _ in handed]
        self.assertEqual(len(keys), len(set(keys)))
        self.assertEqual(set(keys), {run.key for run in campaign.iter_runs()} - stored)
        self.assertEqual([evaluations for _, evaluations in handed],
                         sorted((evaluations for _, evaluations in handed), reverse=True))


if __name__ == "__main__":
    unittest.main()
