"""One run of each solver: what is recorded, the budget, the start, failures."""

import contextlib
import hashlib
import json
import math
import os
import sqlite3
import textwrap
import unittest
from unittest import mock

import numpy

import objeval
from objeval.bench.campaigns import campaign as campaigns
from objeval.bench.runs import numeric_platform
from objeval.bench.base import digest as digests
from objeval.bench.base.digest import point_hash, run_digest
from objeval.bench.runs.objective import BudgetReached, Objective
from objeval.bench.runs.runner import execute_run
from objeval.bench.runs.solvers import nlopt as nlopt_library
from objeval.bench.runs.solvers import scipy as scipy_library

import bench_support as support

ALL_SOLVERS = "".join('[[solver]]\nname = "%s"\nlibrary = "nlopt"\nalgorithm = "%s"\n' % (a, a)
                      for a in nlopt_library.ALGORITHMS) + \
    "".join('[[solver]]\nname = "%s"\nlibrary = "scipy"\nmethod = "%s"\n' % (m, m)
            for m in scipy_library.MINIMIZE + scipy_library.GLOBAL) + \
    '[[solver]]\nname = "random"\nlibrary = "builtin"\n' + \
    '[[solver]]\nname = "cma"\nlibrary = "cmaes"\n' + \
    "".join('[[solver]]\nname = "optuna-%s"\nlibrary = "optuna"\nalgorithm = "%s"\n' % (a, a) for a in ("qmc", "cmaes"))
BOX = '[[problem]]\nmodel = "plovane"\nlower = 0.1\nupper = 0.9\nstart = 0.3\n'


def float32_bits(value):
    return numpy.float32(value).view(numpy.uint32)


class EverySolver(unittest.TestCase):
    """Every solver the workbench offers, on a box it would leave if it could."""

    @classmethod
    def setUpClass(cls):
        campaign = campaigns.load("all.toml", text=support.campaign_text(budget=12, repetitions=1, problems=BOX,
                                                                          solvers=ALL_SOLVERS))
        cls.results = [(run, execute_run(run.definition)) for run in campaign.runs]

    def test_what_is_recorded_is_what_the_model_gave(self):
        for run, result in self.results:
            with self.subTest(run.solver):
                self.assertEqual(result.status, "done", result.message)
                self.assertLessEqual(result.evaluations, run.budget_evaluations)
                trace = numpy.frombuffer(result.trace, dtype="<f4")
                self.assertEqual(len(trace), result.evaluations)
                first = result.improvements[0]
                self.assertEqual(first[0], 0, "the first evaluation is recorded")
                self.assertEqual(first[2], numpy.array(run.definition.start_point, "<f4").tobytes(),
                                 "the first evaluation is the start point")
                indices = [i for i, _, _ in result.improvements]
                self.assertEqual(indices, sorted(set(indices)))
                points = numpy.array([numpy.frombuffer(p, dtype="<f4") for _, _, p in result.improvements])
                self.assertTrue(((points >= numpy.float32(0.1)) & (points <= numpy.float32(0.9))).all(),
                                "every point the model saw lies in the box")
                again = objeval.evaluate_batch("plovane", points)
                self.assertEqual([float32_bits(v) for v in again],
                                 [float32_bits(trace[i]) for i in indices], "values are the library's, bit for bit")
                self.assertEqual([v for _, v, _ in result.improvements], [float(trace[i]) for i in indices])
                hashes = result.point_hashes
                self.assertEqual(len(hashes), 16 * len(trace))
                self.assertEqual([hashes[16 * i:16 * i + 16] for i in indices],
                                 [point_hash(p) for _, _, p in result.improvements],
                                 "an improvement's point has the hash recorded at its evaluation")
                self.assertEqual(result.digest, run_digest(hashes, result.trace))
                best = [float(trace[i]) for i in indices]
                self.assertTrue(all(b < a for a, b in zip(best, best[1:])), "each improvement improves")
                self.assertEqual(result.best_value, float(trace.min()))
                self.assertEqual(result.best_evaluation, indices[-1])

    def test_the_budget_holds_whatever_the_solver_counts(self):
        for run, result in self.results:
            if run.solver.startswith(("GN_", "optuna-")) or run.solver in scipy_library.GLOBAL + ("random", "cma"):
                with self.subTest(run.solver):
                    self.assertEqual(result.evaluations, run.budget_evaluations)
                    self.assertEqual(result.stop_reason, "budget")

    def test_a_run_gives_the_same_evaluations_every_time(self):
        for run, result in self.results:
            with self.subTest(run.solver):
                again = execute_run(run.definition)
                self.assertEqual((again.digest, again.trace, again.improvements),
                                 (result.digest, result.trace, result.improvements))


