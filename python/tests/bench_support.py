"""What the workbench's tests share: campaign texts, the real command, the
smoke store (made once per test run), stores made by hand, and rows read by
column name.

The smoke store is the smoke campaign (2 problems x 3 solvers x 2
repetitions) run into a store once: by the test run's fixture
(`python3 bench_support.py make-smoke DIR`, which ctest runs before the
workbench's tests and names in OBJEVAL_TEST_SMOKE), or, where a test module
runs on its own, by the first test of that process that asks for it. Tests
never change it: they copy it first.
"""

import atexit
import json
import math
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.path.dirname(HERE)
if PYTHON_DIR not in sys.path:
    sys.path.insert(0, PYTHON_DIR)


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


def bench(*args, check=True, timeout=300, cwd=None, env=None):
    """Runs the command to its end (with env's variables added to this
    test's environment); returns the completed process."""
    done = subprocess.run(command(*args), capture_output=True, text=True, env=dict(environment(), **(env or {})),
                          timeout=timeout, cwd=cwd)
    if check and done.returncode != 0:
        raise AssertionError("objeval-bench %s failed (%d):\n%s%s" % (" ".join(map(str, args)), done.returncode,
                                                                       done.stdout, done.stderr))
    return done


def alive(pid, seconds=5):
    """Whether the process still runs after a few seconds (a kill takes a
    moment; a zombie has ended)."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            with open("/proc/%d/stat" % pid) as stat:
                if stat.read().rsplit(")", 1)[1].split()[0] == "Z":
                    return False
        except FileNotFoundError:
            return False
        if time.monotonic() >= deadline:
            return True
        time.sleep(0.05)


# ---------------------------------------------------------------- campaigns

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
# A solver whose every run fails in the solver, at run time: its start
# population is for a problem of two inputs (options the library refuses
# whatever the problem are refused with the campaign instead).
FAILING_DE = """
[[solver]]
name = "bad-de"
library = "scipy"
method = "differential_evolution"
options = { init = [[0.1, 0.1], [0.2, 0.2], [0.3, 0.3], [0.4, 0.4], [0.5, 0.5]] }
"""


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as file:
        file.write(text)
    return path


# ------------------------------------------------------------------- stores

# The columns that say what a run did (not when, where or how long).
RUN_FIELDS = ("problem", "solver", "repetition", "seed", "status", "evaluations", "best_value", "best_evaluation",
              "best_point", "stop_reason", "message", "digest", "trace", "checkpoints", "platform", "after_start")


def runs(path):
    """Every stored run by key: (its row as {column: value}, without timings
    and host, and its improvements)."""
    db = sqlite3.connect(path)
    try:
        rows = {}
        for row in db.execute("SELECT key, %s FROM runs" % ", ".join(RUN_FIELDS)):
            rows[row[0]] = dict(zip(RUN_FIELDS, row[1:]))
        improvements = {}
        for key, evaluation, value, point in db.execute(
                "SELECT run, evaluation, value, point FROM improvements ORDER BY run, evaluation"):
            improvements.setdefault(key, []).append((evaluation, value, point))
        return {key: (row, tuple(improvements.get(key, ()))) for key, row in rows.items()}
    finally:
        db.close()


def count(path, sql, *parameters):
    """The first column of the first row the query gives."""
    db = sqlite3.connect(path)
    try:
        return db.execute(sql, parameters).fetchone()[0]
    finally:
        db.close()


def meta(path, name):
    return count(path, "SELECT value FROM meta WHERE name = ?", name)


class Folder:
    """A temporary folder for the tests of one class or module."""

    def __init__(self):
        self._folder = tempfile.TemporaryDirectory(prefix="objeval-bench-test-")
        self.path = self._folder.name

    def file(self, name):
        return os.path.join(self.path, name)

    def copy(self, path, name):
        """A copy of the file at path, here under name, for a test to change."""
        copied = self.file(name)
        shutil.copy(path, copied)
        return copied

    def cleanup(self):
        self._folder.cleanup()


# -------------------------------------------------------------- smoke store

SMOKE_NAMES = ("smoke.toml", "smoke.db")
_own_smoke = None


def make_smoke(folder):
    """Runs the smoke campaign into folder/smoke.db (from folder/smoke.toml)."""
    os.makedirs(folder, exist_ok=True)
    for name in SMOKE_NAMES + ("smoke.db.lock",):
        if os.path.exists(os.path.join(folder, name)):
            os.remove(os.path.join(folder, name))
    campaign = write(folder, "smoke.toml", campaign_text())
    bench("run", campaign, "--jobs", 2, "--quiet")
    return campaign, os.path.join(folder, "smoke.db")


def smoke():
    """(the smoke campaign's file, its store): the test run's, or one made
    now for this process. Copy the store before changing it."""
    global _own_smoke
    shared = os.environ.get("OBJEVAL_TEST_SMOKE")
    if shared and all(os.path.exists(os.path.join(shared, name)) for name in SMOKE_NAMES):
        return tuple(os.path.join(shared, name) for name in SMOKE_NAMES)
    if _own_smoke is None:
        folder = Folder()
        atexit.register(folder.cleanup)
        _own_smoke = make_smoke(os.path.join(folder.path, "smoke"))
    return _own_smoke


class SmokeStoreCase(unittest.TestCase):
    """Tests over the smoke store: cls.campaign and cls.smoke are the smoke
    campaign's file and its store (shared: copy_of_smoke before changing
    it), cls.folder a temporary folder of the class's own."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder = Folder()
        cls.campaign, cls.smoke = smoke()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()
        super().tearDownClass()

    def copy_of_smoke(self, name):
        """A copy of the smoke store in the class's folder, under name."""
        return self.folder.copy(self.smoke, name)


