"""Shards merged back into one store, and the Slurm script that makes them."""

import glob
import os
import shlex
import shutil
import sqlite3
import stat
import subprocess
import sys
import unittest

from objeval.bench.campaigns.shards import merged_shard

import bench_support as support

folder = None
SMOKE = None       # the smoke campaign's file
REFERENCE = None   # its store, made whole
SHARDS = None      # its two shards' stores
REFERENCE_SCRIPT = os.path.join(support.HERE, "data", "slurm_smoke_4.sh")


def setUpModule():
    global folder, SMOKE, REFERENCE, SHARDS
    folder = support.Folder()
    shared_campaign, REFERENCE = support.smoke()
    SMOKE = folder.copy(shared_campaign, "smoke.toml")
    SHARDS = []
    for index in (1, 2):
        SHARDS.append(folder.file("smoke.shard-%d-of-2.db" % index))
        support.bench("run", SMOKE, "--shard", "%d/2" % index, "--jobs", 2, "--db", SHARDS[-1], "--quiet")


def tearDownModule():
    folder.cleanup()


def leftovers(out):
    return glob.glob(os.path.join(os.path.dirname(out), "." + os.path.basename(out) + ".*"))


class Merge(unittest.TestCase):
    def test_two_shards_merge_into_the_unsharded_store(self):
        out = folder.file("merged.db")
        done = support.bench("merge", out, *SHARDS)
        self.assertRegex(done.stdout, r"^merged 2 stores into .*merged\.db: 12 runs \(\d+ from .*shard-1-of-2\.db, "
                                      r"\d+ from .*shard-2-of-2\.db; 0 met again, identical\), the whole campaign "
                                      r"smoke\n$")
        self.assertEqual(support.runs(out), support.runs(REFERENCE))
        self.assertEqual(support.meta(out, "shard"), "")
        self.assertEqual(support.count(out, "SELECT count(*) FROM plan"), 12)
        again = support.bench("run", SMOKE, "--db", out)
        self.assertIn("12 stored, 0 to run", again.stderr, "the merged store is the campaign's own store")
        self.assertEqual(leftovers(out), [])

    def test_a_run_met_twice_is_kept_once(self):
        out = folder.file("overlapping.db")
        first = len(support.runs(SHARDS[0]))
        done = support.bench("merge", out, SHARDS[0], REFERENCE)
        self.assertIn("; %d met again, identical)" % first, done.stdout)
        self.assertEqual(support.runs(out), support.runs(REFERENCE))

    def test_one_shard_alone_is_a_store_of_that_shard(self):
        out = folder.file("half.db")
        support.bench("merge", out, SHARDS[1])
        self.assertEqual(support.runs(out), support.runs(SHARDS[1]))
        self.assertEqual(support.meta(out, "shard"), "2/2")

    def test_a_conflict_is_listed_and_nothing_is_written(self):
        changed = folder.file("changed-shard.db")
        shutil.copy(SHARDS[1], changed)
        db = sqlite3.connect(changed)
        key, digest = db.execute("SELECT key, digest FROM runs ORDER BY key LIMIT 1").fetchone()
        db.execute("UPDATE runs SET digest = ? WHERE key = ?", ("f" * 64, key))
        db.commit()
        db.close()
        out = folder.file("conflict.db")
        done = support.bench("merge", out, REFERENCE, changed, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertRegex(done.stdout, r"^conflict: run %s \(\w+ on \w+ #\d\): digest %s in %s, f{64} in %s\n"
                         % (key, digest, REFERENCE, changed))
        self.assertTrue(done.stdout.endswith("1 conflict: the same run stored with different digests or statuses; nothing was "
                                             "written\n"))
        self.assertFalse(os.path.exists(out))
        self.assertEqual(leftovers(out), [])

    def test_stores_it_refuses(self):
        other = support.write(folder.path, "other.toml", support.campaign_text(seed=8))
        other_db = folder.file("other.shard-1-of-2.db")
        support.bench("run", other, "--shard", "1/2", "--db", other_db, "--quiet")
        existing = support.write(folder.path, "existing.db", "kept\n")
        cases = [("another campaign", folder.file("mixed.db"), (SHARDS[0], other_db),
                  "%s holds another campaign than %s:\n  file.campaign.seed: 7 in %s, 8 in %s"
                  % (other_db, SHARDS[0], SHARDS[0], other_db)),
                 ("an existing OUT", existing, SHARDS, "existing.db exists; merge writes a new store"),
                 ("no store", folder.file("nothing.db"), (SHARDS[0], SMOKE), "smoke.toml is not a workbench store")]
        for what, out, stores, message in cases:
            with self.subTest(what):
                done = support.bench("merge", out, *stores, check=False)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)
                self.assertEqual(os.path.exists(out), out == existing)
                self.assertEqual(leftovers(out), [])
        with open(existing) as file:
            self.assertEqual(file.read(), "kept\n")

    def test_the_shard_a_merged_store_holds(self):
        cases = [(["1/2", "2/2"], ""), (["1/4", "3/4"], "1,3/4"), (["1,3/4", "2/4", "4/4"], ""),
                 (["1/2", "1/3"], "1/2+1/3"), (["2/3", ""], ""), (["1/2+1/3", "2/3", "3/3"], "")]
        for texts, merged in cases:
            with self.subTest(texts):
                self.assertEqual(merged_shard(texts), merged)