class TheObjective(unittest.TestCase):
    def setUp(self):
        self.objective = Objective("plovane", 12, [0.0] * 12, [1.0] * 12, limit=4)

    def test_the_start_is_evaluated_once_and_the_budget_stops_the_solver(self):
        objective, start = self.objective, numpy.full(12, 0.25)
        objective.evaluate_start(start)
        self.assertEqual(objective(start), objective.start_value, "the solver's first request is served")
        self.assertEqual(objective.count, 1)
        objective(start)
        self.assertEqual(objective.count, 2, "asked again later, the start is evaluated again")
        objective(numpy.full(12, 0.5))
        objective(numpy.full(12, 0.75))
        with self.assertRaises(BudgetReached):
            objective(numpy.full(12, 0.5))
        self.assertTrue(objective.exhausted)
        self.assertEqual(objective.count, 4)

    def test_a_point_is_rounded_once_and_kept_in_the_box(self):
        objective = self.objective
        point = [0.1] * 11 + [-3.0]  # 0.1 is no float; -3 lies outside the box
        value = objective(point)
        seen = numpy.frombuffer(objective.improvements[0][2], dtype="<f4")
        self.assertEqual(list(seen), [numpy.float32(0.1)] * 11 + [0.0])
        self.assertEqual(value, objeval.evaluate("plovane", seen))
        point_hash = hashlib.sha256(seen.tobytes()).digest()[:16]
        self.assertEqual(objective.point_hashes(), point_hash)
        digest = hashlib.sha256(point_hash + numpy.float32(value).tobytes()).hexdigest()
        self.assertEqual(run_digest(objective.point_hashes(), objective.trace()), digest,
                         "the digest takes the point's hash and the value's bytes")

    def test_the_checkpoints_are_the_digest_taken_part_way(self):
        # Runs of a few lengths around the checkpoints' step: each
        # checkpoint starts the digest of the records up to it, the last
        # the digest itself, at 8 bytes for every 16 evaluations.
        rng = numpy.random.default_rng(3)
        for evaluations in (0, 1, 15, 16, 17, 47, 48, 100):
            with self.subTest(evaluations=evaluations):
                hashes = rng.bytes(16 * evaluations)
                trace = rng.standard_normal(evaluations).astype("<f4").tobytes()
                digest, checkpoints = digests.chain(hashes, trace)
                self.assertEqual(digest, run_digest(hashes, trace), "the digest is what it always was")
                joined = digests.records(hashes, trace).tobytes()
                counts = digests.checkpoint_counts(evaluations)
                self.assertEqual(checkpoints, b"".join(hashlib.sha256(joined[:20 * k]).digest()[:8] for k in counts))
                self.assertEqual(len(checkpoints), digests.checkpoints_size(evaluations))
                self.assertLessEqual(len(checkpoints), evaluations / 2 + 8)
                self.assertIsNone(digests.checkpoint_fault(evaluations, digest, checkpoints))
                if evaluations:
                    self.assertEqual(counts[-1], evaluations)
                    self.assertEqual(checkpoints[-8:].hex(), digest[:16])
                    self.assertIsNotNone(digests.checkpoint_fault(evaluations, digest, checkpoints[:-1] + b"?"))

    def test_the_first_difference_is_a_value_exactly_and_a_point_to_its_block(self):
        # Two runs of 40 evaluations (checkpoints at 16, 32 and 40) that
        # differ in one point or value; improvements keep the points of
        # evaluations 0, 16, 17 and 25 (the same in both unless changed).
        rng = numpy.random.default_rng(4)
        hashes, trace = bytearray(rng.bytes(16 * 40)), rng.standard_normal(40).astype("<f4")
        kept = {e: bytes([e]) * 8 for e in (0, 16, 17, 25)}

        def stored(hashes, trace, kept):
            return (trace.tobytes(), digests.chain(bytes(hashes), trace.tobytes())[1],
                    [(e, 0.0, point) for e, point in sorted(kept.items())])

        def changed(point=None, value=None, pinned=None):
            other_hashes, other_trace = bytearray(hashes), trace.copy()
            if point is not None:
                other_hashes[16 * point] ^= 1
            if value is not None:
                other_trace[value] += 1
            return other_hashes, other_trace, {**kept, **({pinned: b"other"} if pinned is not None else {})}

        cases = [("the same", (hashes, trace, kept), None),
                 ("a point in the first block", changed(point=3), (1, 15, "point")),
                 ("a point after the kept ones that start its block", changed(point=20), (18, 31, "point")),
                 ("a kept point", changed(point=25, pinned=25), (18, 25, "point")),
                 ("a point in the last, short block", changed(point=35), (32, 39, "point")),
                 ("a value at a block's start", changed(value=16), (16, 16, "value")),
                 ("a value and its kept point", changed(value=16, pinned=16), (16, 16, "point and value")),
                 ("a value after the kept ones that start its block", changed(value=18), (18, 18, "value")),
                 ("a value with a point unknown before it", changed(value=30), (18, 30, "value")),
                 ("a value with its kept point and points unknown before it", changed(value=25, pinned=25),
                  (18, 25, "value"))]
        for what, theirs, expected in cases:
            with self.subTest(what):
                found = digests.first_difference(stored(hashes, trace, kept), stored(*theirs))
                self.assertEqual(None if found is None else (found.first, found.last, found.what), expected)
        shorter = stored(hashes[:16 * 35], trace[:35], kept)
        self.assertEqual(digests.first_difference(stored(hashes, trace, kept), shorter),
                         digests.Difference(32, 35, "length"), "points compared up to the last checkpoint of both")

    def test_batches_record_as_single_evaluations_would(self):
        points = numpy.random.default_rng(1).uniform(-0.5, 1.5, size=(4, 12))
        one_by_one = Objective("plovane", 12, [0.0] * 12, [1.0] * 12, limit=4)
        for point in points:
            one_by_one(point)
        self.objective.evaluate_many(points)
        self.assertEqual(self.objective.point_hashes(), one_by_one.point_hashes())
        self.assertEqual(self.objective.trace(), one_by_one.trace())
        self.assertEqual(self.objective.improvements, one_by_one.improvements)