# ------------------------------------------------------------ stores by hand

def published_smoke(folder):
    """(a copy of the smoke store in folder, its published result beside
    it), published as a user would."""
    db = folder.copy(smoke()[1], "smoke.db")
    out = folder.file("smoke.published.jsonl.xz")
    done = bench("publish", db)
    assert done.stdout.startswith("published 12 runs of %s: %s (" % (db, out)), done.stdout
    return db, out


def improvements(trace):
    """(evaluation, value) of a trace's improvements as the workbench stores
    them: the first evaluation, then each value below every one before it;
    NaN as None."""
    found, best = [], math.inf
    for evaluation, value in enumerate(np.asarray(trace, dtype=np.float64).tolist()):
        if evaluation == 0 or value < best:
            found.append((evaluation, None if math.isnan(value) else value))
            best = value if not math.isnan(value) else best
    return found


def hand_store(path, problems, solvers, runs, planned=(), meta=None, budget=3):
    """A store as the workbench writes it, from hand-made runs.

    problems: (name, model, n, repetitions); solvers: names; runs:
    (problem, solver, repetition, status, values, message); planned: more
    (problem, solver, repetition) the plan holds without a stored run. Each
    run's improvements are stored as the workbench stores them, and its
    digest is made of its values (every point hash zero)."""
    from objeval.bench.store import schema as store
    from objeval.bench.base.digest import after_start_digest, chain
    db = sqlite3.connect(path)
    store.create_schema(db)
    settings = {"file": {}, "problems": [{"name": name, "model": model, "n": n, "lower": [0.0] * n,
                                          "upper": [1.0] * n, "start": "given"}
                                         for name, model, n, _ in problems],
                "solvers": [{"name": s, "library": "builtin", "algorithm": "random", "options": {}} for s in solvers]}
    values = dict(schema=str(store.SCHEMA_VERSION), campaign_name="hand",
                  campaign_text="[campaign]\nbudget = %d\n" % budget, campaign_path=path + ".toml",
                  settings=json.dumps(settings), seed="1", budget=str(budget), repetitions="2", shard="",
                  created="2024-01-01T00:00:00+00:00", library_version="0.0")
    values.update(meta or {})
    db.executemany("INSERT INTO meta VALUES (?, ?)", values.items())
    n_of = {name: n for name, _, n, _ in problems}
    model_of = {name: model for name, model, _, _ in problems}
    everything = [(p, s, r) for p, s, r, *_ in runs] + list(planned)
    for position, (problem, solver, repetition) in enumerate(everything):
        key = "%s-%s-%d" % (problem, solver, repetition)
        db.execute(store.insert_sql("plan", store.PLAN_COLUMNS),
                   (position, key, problem, model_of[problem], solver, repetition, position,
                    budget * (n_of[problem] + 1)))
    for problem, solver, repetition, status, trace, message in runs:
        key = "%s-%s-%d" % (problem, solver, repetition)
        trace = np.array(trace, dtype="<f4")
        best = np.fmin.reduce(trace) if len(trace) else None
        # Every point hash is zero: the digest then tells runs apart by their values.
        hashes = bytes(16 * len(trace))
        row = dict(key=key, problem=problem, model=model_of[problem], n=n_of[problem], solver=solver,
                   library="builtin", algorithm="random", repetition=repetition, seed=0, status=status,
                   evaluations=len(trace), budget_evaluations=budget * (n_of[problem] + 1),
                   best_value=None if best is None or math.isnan(best) else float(best), best_evaluation=None,
                   best_point=None, stop_reason="error" if status == "failed" else "budget", message=message,
                   seconds=0.0, solver_version="1.0", library_version="0.0", trace=trace.tobytes(), definition="{}",
                   host="here", finished="2024-01-01T00:00:00+00:00", platform="",
                   after_start=after_start_digest(hashes, trace.tobytes()))
        row["digest"], row["checkpoints"] = chain(hashes, trace.tobytes())
        db.execute(store.insert_sql("runs", store.RUN_COLUMNS), [row[column] for column in store.RUN_COLUMNS])
        db.executemany(store.insert_sql("improvements", store.IMPROVEMENT_COLUMNS),
                       [(key, evaluation, value, bytes(4 * n_of[problem])) for evaluation, value in improvements(trace)])
    db.commit()
    db.close()
    return path


