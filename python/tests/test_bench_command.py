"""The objeval-bench command end to end: the same runs however they are spread
out, kill -9 and resume, changed campaigns, shards, failures, what it prints."""

import fcntl
import json
import os
import pty
import shutil
import signal
import sqlite3
import struct
import subprocess
import termios
import time
import unittest

from objeval.bench.runs.definition import RunDefinition
from objeval.bench.runs.runner import execute_run

import bench_support as support

folder = None
SMOKE = None       # the smoke campaign (3 solvers x 2 models x 2 repetitions), in this module's folder
REFERENCE = None   # its store, made with --jobs 2 (the test run's, never changed)


def setUpModule():
    global folder, SMOKE, REFERENCE
    folder = support.Folder()
    shared_campaign, REFERENCE = support.smoke()
    SMOKE = folder.copy(shared_campaign, "smoke.toml")


def tearDownModule():
    folder.cleanup()


def copy_of_reference(name):
    return folder.copy(REFERENCE, name)


def has_dask():
    try:
        import distributed  # noqa: F401
    except ImportError:
        return False
    return True


class SameRunsEverywhere(unittest.TestCase):
    def test_reference_holds_every_run_done(self):
        runs = support.runs(REFERENCE)
        self.assertEqual(len(runs), 12)
        self.assertEqual({row["status"] for row, _ in runs.values()}, {"done"})
        self.assertEqual(support.count(REFERENCE, "SELECT count(*) FROM running"), 0)

    def test_each_run_reruns_from_what_the_store_holds(self):
        db = sqlite3.connect(REFERENCE)
        stored = db.execute("SELECT definition, digest, trace FROM runs").fetchall()
        db.close()
        for definition, digest, trace in stored:
            again = execute_run(RunDefinition.from_json(definition))
            self.assertEqual((again.digest, again.trace), (digest, trace))

    def test_one_worker_process_gives_identical_runs(self):
        path = folder.file("spread-1.db")
        support.bench("run", SMOKE, "--db", path, "--quiet", "--jobs", 1)
        self.assertEqual(support.runs(path), support.runs(REFERENCE))

    @unittest.skipUnless(has_dask(), "Dask's distributed package is not installed (Debian: python3-distributed)")
    def test_a_local_dask_cluster_gives_identical_runs(self):
        path = folder.file("spread-dask.db")
        support.bench("run", SMOKE, "--db", path, "--quiet", "--dask", "local", "--jobs", 2)
        self.assertEqual(support.runs(path), support.runs(REFERENCE))

    def test_two_or_three_shards_hold_every_run_exactly_once(self):
        for count in (2, 3):
            with self.subTest(shards=count):
                found = {}
                for index in range(1, count + 1):
                    support.bench("run", SMOKE, "--shard", "%d/%d" % (index, count), "--quiet")
                    path = os.path.join(folder.path, "smoke.shard-%d-of-%d.db" % (index, count))
                    shard = support.runs(path)
                    self.assertFalse(set(shard) & set(found), "a run in two shards")
                    found.update(shard)
                self.assertEqual(found, support.runs(REFERENCE))

    def test_a_store_serves_one_shard_only(self):
        path = folder.file("one-shard.db")
        support.bench("run", SMOKE, "--shard", "1/2", "--db", path, "--quiet")
        done = support.bench("run", SMOKE, "--shard", "2/2", "--db", path, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("holds shard 1/2; this command asks for shard 2/2", done.stderr)


@unittest.skipUnless(has_dask() and shutil.which("dask-scheduler") and shutil.which("dask-worker"),
                     "Dask's scheduler and worker commands are not installed (Debian: python3-distributed)")
class RealDaskCluster(unittest.TestCase):
    """A scheduler and two workers started with Dask's own commands."""

    def setUp(self):
        self.processes = []
        address_file = folder.file("scheduler.json")
        if os.path.exists(address_file):
            os.remove(address_file)
        logs = open(folder.file("dask.log"), "w")
        self.addCleanup(logs.close)
        self.processes.append(subprocess.Popen(
            ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
             "--scheduler-file", address_file], env=support.environment(), stdout=logs, stderr=logs))
        deadline = time.monotonic() + 60
        while not os.path.exists(address_file) and time.monotonic() < deadline:
            time.sleep(0.1)
        time.sleep(0.2)  # the file is written in one piece, but give it that moment
        with open(address_file) as file:
            self.address = json.load(file)["address"]
        for _ in range(2):
            self.processes.append(subprocess.Popen(
                ["dask-worker", "--scheduler-file", address_file, "--nworkers", "1", "--nthreads", "1",
                 "--no-dashboard", "--host", "127.0.0.1"], env=support.environment(), stdout=logs, stderr=logs))

    def tearDown(self):
        for process in reversed(self.processes):
            process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def test_a_cluster_gives_identical_runs(self):
        self.assertTrue(self.address.startswith("tcp://127.0.0.1:"), self.address)
        path = folder.file("dask-cluster.db")
        done = support.bench("run", SMOKE, "--db", path, "--dask", self.address)
        self.assertIn("on a Dask cluster at %s" % self.address, done.stderr)
        self.assertEqual(support.runs(path), support.runs(REFERENCE))


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as file:
                    fields = file.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as file:
            return file.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class KillAndResume(unittest.TestCase):
    """The real command killed with SIGKILL at several points, then run again."""

    # Nelder-Mead without its tolerances uses the whole budget: runs long enough to be killed in.
    TEXT = support.campaign_text(budget=2000, name="long", solvers=support.CRS + support.RANDOM + """
[[solver]]
name = "nm"
library = "scipy"
method = "Nelder-Mead"
options = { xatol = 0, fatol = 0 }
""")

    def stored(self, path):
        try:
            return support.count(path, "SELECT count(*) FROM runs")
        except sqlite3.DatabaseError:
            return 0

    def kill_when(self, campaign, path, ready, meanwhile=None):
        process = subprocess.Popen(support.command("run", campaign, "--jobs", 2, "--db", path),
                                   env=support.environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 120
        while not ready() and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        if meanwhile:
            # Held still, so that what is seen does not depend on how fast it runs.
            process.send_signal(signal.SIGSTOP)
            meanwhile(campaign, path)
        workers = children(process.pid)
        process.send_signal(signal.SIGKILL)
        process.wait()
        deadline = time.monotonic() + 10
        while any(alive(pid) for pid in workers) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse([pid for pid in workers if alive(pid)], "a worker outlived its command")

    def while_it_runs(self, campaign, path):
        """A store has one writer; status shows the runs in flight."""
        second = support.bench("run", campaign, "--db", path, check=False)
        self.assertEqual(second.returncode, 1)
        self.assertIn("another objeval-bench is writing", second.stderr)
        self.assertRegex(support.bench("status", path).stdout, r"12 planned: \d+ done, 0 failed, [12] running")

    def test_a_killed_campaign_resumes_to_the_same_runs(self):
        campaign = support.write(folder.path, "long.toml", self.TEXT)
        reference = folder.file("long-reference.db")
        support.bench("run", campaign, "--jobs", 2, "--db", reference, "--quiet")
        path = folder.file("long-killed.db")
        points = [("as the store appears", lambda: os.path.exists(path), None),
                  ("after the first run, and what is seen then", lambda: self.stored(path) >= 1,
                   self.while_it_runs),
                  ("after 7 runs", lambda: self.stored(path) >= 7, None)]
        for _, ready, meanwhile in points:
            self.kill_when(campaign, path, ready, meanwhile)
        kept = self.stored(path)
        status = support.bench("status", path).stdout
        self.assertRegex(status, r"runs       12 planned: %d done, 0 failed, [12] interrupted \(they start over on "
                                 r"the next run\), \d+ to run" % kept)
        self.assertLess(kept, 12, "the last kill came before the end")
        done = support.bench("run", campaign, "--jobs", 2, "--db", path)
        self.assertIn("%d stored, %d to run" % (kept, 12 - kept), done.stderr)
        self.assertEqual(support.runs(path), support.runs(reference))
        self.assertEqual(support.count(path, "SELECT count(*) FROM running"), 0)


class ChangedCampaign(unittest.TestCase):
    def test_a_changed_file_is_refused_with_the_difference_and_the_store_is_untouched(self):
        path = copy_of_reference("changed.db")
        changed = support.write(folder.path, "changed.toml",
                                support.campaign_text(budget=30).replace("upper = 10", "upper = 9"))
        done = support.bench("run", changed, "--db", path, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("campaign.budget: 20 in the store, 30 in the file", done.stderr)
        self.assertIn("problem[2].upper: 10 in the store, 9 in the file", done.stderr)
        self.assertIn("--force", done.stderr)
        self.assertEqual(support.runs(path), support.runs(REFERENCE))

    def test_comments_and_layout_are_no_change(self):
        path = copy_of_reference("comments.db")
        text = "# the same campaign, written otherwise\n" + support.campaign_text().replace(" = ", "=")
        done = support.bench("run", support.write(folder.path, "comments.toml", text), "--db", path)
        self.assertIn("12 stored, 0 to run", done.stderr)

    def test_force_keeps_the_runs_the_new_campaign_still_has(self):
        path = copy_of_reference("forced.db")
        grown = support.write(folder.path, "grown.toml", support.campaign_text(repetitions=3))
        done = support.bench("run", grown, "--db", path, "--force")
        self.assertIn("18 runs (2 problems x 3 solvers x 3 repetitions), 12 stored, 6 to run", done.stderr)
        runs, reference = support.runs(path), support.runs(REFERENCE)
        self.assertEqual({key: runs[key] for key in reference}, reference)
        self.assertEqual(len(runs), 18)


    def test_force_with_another_seed_keeps_no_run_of_the_old_one(self):
        path = copy_of_reference("reseeded.db")
        reseeded = support.write(folder.path, "reseeded.toml", support.campaign_text(seed=8))
        done = support.bench("run", reseeded, "--db", path, "--force")
        self.assertIn("0 stored, 12 to run", done.stderr)
        self.assertIn("12 stored runs belong to an earlier campaign text (kept, not counted)", done.stdout)
        self.assertEqual(support.count(path, "SELECT count(*) FROM runs"), 24)


class FailedRuns(unittest.TestCase):
    def test_a_failing_solver_fails_its_runs_only(self):
        solvers = support.FAILING_DE + support.RANDOM
        campaign = support.write(folder.path, "failing.toml", support.campaign_text(solvers=solvers, repetitions=1))
        path = folder.file("failing.db")
        done = support.bench("run", campaign, "--db", path, "--jobs", 2)
        self.assertIn("4 planned: 2 done, 2 failed", done.stdout)
        self.assertRegex(done.stdout,
                         r"failed runs\n  bad-de on plovane #1 \(key [0-9a-f]{16}\): ValueError: .*population")
        self.assertRegex(done.stderr, r"bad-de on mirrowen #1: FAILED: ValueError")
        states = {row["solver"]: (row["status"], row["message"]) for row, _ in support.runs(path).values()}
        self.assertEqual(states["random"][0], "done")
        self.assertEqual(states["bad-de"][0], "failed")
        self.assertIn("population", states["bad-de"][1])
        again = support.bench("run", campaign, "--db", path)
        self.assertIn("4 stored, 0 to run", again.stderr, "a failed run is a stored result")


class WhatItPrints(unittest.TestCase):
    def test_plain_lines_then_the_summary(self):
        path = folder.file("lines.db")
        done = support.bench("run", SMOKE, "--db", path, "--jobs", 2)
        lines = done.stderr.splitlines()
        self.assertRegex(lines[0], r"^campaign smoke: 12 runs \(2 problems x 3 solvers x 2 repetitions\), "
                                   r"0 stored, 12 to run on 2 worker processes; store .*lines\.db$")
        self.assertEqual(len(lines), 13)
        self.assertRegex(lines[-1], r"^12/12  \w+ on \w+ #\d: \d+ evaluations, best -?[0-9.e+-]+, [\w ]+, [0-9.]+ s$")
        self.assertIn("runs       12 planned: 12 done, 0 failed, 0 running, 0 to run", done.stdout)
        self.assertRegex(done.stdout, r"\ncrs +nlopt GN_CRS2_LM +4 +4 +0 +0 +0 +[0-9,]+\n")
        self.assertEqual(done.stdout, support.bench("status", path).stdout)

    def test_quiet_prints_nothing(self):
        done = support.bench("run", SMOKE, "--db", folder.file("quiet.db"), "--quiet")
        self.assertEqual((done.stdout, done.stderr), ("", ""))

    def test_a_terminal_gets_a_progress_bar(self):
        controller, terminal = pty.openpty()
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 160, 0, 0))
        process = subprocess.Popen(support.command("run", SMOKE, "--db", folder.file("bar.db")),
                                   stdin=terminal, stdout=terminal, stderr=terminal, env=support.environment())
        os.close(terminal)
        output = b""
        while True:
            try:
                chunk = os.read(controller, 4096)
            except OSError:  # the terminal closed with the command
                break
            if not chunk:
                break
            output += chunk
        os.close(controller)
        self.assertEqual(process.wait(), 0)
        text = output.decode()
        self.assertRegex(text, r"\r\x1b\[K\[#+\] 12/12 runs  [0-9.kM]+ evals/s  0:00 left  \w+ on \w+ #\d best ")
        self.assertIn("best value", text)

    def test_status_of_what_is_no_store(self):
        for path, message in ((folder.file("none.db"), "no store at"), (SMOKE, "is not a workbench store")):
            with self.subTest(path):
                done = support.bench("status", path, check=False)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)

    def test_a_file_that_is_no_store_is_not_written(self):
        path = support.write(folder.path, "notes.db", "some notes\n")
        done = support.bench("run", SMOKE, "--db", path, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("is not a workbench store", done.stderr)
        with open(path) as file:
            self.assertEqual(file.read(), "some notes\n")


if __name__ == "__main__":
    unittest.main()
