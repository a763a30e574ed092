"""Published results and what reads them: a store's compact form, the same
bytes every time and holding exactly what the store holds; report and
export reading it as they read a store; reproduce rerunning a sample of the
suite's published studies on every run (the committed small study, and the
project's reference study once it is published), naming every run that
differs and leaving out command solvers unless named (the exports are
test_bench_export's)."""

import json
import lzma
import math
import os
import sys
import textwrap
import unittest

import numpy as np

from objeval.bench.study import published
from objeval.bench.study.report import profiles, statistics
from objeval.bench.study.published import load_results

import bench_support as support

REPOSITORY = os.path.dirname(support.PYTHON_DIR)
STUDY = os.path.join(support.HERE, "data", "study", "study.toml")
BASELINE = os.path.join(REPOSITORY, "reference", "baseline-1.toml")
SECOND_EDITION = os.path.join(REPOSITORY, "reference", "baseline-2.toml")
# How many runs of each edition of the reference study every test run
# reproduces, and the seed that picks them. The first edition's seed 1
# picks four runs of NLopt's and SciPy's solvers that take some 0.04 s
# together (some other seeds draw a BOBYQA run of the widest model, nearly
# three minutes). The second edition's seed 26 picks Powell's and
# dual_annealing's runs of glenmarrow, random search and pagmo's sga, 0.34 s
# together (seed 1 draws 32 s); where pagmo's runner was not built, seed 10
# picks CRS2, ESCH and differential evolution, 0.24 s.
BASELINE_RUNS = 4

folder = None
SMOKE_DB = None
SMOKE_PUBLISHED = None


def setUpModule():
    global folder, SMOKE_DB, SMOKE_PUBLISHED
    folder = support.Folder()
    SMOKE_DB, SMOKE_PUBLISHED = support.published_smoke(folder)


def tearDownModule():
    folder.cleanup()


def studies():
    """The published studies reproduced on every run, as (campaign file,
    share of its runs, the seed that picks them): the committed small study,
    and each edition of the project's reference study where it is published
    (a few of its runs)."""
    found = [(STUDY, 0.5, 1)]
    try:
        from objeval.bench.runs.solvers import pagmo  # noqa: F401  (loads the runner, where it was built)
        pagmo_built = True
    except ImportError:
        pagmo_built = False
    for campaign, seed in ((BASELINE, 1), (SECOND_EDITION, 26 if pagmo_built else 10)):
        path = published.default_path(campaign)
        if os.path.exists(path):
            found.append((campaign, min(1.0, BASELINE_RUNS / max(1, published.read(path).header["runs"])), seed))
    return found


def lines_of(path):
    with lzma.open(path, "rt", encoding="utf-8") as file:
        return file.read().splitlines()


def write_lines(path, lines):
    with lzma.open(path, "wt", encoding="utf-8") as file:
        file.write("\n".join(lines) + "\n")
    return path


# ------------------------------------------------------------- publishing