class Slurm(unittest.TestCase):
    def campaign_in_an_awkward_folder(self):
        awkward = os.path.join(folder.path, "campaigns & co's $HOME")
        os.makedirs(awkward, exist_ok=True)
        return support.write(awkward, "smoke.toml", support.campaign_text())

    def test_the_script_is_the_reference_script(self):
        campaign = self.campaign_in_an_awkward_folder()
        done = support.bench("slurm", campaign, "--shards", 4)
        with open(REFERENCE_SCRIPT) as file:
            reference = file.read()
        self.assertEqual(done.stdout.replace(folder.path, "/FOLDER"), reference)

    def test_the_script_runs_the_shards_and_queues_their_merge(self):
        """Each task as Slurm would start it, with an sbatch that records the
        merge job it is given; then that job."""
        campaign = self.campaign_in_an_awkward_folder()
        script = os.path.join(folder.path, "smoke.slurm")
        command = shlex.join([sys.executable, "-m", "objeval.bench"])
        support.bench("slurm", campaign, "--shards", 2, "--out", script, "--command", command)
        tools = os.path.join(folder.path, "tools")
        os.makedirs(tools, exist_ok=True)
        sbatch = support.write(tools, "sbatch", "#!/bin/sh\nfor word in \"$@\"; do printf '%s\\n' \"$word\"; done "
                               "> \"$SBATCH_RECORD\"\n")
        os.chmod(sbatch, stat.S_IRWXU)
        record = os.path.join(folder.path, "sbatch.txt")
        environment = dict(support.environment(), PATH=tools + os.pathsep + os.environ["PATH"],
                           SBATCH_RECORD=record, SLURM_ARRAY_JOB_ID="4242")
        for task in ("1", "2"):
            done = subprocess.run(["bash", script], env=dict(environment, SLURM_ARRAY_TASK_ID=task), check=True,
                                  timeout=300, cwd=folder.path, capture_output=True, text=True)
            # What the task's output file gets: a line per run, then the shard's summary.
            self.assertRegex(done.stderr, r"campaign smoke, shard %s/2: .*\n1/\d+  \w+ on \w+ #\d: " % task)
            self.assertIn("runs       ", done.stdout)
        with open(record) as file:
            words = file.read().splitlines()
        self.assertIn("--dependency=afterok:4242", words)
        wrap = [word[len("--wrap="):] for word in words if word.startswith("--wrap=")]
        self.assertEqual(len(wrap), 1, "the merge is queued once, by the first task")
        subprocess.run(["sh", "-c", wrap[0]], env=environment, check=True, timeout=300, capture_output=True)
        merged = os.path.join(os.path.dirname(campaign), "smoke.db")
        self.assertEqual(support.runs(merged), support.runs(REFERENCE))

    def test_a_bad_campaign_or_shard_count(self):
        bad = support.write(folder.path, "bad.toml", support.campaign_text(budget=0))
        for args, message in (((bad, "--shards", 2), "budget: must be a whole number above 0"),
                              ((SMOKE, "--shards", 0), "--shards takes a whole number, 1 or more")):
            with self.subTest(message):
                done = support.bench("slurm", *args, check=False)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertIn(message, done.stderr)


class Help(unittest.TestCase):
    def test_every_command_has_help(self):
        for name in ("run", "status", "report", "verify", "replay", "merge", "slurm", "record-best", "upgrade"):
            with self.subTest(name):
                done = support.bench(name, "--help")
                self.assertTrue(done.stdout.startswith("usage: objeval-bench %s " % name), done.stdout)


if __name__ == "__main__":
    unittest.main()