TINY = 2.0 ** -24

# Five instances (N + 1 in brackets): p #1 and p #2 [2], q #1 [4], r #1 [3],
# s #1 [2]; solvers A, B, C; a budget of 3 (N + 1).
#   p: certified f_L = 0. A run solves to tau where 1 - f >= (1 - tau) (1 - 0),
#      i.e. f <= tau for p #1 (start 1) and f <= 2 tau for p #2 (start 2).
#   q: no certified minimum: f_L = -3, B's; C's -10 is a failed run's and
#      does not count. Solved where 5 - f >= (1 - tau) 8: f <= -3 + 8 tau.
#   r: certified f_L = -10, far below what any run reaches: nobody solves it.
#   s: certified f_L = 3, the start value itself: solved at evaluation 1
#      (0 >= 0), whatever follows; C's run is planned but not stored.
HAND_PROBLEMS = [("p", "model-p", 1, 2), ("q", "model-q", 3, 1), ("r", "model-r", 2, 1), ("s", "model-s", 1, 1)]
HAND_SOLVERS = ["A", "B", "C"]
HAND_RUNS = [
    ("p", "A", 1, "done", [1, 0.5, 0.0625, 2.0 ** -10, 2.0 ** -20, 0], None),
    ("p", "B", 1, "done", [1, 0.0625, 0.0625, 0], None),
    ("p", "C", 1, "done", [1, 0], None),
    ("p", "A", 2, "done", [2, 1, float("nan"), -TINY], None),  # NaN is no step; below f_L is fine
    ("p", "B", 2, "done", [2, 0.125, 0.125], None),
    ("p", "C", 2, "done", [2, 0.125], None),
    ("q", "A", 1, "done", [5, 4, 1, -2.5, -2.5, -3 + 2.0 ** -10], None),
    ("q", "B", 1, "done", [5, -3], None),
    ("q", "C", 1, "failed", [5, -10], "ValueError: <b>boom</b> & more"),
    ("r", "A", 1, "done", [0, -1], None),
    ("r", "B", 1, "done", [0, -1, -1.5], None),
    ("r", "C", 1, "done", [0, float("nan")], None),
    ("s", "A", 1, "done", [3, float("nan")], None),
    ("s", "B", 1, "done", [3, 4], None),
]
HAND_PLANNED = [("s", "C", 1)]


def hand_made(path, **changes):
    """The hand-made store of five instances above, at path."""
    return hand_store(path, HAND_PROBLEMS, HAND_SOLVERS, HAND_RUNS, HAND_PLANNED, **changes)


if __name__ == "__main__":
    # The test run's fixture: bench_support.py make-smoke DIR
    if len(sys.argv) != 3 or sys.argv[1] != "make-smoke":
        sys.exit("usage: bench_support.py make-smoke DIR")
    make_smoke(sys.argv[2])


# ------------------------------------------------------------ a browser

CHROMIUM_FLAGS = ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--window-size=1200,1600")


def chromium(profiles):
    """A headless Chromium under WebDriver, with its console log kept and its
    profile in a new folder below profiles; SkipTest where it is missing."""
    import unittest
    browser, driver = shutil.which("chromium"), shutil.which("chromedriver")
    if not browser or not driver:
        raise unittest.SkipTest("Chromium is not installed (Debian: chromium and chromium-driver); "
                                "pages are not checked in a browser")
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = browser
    for flag in CHROMIUM_FLAGS:
        options.add_argument(flag)
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="objeval-chromium-", dir=profiles))
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    session = webdriver.Chrome(service=Service(driver), options=options)
    session.set_page_load_timeout(120)
    return session


def check_page_in_browser(test, browser, path, images):
    """Opens the page at path: it loads with no console error, shows these
    images (src, in order), each loaded, and is not a blank screen."""
    import io
    from PIL import Image
    browser.get("file://" + os.path.abspath(path))
    test.assertEqual(browser.execute_script("return document.readyState"), "complete")
    log = browser.get_log("browser")
    test.assertEqual([entry for entry in log if entry["level"] == "SEVERE"], [], "console errors: %s" % log)
    loaded = browser.execute_script(
        "return Array.from(document.images).map(i => [i.getAttribute('src'), i.complete, i.naturalWidth])")
    test.assertEqual([src for src, _, _ in loaded], images)
    test.assertEqual([src for src, complete, width in loaded if not complete or width <= 0], [],
                     "images that did not load")
    picture = Image.open(io.BytesIO(browser.get_screenshot_as_png())).convert("RGB")
    colours = picture.getcolors(maxcolors=1 << 20)
    test.assertGreater(len(colours), 50, "the screenshot has %d colours" % len(colours))
    test.assertLess(max(count for count, _ in colours), 0.97 * picture.width * picture.height,
                    "the screenshot is nearly one colour")