class Publishing(unittest.TestCase):
    def test_the_same_store_gives_the_same_bytes(self):
        again = folder.file("again.published.jsonl.xz")
        support.bench("publish", SMOKE_DB, "--out", again)
        with open(SMOKE_PUBLISHED, "rb") as first, open(again, "rb") as second:
            self.assertEqual(first.read(), second.read())

    def test_it_holds_what_the_store_holds(self):
        result = published.read(SMOKE_PUBLISHED)
        stored = support.runs(SMOKE_DB)
        self.assertEqual(sorted(run.key for run in result.runs), sorted(stored))
        for run in result.runs:
            row, improvements = stored[run.key]
            with self.subTest(run=run.label):
                self.assertEqual((run.problem, run.solver, run.repetition, run.status, run.stop_reason, run.digest,
                                  run.evaluations),
                                 (row["problem"], row["solver"], row["repetition"], row["status"],
                                  row["stop_reason"], row["digest"], len(row["trace"]) // 4))
                self.assertEqual(run.improved_at.tolist(), [evaluation for evaluation, _, _ in improvements])
                # The values bit for bit, as the trace holds them.
                trace = np.frombuffer(row["trace"], dtype="<f4")
                self.assertEqual(support_bits(run.improved_values), support_bits(trace[run.improved_at]))
        header = result.header
        self.assertEqual(header["campaign"]["text"], support.meta(SMOKE_DB, "campaign_text"))
        self.assertEqual(header["campaign"]["settings"], json.loads(support.meta(SMOKE_DB, "settings")))
        self.assertEqual((header["planned"], header["runs"], header["not_stored"], header["outside"]), (12, 12, [], 0))
        instances = header["instances"]
        self.assertEqual([(problem, repetition) for problem, repetition, _ in instances],
                         [("plovane", 1), ("plovane", 2), ("mirrowen", 1), ("mirrowen", 2)])
        # plovane starts at its given point, mirrowen at random: one instance, then two.
        self.assertEqual(len({fingerprint for problem, _, fingerprint in instances if problem == "plovane"}), 1)
        self.assertEqual(len({fingerprint for problem, _, fingerprint in instances if problem == "mirrowen"}), 2)

    def test_report_reads_it_as_it_reads_the_store(self):
        """Every number of the report is the same from the store and from
        its published result."""
        numbers = []
        for path in (SMOKE_DB, SMOKE_PUBLISHED):
            results = load_results(path)
            bounds = profiles.lower_bounds(results)
            tables = {tau: profiles.solve_table(results, bounds, tau) for tau in profiles.TOLERANCES}
            numbers.append((results, bounds, tables, statistics.analyse(results, bounds, tables,
                                                                        {p.name: "f" for p in results.problems})))
        (store, store_bounds, store_tables, mine), (theirs, their_bounds, their_tables, other) = numbers
        self.assertEqual(theirs.kind, "published result")
        self.assertEqual((store.planned, store.instances, store.fingerprints, store.plan),
                         (theirs.planned, theirs.instances, theirs.fingerprints, theirs.plan))
        self.assertEqual(store_bounds, their_bounds)
        self.assertEqual(store_tables, their_tables)
        for name in ("data_profiles", "performance_profiles", "distributions", "running_times", "fixed", "budgets"):
            self.assertEqual(getattr(mine, name), getattr(other, name), name)
        self.assertEqual([(c.first, c.second, c.p) for cs in mine.tests.values() for c in cs],
                         [(c.first, c.second, c.p) for cs in other.tests.values() for c in cs])

    def test_a_store_made_by_hand_with_failures_and_runs_not_stored(self):
        path = support.hand_made(folder.file("hand.db"))
        out = folder.file("hand.published.jsonl.xz")
        support.bench("publish", path, "--out", out)
        result = published.read(out)
        self.assertEqual(result.header["not_stored"], [["s-C-1", "s", "C", 1]])
        failed = [run for run in result.runs if run.status == "failed"]
        self.assertEqual([(run.key, run.message) for run in failed], [("q-C-1", "ValueError: <b>boom</b> & more")])
        # A NaN first value is written as "nan" and read back as NaN; every
        # improvement after it is a number.
        line = next(json.loads(text) for text in lines_of(out)[1:] if json.loads(text)["key"] == "p-A-2")
        self.assertEqual(line["improvements"], "0:0x1p+1 1:0x1p+0 3:-0x1p-24")
        nan_start = support.hand_store(folder.file("nan.db"), [("n", "model-n", 1, 1)], ["A"],
                                       [("n", "A", 1, "done", [float("nan"), 2, 1], None)])
        support.bench("publish", nan_start)
        run = published.read(published.default_path(nan_start)).runs[0]
        self.assertEqual(run.improved_at.tolist(), [0, 1, 2])
        self.assertTrue(math.isnan(run.improved_values[0]))

    def test_damaged_and_foreign_files_are_refused(self):
        lines = lines_of(SMOKE_PUBLISHED)
        header = json.loads(lines[0])
        newer = dict(header, version=published.VERSION + 1)
        broken = lines[1].replace('"improvements":"0:', '"improvements":"1:')
        cases = [
            ("truncated", lines[:-2], "is not complete: its header counts 12 runs, it holds 10"),
            ("newer", [json.dumps(newer)] + lines[1:], "newer than this workbench's"),
            ("broken trace", lines[:1] + [broken] + lines[2:], "line 2: run"),
            ("not JSON", lines[:3] + ["{"] + lines[4:], "is not a readable published result"),
            # Decompression bombs: read no further than a real file's lines.
            ("a line longer than a run's", lines[:1] + ['{"key": "%s"}' % ("0" * (2 << 20))] + lines[2:],
             "line 2: longer than any run's line can be (1058976 characters at most for its budget)"),
            ("lines past the count", lines + ["{}"] * 100000, "holds more than the 12 runs its header counts"),
            ("a count that is no number", [json.dumps(dict(header, runs="12"))] + lines[1:], "its header counts '12' "
             "runs"),
        ]
        for label, content, message in cases:
            with self.subTest(label):
                path = write_lines(folder.file("damaged-%s.published.jsonl.xz" % label.replace(" ", "-")), content)
                done = support.bench("report", path, "--out", folder.file("damaged-report"), check=False)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(message, done.stderr)
        text = support.write(folder.path, "notes.published.jsonl.xz", "notes\n")
        self.assertFalse(published.is_published(text))
        for args in (("report", text), ("export", text, "--format", "csv", "--out", folder.file("notes.csv"))):
            done = support.bench(*args, check=False)
            self.assertEqual(done.returncode, 1)
            self.assertIn("is not a workbench store", done.stderr)


def support_bits(values):
    return np.asarray(values, dtype="<f4").view("<u4").tolist()


# ------------------------------------------------------------ reproducing

class Reproducing(unittest.TestCase):
    def test_the_published_studies_reproduce(self):
        for campaign, share, seed in studies():
            with self.subTest(campaign=os.path.relpath(campaign, REPOSITORY)):
                done = support.bench("reproduce", campaign, "--sample", share, "--seed", seed, "--jobs", 2,
                                     timeout=1800)
                self.assertRegex(done.stdout, r"^reproduced \d+ of \d+ published runs of .*( \(sample [\d.e-]+, "
                                              r"seed %d\))?: every run gave its published digest\n$" % seed)

    def test_every_run_that_differs_is_named(self):
        lines = lines_of(published.default_path(STUDY))
        runs = [json.loads(line) for line in lines[1:]]
        # The third run's last improvement one lower: still a trace of
        # improvements, but not that run's.
        at, values = published.parse_improvements(runs[2]["improvements"])
        values[-1] -= 1
        # The fourth another digest on another SciPy: not comparable, and said so.
        other = dict(runs[3]["platform"], scipy="0.9")
        changed = {runs[0]["key"]: ("digest", "0" * 64), runs[1]["key"]: ("status", "failed"),
                   runs[2]["key"]: ("improvements", published.improvements_text(at, values)),
                   runs[3]["key"]: ("digest", "0" * 64)}
        runs[3]["platform"] = other
        for run in runs:
            if run["key"] in changed:
                name, value = changed[run["key"]]
                run[name] = value
        path = write_lines(folder.file("changed.published.jsonl.xz"),
                           lines[:1] + [json.dumps(run, sort_keys=True) for run in runs])
        done = support.bench("reproduce", STUDY, "--published", path, "--jobs", 2, check=False)
        self.assertEqual(done.returncode, 1, done.stderr)
        differing = [line for line in done.stdout.splitlines() if line.startswith("differs: ")]
        self.assertEqual([line.split()[2] for line in differing], [run["key"] for run in runs[:3]])
        self.assertIn("the rerun's digest is", differing[0])
        self.assertIn("published failed (", differing[1])
        self.assertIn("the best value so far first differs after evaluation %d; the rerun gives the published "
                      "digest: the published improvement trace is not that run's" % (at[-1] + 1), differing[2])
        self.assertIn("another platform: run %s (%s) differs, and ran here on another numeric platform than it "
                      "recorded (scipy 0.9 stored, %s here)" % (runs[3]["key"], published.read(path).runs[3].label,
                                                                 runs[2]["platform"]["scipy"]), done.stdout)
        self.assertEqual(done.stdout.splitlines()[-1], "reproduced 12 of 12 published runs of %s: 3 differ; 1 run on "
                                                       "another platform, not compared" % path)

    def test_what_is_refused(self):
        with open(STUDY) as file:
            text = file.read()
        other = support.write(folder.path, "other.toml", text.replace("budget = 30", "budget = 31"))
        alone = support.write(folder.path, "alone.toml", text)
        cases = [
            (("reproduce", other, "--published", published.default_path(STUDY)), 1,
             "was not made from %s; they differ in:\n  campaign.budget: 30 in the published result, 31 in the file"
             % other),
            (("reproduce", alone), 1, "no published result beside %s" % alone),
            (("reproduce", STUDY, "--published", SMOKE_DB), 1, "is not a readable published result"),
            (("reproduce", STUDY, "--commands", "bobyqa"), 2, "the campaign has no command solver of that name"),
            (("reproduce", STUDY, "--sample", "0"), 2, "--sample takes a share of the runs"),
        ]
        for args, status, message in cases:
            with self.subTest(args=args[2:]):
                done = support.bench(*args, check=False)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr)

    def test_command_solvers_run_only_when_named(self):
        script = support.write(folder.path, "search.py", SEARCH)
        command = "%s %s {program} {lower} {upper} {start} {budget} {seed}" % (sys.executable, script)
        text = support.campaign_text(budget=2, repetitions=1, problems=support.PLOVANE, name="external",
                                     solvers=support.RANDOM + '[[solver]]\nname = "search"\nlibrary = "command"\n'
                                     'command = %s\n' % json.dumps(command))
        campaign = support.write(folder.path, "external.toml", text)
        support.bench("run", campaign, "--quiet")
        support.bench("publish", folder.file("external.db"))
        done = support.bench("reproduce", campaign)
        self.assertNotIn("running the command", done.stdout)
        self.assertEqual(done.stdout, "reproduced 1 of 2 published runs of %s: every run gave its published digest; "
                         "1 run of command solvers left out (reproduce them with --commands search)\n"
                         % published.default_path(campaign))
        done = support.bench("reproduce", campaign, "--commands", "search")
        self.assertTrue(done.stdout.startswith("running the command of solver search, as the campaign file names it: "
                                               "%s\n" % command), done.stdout)
        self.assertTrue(done.stdout.endswith("reproduced 2 of 2 published runs of %s: every run gave its published "
                                             "digest\n" % published.default_path(campaign)), done.stdout)


# A random search through the files, as anyone might write one.
SEARCH = textwrap.dedent('''\
    import random, subprocess, sys
    program, lower, upper, start, budget, seed = sys.argv[1:]
    lower, upper, x = ([float(v) for v in text.split(",")] for text in (lower, upper, start))
    rng = random.Random(int(seed))
    for k in range(int(budget)):
        with open("input.txt", "w") as point:
            point.write(" ".join("%.9g" % v for v in x))
        subprocess.run([program], check=True)
        x = [rng.uniform(a, b) for a, b in zip(lower, upper)]
    ''')


if __name__ == "__main__":
    unittest.main()
