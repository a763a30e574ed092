"""What the workbench's tests share: campaign texts, the real command, stores."""

import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import textwrap

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.path.dirname(HERE)


def environment():
    """The environment of this test, with the package importable by the command."""
    env = dict(os.environ)
    path = env.get("PYTHONPATH", "")
    if PYTHON_DIR not in path.split(os.pathsep):
        env["PYTHONPATH"] = PYTHON_DIR + (os.pathsep + path if path else "")
    return env


def command(*args):
    """The workbench command as a user runs it."""
    return [sys.executable, "-m", "objeval.bench"] + [str(a) for a in args]


def bench(*args, check=True, timeout=300, cwd=None):
    """Runs the command to its end; returns the completed process."""
    done = subprocess.run(command(*args), capture_output=True, text=True, env=environment(), timeout=timeout,
                          cwd=cwd)
    if check and done.returncode != 0:
        raise AssertionError("objeval-bench %s failed (%d):\n%s%s" % (" ".join(map(str, args)), done.returncode,
                                                                       done.stdout, done.stderr))
    return done


def campaign_text(budget=20, repetitions=2, seed=7, problems=None, solvers=None, name="smoke"):
    """A campaign file's text. problems and solvers are TOML snippets."""
    if problems is None:
        problems = PLOVANE + MIRROWEN_RANDOM
    if solvers is None:
        solvers = STOCHASTIC_SOLVERS
    return textwrap.dedent("""\
        [campaign]
        name = "%s"
        seed = %d
        budget = %d
        repetitions = %d
        """) % (name, seed, budget, repetitions) + problems + solvers


PLOVANE = """
[[problem]]
model = "plovane"
lower = 0
upper = 1
start = 0.5
"""
MIRROWEN_RANDOM = """
[[problem]]
model = "mirrowen"
lower = 0
upper = 10
start = "random"
"""
CRS = """
[[solver]]
name = "crs"
library = "nlopt"
algorithm = "GN_CRS2_LM"
"""
DE = """
[[solver]]
name = "de"
library = "scipy"
method = "differential_evolution"
"""
RANDOM = """
[[solver]]
name = "random"
library = "builtin"
"""
# One seeded solver from each library: NLopt's own generator, a NumPy
# Generator handed to SciPy, and the built-in random search.
STOCHASTIC_SOLVERS = CRS + DE + RANDOM


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write(text)
    return path


def runs(path):
    """Every stored run by key: its row (without timings and host) and its
    improvements."""
    db = sqlite3.connect(path)
    try:
        rows = {}
        for row in db.execute("""SELECT key, problem, solver, repetition, seed, status, evaluations, best_value,
                                        best_evaluation, best_point, stop_reason, message, digest, trace,
                                        point_hashes
                                 FROM runs"""):
            rows[row[0]] = row[1:]
        improvements = {}
        for key, evaluation, value, point in db.execute(
                "SELECT run, evaluation, value, point FROM improvements ORDER BY run, evaluation"):
            improvements.setdefault(key, []).append((evaluation, value, point))
        return {key: (row, tuple(improvements.get(key, ()))) for key, row in rows.items()}
    finally:
        db.close()


def digests(path):
    return {key: value[0][11] for key, value in runs(path).items()}


def count(path, sql):
    db = sqlite3.connect(path)
    try:
        return db.execute(sql).fetchone()[0]
    finally:
        db.close()


class Folder:
    """A temporary folder for one test class."""

    def __init__(self):
        self._folder = tempfile.TemporaryDirectory(prefix="objeval-bench-test-")
        self.path = self._folder.name

    def file(self, name):
        return os.path.join(self.path, name)

    def smoke_store(self, jobs, db="smoke.db"):
        """Runs the smoke campaign into a store here; returns the campaign's
        path and the store's."""
        campaign = write(self.path, "smoke.toml", campaign_text())
        store = self.file(db)
        bench("run", campaign, "--jobs", jobs, "--db", store, "--quiet")
        return campaign, store

    def copy(self, path, name):
        """A copy of the file at path, here under name, for a test to change."""
        copied = self.file(name)
        shutil.copy(path, copied)
        return copied

    def cleanup(self):
        self._folder.cleanup()