class CommittedDigests(unittest.TestCase):
    """The runs of data/digests.toml give the digests committed beside it
    (data/digests.tsv): a change to how points are recorded, evaluated or
    hashed, to a solver's driving or to the plan that changes any run is
    caught here. Remake the file only for a change meant to change runs.

    The runs are the workbench's own (objeval-bench run, worker processes),
    started from processes that see less and less of this processor, as
    machines with less than it would: the digests may not change, and every
    run records the one platform it ran on."""

    # The campaign and its committed digests (another library's pair, in a subclass).
    CAMPAIGN, DIGESTS = "digests.toml", "digests.tsv"

    # What each cut leaves: NumPy's dispatch held to AVX2, or to its
    # baseline, and the C library's variants masked alike.
    CUTS = {
        "all the processor has": {},
        "AVX2 at most": {
            "NPY_DISABLE_CPU_FEATURES": "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL",
            "GLIBC_TUNABLES": "glibc.cpu.hwcaps=-AVX512F,-AVX512CD,-AVX512BW,-AVX512DQ,-AVX512VL"},
        "the baseline": {
            "NPY_DISABLE_CPU_FEATURES": " ".join(numpy.core._multiarray_umath.__cpu_dispatch__),
            "GLIBC_TUNABLES": "glibc.cpu.hwcaps=-AVX,-AVX2,-FMA,-FMA4,-SSE4_1,-SSE4_2,-SSSE3,-AVX512F"},
    }

    @classmethod
    def setUpClass(cls):
        cls.committed = {}
        with open(os.path.join(support.HERE, "data", cls.DIGESTS)) as file:
            for line in file:
                if not line.startswith("#"):
                    key, solver, problem, repetition, status, evaluations, digest = line.rstrip("\n").split("\t")
                    cls.committed[key] = (solver, problem, int(repetition), status, int(evaluations), digest)
        cls.folder = support.Folder()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_campaign(self, name, env):
        db = os.path.join(self.folder.path, name.replace(" ", "-") + ".db")
        support.bench("run", os.path.join(support.HERE, "data", self.CAMPAIGN), "--db", db, "--jobs", 2, "--quiet",
                      env=env)
        with contextlib.closing(sqlite3.connect(db)) as store:
            return {row[0]: row[1:] for row in store.execute(
                "SELECT key, solver, problem, repetition, status, evaluations, digest, platform FROM runs")}

    def test_every_run_gives_its_committed_digest_however_much_of_the_processor_is_seen(self):
        platforms = set()
        for name, env in self.CUTS.items():
            with self.subTest(name):
                found = self.run_campaign(name, env)
                self.assertEqual(set(found), set(self.committed), "the plan's keys")
                for key, committed in self.committed.items():
                    self.assertEqual(found[key][:-1], committed, key)
                platforms |= {row[-1] for row in found.values()}
        self.assertEqual(len(platforms), 1, platforms)
        platform = json.loads(platforms.pop())
        self.assertNotIn("+", platform["dispatch"], "NumPy runs its baseline code")
        self.assertIn("variants x86-64 baseline", platform["math"])
        self.assertEqual(platform["numpy"], numpy.__version__)


class PlatformEnvironment(unittest.TestCase):
    """The settings a run process starts with replace the caller's own for
    what they hold, and keep the rest."""

    def test_settings_replace_their_own_and_keep_the_rest(self):
        cases = [
            ({}, "", ""),
            ({"GLIBC_TUNABLES": "glibc.malloc.arena_max=2:glibc.cpu.hwcaps=-AVX512F",
              "PYTHONWARNINGS": "error::DeprecationWarning", "NPY_DISABLE_CPU_FEATURES": "AVX2"},
             "glibc.malloc.arena_max=2:", "error::DeprecationWarning,"),
        ]
        for given, tunables_kept, warnings_kept in cases:
            with self.subTest(given=given):
                env = numeric_platform.environment(dict(given, HOME="/home/me"))
                self.assertEqual(env["HOME"], "/home/me")
                self.assertEqual(env["GLIBC_TUNABLES"], tunables_kept + numeric_platform.GLIBC_HWCAPS)
                self.assertEqual(env["PYTHONWARNINGS"], warnings_kept + numeric_platform.NUMPY_WARNING)
                self.assertEqual(env["NPY_DISABLE_CPU_FEATURES"], " ".join(numeric_platform.NUMPY_DISPATCHED))
                self.assertEqual(numeric_platform.environment(env), env, "setting it twice changes nothing")

    def test_every_feature_this_numpy_dispatches_on_is_turned_off(self):
        self.assertLessEqual(set(numpy.core._multiarray_umath.__cpu_dispatch__),
                             set(numeric_platform.NUMPY_DISPATCHED))


class FailingRuns(unittest.TestCase):
    def test_an_exception_in_the_solver_fails_the_run_with_its_message(self):
        run = campaigns.load("c.toml", text=support.campaign_text(solvers=support.FAILING_DE)).runs[0]
        result = execute_run(run.definition)
        self.assertEqual(result.status, "failed")
        self.assertRegex(result.message, r"^ValueError: .*population")
        self.assertEqual(result.evaluations, 1, "the start's evaluation is kept")
        self.assertFalse(math.isnan(result.best_value))


class CmaesOnAWideBox(unittest.TestCase):
    """wendlock's box is over 500,000 wide, so CMA-ES's first step size is
    past the cmaes package's divergence limit: the strategy stopped before
    its first generation at every restart while its population doubled,
    until the run process ran out of memory."""

    def test_the_run_spends_its_budget(self):
        campaign = campaigns.load("wide.toml", text=support.campaign_text(budget=2, repetitions=1, problems=(
            '[[problem]]\nmodel = "wendlock"\nstart = "random"\n'), solvers='[[solver]]\nname = "cma"\nlibrary = "cmaes"\n'))
        run = campaign.runs[0]
        result = execute_run(run.definition)
        self.assertEqual((result.status, result.stop_reason, result.evaluations),
                         ("done", "budget", run.budget_evaluations), result.message)

    def test_a_strategy_that_stops_at_once_ends_the_run(self):
        campaign = campaigns.load("wide.toml", text=support.campaign_text(budget=2, repetitions=1, problems=(
            '[[problem]]\nmodel = "wendlock"\nstart = "random"\n'), solvers='[[solver]]\nname = "cma"\nlibrary = "cmaes"\n'))
        with mock.patch("cmaes.CMA.should_stop", return_value=True):
            result = execute_run(campaign.runs[0].definition)
        self.assertEqual((result.status, result.evaluations), ("done", 1), result.message)
        self.assertIn("before its first generation", result.stop_reason)


class OptunaTPE(unittest.TestCase):
    """Optuna's TPE, too costly for data/digests.toml (its random start
    kept short here, so that TPE itself chooses most points), gives the
    same digests from a process that sees the whole processor and from one
    that sees its baseline only."""

    def test_the_same_digests_however_much_of_the_processor_is_seen(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        with open(folder.file("tpe.toml"), "w") as file:
            file.write(support.campaign_text(budget=2, repetitions=2, name="tpe", problems=textwrap.dedent("""\
                [[problem]]
                model = "mirrowen"
                start = "random"
                """), solvers=textwrap.dedent("""\
                [[solver]]
                name = "tpe"
                library = "optuna"
                algorithm = "tpe"
                options = { n_startup_trials = 4 }
                """)))
        found = []
        for name, env in (("whole", {}), ("baseline", CommittedDigests.CUTS["the baseline"])):
            db = folder.file(name + ".db")
            support.bench("run", folder.file("tpe.toml"), "--db", db, "--jobs", 1, "--quiet", env=env)
            with contextlib.closing(sqlite3.connect(db)) as store:
                found.append(store.execute("SELECT key, status, evaluations, digest, solver_version FROM runs "
                                           "ORDER BY key").fetchall())
        self.assertEqual(found[0], found[1])
        self.assertEqual({row[1:3] for row in found[0]}, {("done", 22)})
        self.assertTrue(found[0][0][4].startswith("Optuna "))


if __name__ == "__main__":
    unittest.main()
