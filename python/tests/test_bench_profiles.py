"""The report's numbers, against small stores made by hand whose profiles are
worked out by hand below: ties, failed runs, runs not stored, NaN values,
values below f_L, a start at f_L and a problem no solver solves. Every
number comes from the runs' improvement traces; the solving is checked
against the whole traces too."""

import collections
import json
import math
import sqlite3
import unittest

import numpy as np

import objeval
from objeval.bench.study.report import profiles, statistics
from objeval.bench.study.published import load_results
from objeval.bench.store.results import Problem, ReportRun, Results

import bench_support as support
from bench_support import HAND_PROBLEMS, HAND_RUNS, HAND_SOLVERS, TINY

Minimum = collections.namedtuple("Minimum", "value status")
# A record that proves f_L at the vertices only, with a floor over the box.
Recorded = collections.namedtuple("Recorded", "value status floor at_vertices")

HAND_MINIMA = {"p": Minimum(0.0, "exact"), "r": Minimum(-10.0, "exact"), "s": Minimum(3.0, "exact")}

# Evaluations to solve, per instance (A, B, C; None: not solved), read off
# the hand-made runs (bench_support.HAND_RUNS) with the thresholds noted there.
HAND_SOLVED = {
    # p #1: f <= 0.1: A's third value (0.0625), B's and C's second.
    # p #2: f <= 0.2: A's fourth (its third is NaN), B's and C's second (a tie).
    # q #1: f <= -2.2: A's fourth (-2.5), B's second; C failed.
    # s #1: A and B at the first evaluation; C has no run.
    1e-1: {("p", 1): (3, 2, 2), ("p", 2): (4, 2, 2), ("q", 1): (4, 2, None), ("r", 1): (None, None, None),
           ("s", 1): (1, 1, None)},
    # p #1: f <= 1e-3: A's 2^-10 (fourth), B's 0 (fourth), C's 0 (second).
    # p #2: f <= 2e-3: only A's -2^-24. q #1: f <= -2.992: A's -3 + 2^-10
    # (sixth), B's -3 (second).
    1e-3: {("p", 1): (4, 4, 2), ("p", 2): (4, None, None), ("q", 1): (6, 2, None), ("r", 1): (None, None, None),
           ("s", 1): (1, 1, None)},
    # p #1: f <= 1e-5: A's 2^-20 (fifth). q #1: f <= -2.99992: only B's -3.
    1e-5: {("p", 1): (5, 4, 2), ("p", 2): (4, None, None), ("q", 1): (None, 2, None), ("r", 1): (None, None, None),
           ("s", 1): (1, 1, None)},
    # p #1: f <= 1e-7: A's 0 (sixth); 2^-20 is about 9.5e-7.
    1e-7: {("p", 1): (6, 4, 2), ("p", 2): (4, None, None), ("q", 1): (None, 2, None), ("r", 1): (None, None, None),
           ("s", 1): (1, 1, None)},
}

# Data profiles: k = evaluations / (N + 1) per solved run; every problem
# weighs 1/4, shared by its runs (p's two runs 1/8 each; C's planned run on
# s not stored is one of s's samples, and solves nothing).
#   1e-1: A solves s at 1/2, q at 4/4, p #1 at 3/2, p #2 at 4/2; B s and q at
#         1/2, p #1 and p #2 at 2/2; C p #1 and p #2 at 2/2.
#   1e-3: A s 0.5, q 6/4, p #1 and p #2 4/2; B s and q 0.5, p #1 4/2; C p #1 1.
#   1e-5: A s 0.5, p #2 2, p #1 5/2; B as at 1e-3; C as at 1e-3.
#   1e-7: A s 0.5, p #2 2, p #1 6/2; B and C as at 1e-5.
HAND_DATA = {
    1e-1: {"A": [(0.5, 1 / 4), (1, 2 / 4), (1.5, 5 / 8), (2, 6 / 8)], "B": [(0.5, 2 / 4), (1, 3 / 4)],
           "C": [(1, 1 / 4)]},
    1e-3: {"A": [(0.5, 1 / 4), (1.5, 2 / 4), (2, 3 / 4)], "B": [(0.5, 2 / 4), (2, 5 / 8)], "C": [(1, 1 / 8)]},
    1e-5: {"A": [(0.5, 1 / 4), (2, 3 / 8), (2.5, 4 / 8)], "B": [(0.5, 2 / 4), (2, 5 / 8)], "C": [(1, 1 / 8)]},
    1e-7: {"A": [(0.5, 1 / 4), (2, 3 / 8), (3, 4 / 8)], "B": [(0.5, 2 / 4), (2, 5 / 8)], "C": [(1, 1 / 8)]},
}

# Performance profiles: each solved count over the instance's fewest; r #1
# (solved by nobody) only in the denominator.
#   1e-1: fewest p #1 2, p #2 2, q 2, s 1: A 3/2, 4/2, 4/2, 1; B 1, 1, 1, 1
#         (ties with C on p, with A on s); C 1, 1.
#   1e-3: fewest p #1 2 (C), p #2 4 (A), q 2 (B), s 1: A 4/2, 1, 6/2, 1;
#         B 4/2, 1, 1; C 1.
#   1e-5: fewest p #1 2, p #2 4, q 2, s 1: A 5/2, 1, 1; B 2, 1, 1; C 1.
#   1e-7: A 6/2, 1, 1; B and C as at 1e-5.
HAND_PERFORMANCE = {
    1e-1: {"A": [(1, 1 / 5), (1.5, 2 / 5), (2, 4 / 5)], "B": [(1, 4 / 5)], "C": [(1, 2 / 5)]},
    1e-3: {"A": [(1, 2 / 5), (2, 3 / 5), (3, 4 / 5)], "B": [(1, 2 / 5), (2, 3 / 5)], "C": [(1, 1 / 5)]},
    1e-5: {"A": [(1, 2 / 5), (2.5, 3 / 5)], "B": [(1, 2 / 5), (2, 3 / 5)], "C": [(1, 1 / 5)]},
    1e-7: {"A": [(1, 2 / 5), (3, 3 / 5)], "B": [(1, 2 / 5), (2, 3 / 5)], "C": [(1, 1 / 5)]},
}


def hand_certified(minima):
    return lambda problem: (minima.get(problem.name), "by hand")


class HandStore(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = support.Folder()
        cls.path = support.hand_made(cls.folder.file("hand.db"))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def setUp(self):
        self.results = load_results(self.path)
        self.bounds = profiles.lower_bounds(self.results, hand_certified(HAND_MINIMA))

    def test_what_is_read(self):
        results = self.results
        self.assertEqual(results.instances, [("p", 1), ("p", 2), ("q", 1), ("r", 1), ("s", 1)])
        self.assertEqual((results.planned, len(results.runs)), (15, 14))
        self.assertEqual(results.solver_names, HAND_SOLVERS)
        failed = [run for run in results.runs if run.status == "failed"]
        self.assertEqual([(run.problem, run.solver, run.message) for run in failed],
                         [("q", "C", "ValueError: <b>boom</b> & more")])

    def test_lower_values(self):
        got = {name: (bound.value, bound.kind, bound.found) for name, bound in self.bounds.items()}
        # p's best found is A's -2^-24, below the certified 0; q's ignores the failed run's -10.
        self.assertEqual(got, {"p": (0.0, "exact", -TINY), "q": (-3.0, "found", -3.0),
                               "r": (-10.0, "exact", -1.5), "s": (3.0, "exact", 3.0)})
        self.assertIn("by B #1", self.bounds["q"].note)

    def test_recorded_minima_of_q(self):
        # What a record for q would change: a best_known value stands unless a
        # run here went below it; an exact one always stands.
        cases = [(None, (-3.0, "found")), (Minimum(-2.5, "best_known"), (-3.0, "found")),
                 (Minimum(-3.5, "best_known"), (-3.5, "best_known")), (Minimum(-2.5, "exact"), (-2.5, "exact")),
                 (Minimum(-2.5, "certified"), (-2.5, "certified"))]
        for minimum, expected in cases:
            with self.subTest(minimum=minimum):
                bound = profiles.lower_bounds(self.results, hand_certified({"q": minimum}))["q"]
                self.assertEqual((bound.value, bound.kind), expected)
                if minimum and expected[1] == "found":
                    self.assertIn("below the model's best_known -2.5", bound.note)

    def test_solve_tables(self):
        for tau in profiles.TOLERANCES:
            with self.subTest(tau=tau):
                table = profiles.solve_table(self.results, self.bounds, tau)
                self.assertEqual({instance: tuple(row[s] for s in HAND_SOLVERS) for instance, row in table.items()},
                                 HAND_SOLVED[tau])

    def test_data_and_performance_profiles(self):
        tables = {tau: profiles.solve_table(self.results, self.bounds, tau) for tau in profiles.TOLERANCES}
        numbers = statistics.analyse(self.results, self.bounds, tables, {name: "f" for name, *_ in HAND_PROBLEMS})
        for tau in profiles.TOLERANCES:
            with self.subTest(tau=tau):
                self.assertEqual(numbers.data_profiles[tau], HAND_DATA[tau])
                self.assertEqual(profiles.performance_profile(tables[tau], HAND_SOLVERS), HAND_PERFORMANCE[tau])
                self.assertEqual(numbers.performance_profiles[tau], HAND_PERFORMANCE[tau])
        steps = HAND_DATA[1e-1]["A"]
        self.assertEqual([profiles.step_value(steps, k) for k in (0.25, 0.5, 1.2, 2, 9)], [0, 1 / 4, 2 / 4, 3 / 4, 3 / 4])

    def test_improvement_traces_solve_as_whole_traces_do(self):
        """Every run read back solves each tolerance at the evaluation its
        whole trace does, and its improvement trace is the trace's."""
        stored = {(run.problem, run.solver, run.repetition): run for run in self.results.runs}
        for problem, solver, repetition, _, values, _ in HAND_RUNS:
            run = stored[problem, solver, repetition]
            whole = np.array(values, dtype=np.float32).astype(np.float64)
            best = np.fmin.accumulate(whole)
            np.testing.assert_array_equal(run.best_after(np.arange(1, len(whole) + 3)),
                                          np.concatenate((best, best[-1:], best[-1:])))
            for tau in profiles.TOLERANCES:
                with self.subTest(run=run.label, tau=tau):
                    self.assertEqual(profiles.solved_at(run, self.bounds[problem].value, tau),
                                     profiles.evaluations_to_solve(whole, self.bounds[problem].value, tau))


    def test_no_target_finer_than_the_record_resolves(self):
        # p's record proves 0 at the vertices only, and a floor of -2^-19
        # over the box: no target is finer than 2^-19, so A's 2^-20 on p #1
        # (its fifth value) reaches every target, 1e-7 too; A's -2^-24 on
        # p #2 lies between the floor and f_L (counted, marked).
        record = Recorded(0.0, "exact", -2.0 ** -19, True)
        bounds = profiles.lower_bounds(self.results, hand_certified(dict(HAND_MINIMA, p=record)))
        bound = bounds["p"]
        self.assertEqual((bound.value, bound.floor, bound.resolution), (0.0, -2.0 ** -19, 2.0 ** -19))
        self.assertEqual(bound.kind_text, "proven minimum (exact at the vertices)")
        self.assertIn("no point of the box gives less than -1.90734863e-06", bound.covers())
        self.assertTrue(bound.below(-TINY))
        self.assertFalse(bound.impossible(-TINY))
        table = profiles.solve_table(self.results, bounds, 1e-7)
        self.assertEqual(tuple(table["p", 1][s] for s in HAND_SOLVERS), (5, 4, 2))
        self.assertEqual(tuple(table["p", 2][s] for s in HAND_SOLVERS), (4, None, None))
        reached = profiles.reach(self.results, bounds, profiles.TOLERANCES)
        run = next(run for run in self.results.runs if (run.problem, run.solver, run.repetition) == ("p", "A", 1))
        self.assertEqual(reached[id(run)], {1e-1: 3, 1e-3: 4, 1e-5: 5, 1e-7: 5})
        tables = {tau: profiles.solve_table(self.results, bounds, tau) for tau in profiles.TOLERANCES}
        numbers = statistics.analyse(self.results, bounds, tables, {name: "f" for name, *_ in HAND_PROBLEMS})
        times = [sample.runtimes[1e-7] for sample in numbers.samples["p", "A"]]
        self.assertEqual(times, [5, 4])
        # Where f_L is the lowest value of the whole box it resolves every target.
        self.assertEqual(self.bounds["p"].resolution, 0.0)
        # A value below the floor is impossible.
        tight = profiles.lower_bounds(self.results, hand_certified({"p": Recorded(0.0, "exact", -2.0 ** -30, True)}))
        self.assertTrue(tight["p"].impossible(-TINY))
        self.assertFalse(tight["p"].below(-TINY))


class Solving(unittest.TestCase):
    def test_evaluations_to_solve(self):
        nan = float("nan")
        cases = [  # values, f_L, tau, evaluations
            ([1, 0.5, 0], 0.0, 0.1, 3),
            ([1, 0.5], 0.0, 0.5, 2),          # exactly on the threshold: 1 - 0.5 >= 0.5 * 1
            ([3, nan, 7], 3.0, 1e-7, 1),      # the start is f_L: solved at once, no division
            ([-TINY, 5], 0.0, 1e-7, 1),       # the start a rounding below f_L
            ([1, -1], 0.0, 1e-7, 2),          # a value below f_L
            ([2, nan, 0.1], 0.0, 0.1, 3),     # NaN never passes
            ([nan, 0, -1], 0.0, 0.1, None),   # nor does anything after a NaN start
            ([1, 0], None, 0.1, None),        # no f_L: nothing to solve against
            ([], 0.0, 0.1, None),
            ([math.inf, 7], 0.0, 0.1, 2),     # any number beats an infinite start
        ]
        for values, f_low, tau, expected in cases:
            with self.subTest(values=values, f_low=f_low, tau=tau):
                self.assertEqual(profiles.evaluations_to_solve(values, f_low, tau), expected)
        # A record that resolves f_L only to 0.01: within it of f_L reaches
        # every target.
        self.assertEqual(profiles.evaluations_to_solve([1, 0.5, 0.01, 0.005], 0.0, 1e-7, 0.01), 3)
        self.assertEqual(profiles.evaluations_to_solve([1, 0.5, 0.02], 0.0, 1e-7, 0.01), None)

    def test_convergence_quartiles(self):
        nan = float("nan")
        # Best so far: [4, 3, 3, 1] and [2, 2, 2] (kept at 2 after its end);
        # quartiles of two numbers a <= b: a + (b - a) / 4, the middle, b - (b - a) / 4.
        counts = np.arange(1, 5)
        q25, median, q75 = statistics.convergence([run_of([4, 3, 5, 1.0]), run_of([2, nan, 2])], counts)
        np.testing.assert_array_equal(q25, [2.5, 2.25, 2.25, 1.25])
        np.testing.assert_array_equal(median, [3, 2.5, 2.5, 1.5])
        np.testing.assert_array_equal(q75, [3.5, 2.75, 2.75, 1.75])
        # A NaN best (a NaN start) is left out where the other run has a number.
        _, median, _ = statistics.convergence([run_of([nan, 5.0]), run_of([1.0, 1.0])], np.arange(1, 3))
        np.testing.assert_array_equal(median, [1, 3])
        self.assertIsNone(statistics.convergence([run_of([])], counts))


class LeftOutOfThePlan(unittest.TestCase):
    def test_a_solver_left_off_a_problem_is_left_out_of_the_profiles(self):
        # p (N = 1) run by A, B and C, q (N = 3) by A and C: B is left off it
        # (max_n = 1). f_L: p's exact 0, q's -3 (found). At tau = 0.1, p is
        # solved where f <= 0.1: A at its third evaluation, B at its second,
        # C at its fourth; q where 5 - f >= 0.9 * 8, f <= -2.2: A at its
        # third, C at its second. The profiles are of A and C over both
        # instances, B's p run not the least cost there: A 1 on p, 3/2 on q;
        # C 4/3 on p, 1 on q. Were B counted, A and C would be 3/2 and 2 on
        # p; were q dropped instead, the profiles would be over p alone.
        here = support.Folder()
        self.addCleanup(here.cleanup)
        runs = [("p", "A", 1, "done", [1, 0.5, 0], None), ("p", "B", 1, "done", [1, 0], None),
                ("p", "C", 1, "done", [1, 0.5, 0.2, 0], None),
                ("q", "A", 1, "done", [5, 2, -3], None), ("q", "C", 1, "done", [5, -3], None)]
        path = support.hand_store(here.file("left.db"), [("p", "model-p", 1, 1), ("q", "model-q", 3, 1)],
                                  ["A", "B", "C"], runs)
        db = sqlite3.connect(path)
        settings = json.loads(db.execute("SELECT value FROM meta WHERE name = 'settings'").fetchone()[0])
        settings["file"] = {"solver": [{"name": "A"}, {"name": "B", "max_n": 1, "reason": "cost"}, {"name": "C"}]}
        db.execute("UPDATE meta SET value = ? WHERE name = 'settings'", (json.dumps(settings),))
        db.commit()
        db.close()
        results = load_results(path)
        bounds = profiles.lower_bounds(results, hand_certified({"p": Minimum(0.0, "exact")}))
        tables = {tau: profiles.solve_table(results, bounds, tau) for tau in profiles.TOLERANCES}
        self.assertEqual(tables[0.1], {("p", 1): {"A": 3, "B": 2, "C": 4}, ("q", 1): {"A": 3, "B": None, "C": 2}})
        numbers = statistics.analyse(results, bounds, tables, {"p": "f", "q": "f"})
        self.assertEqual(numbers.performance_profiles[0.1], {"A": [(1.0, 0.5), (1.5, 1.0)],
                                                             "C": [(1.0, 0.5), (4 / 3, 1.0)]})
        self.assertEqual((numbers.profile_solvers_left_out, numbers.profile_left_out),
                         ({"B": "not run: cost on 1 of 2 problems"}, {}))
        # A reference with a repetition of p that B lacks: counted in instances.
        results.plan |= {("p", "A", 2), ("p", "C", 2)}
        self.assertEqual(profiles.profile_instances(results, [("p", 1), ("q", 1), ("p", 2)])[1:3], (["A", "C"], {
            "B": "not run: cost on 1 of 2 problems, no run planned on 1 of 3 instances"}))
        # A run planned but not stored is no gap: it stays, unsolved. Where
        # no solver is planned on every instance, the profiles fall back to
        # the instances all were planned on (here none).
        results.plan.add(("q", "B", 1))
        self.assertEqual(profiles.profile_instances(results, results.instances),
                         ([("p", 1), ("q", 1)], ["A", "B", "C"], {}, {}))
        results.plan -= {("p", "A", 1), ("q", "B", 1), ("q", "C", 1)}
        self.assertEqual(profiles.profile_instances(results, results.instances),
                         ([], ["A", "B", "C"], {}, {"p": [("A", "no run planned")],
                                                    "q": [("B", "not run: cost"), ("C", "no run planned")]}))


def run_of(values, **fields):
    """A done run whose evaluations gave these values, as a report reads it."""
    found = support.improvements(values)
    at = np.array([evaluation for evaluation, _ in found], dtype=np.int64)
    best = np.array([math.nan if value is None else value for _, value in found], dtype=np.float64)
    settings = dict(key="k", problem="p", solver="S", repetition=1, status="done", evaluations=len(values),
                    budget_evaluations=max(len(values), 1), stop_reason="budget", message="", solver_version="1",
                    library_version="1", digest="d")
    settings.update(fields)
    return ReportRun(improved_at=at, improved_values=best, **settings)


class RecordedMinima(unittest.TestCase):
    def test_a_minimum_applies_to_the_models_own_box_only(self):
        plovane, mirrowen = objeval.model("plovane"), objeval.model("mirrowen")
        # Every model carries a proven minimum: mirrowen's is withheld here.
        saved, mirrowen.minimum = mirrowen.minimum, None
        self.addCleanup(setattr, mirrowen, "minimum", saved)

        def problem(model, upper=None):
            return Problem("x", model.name, model.n, list(model.lower), list(upper or model.upper), "standard")

        minimum, note = profiles.record_minimum(problem(plovane))
        self.assertEqual((minimum.value, minimum.status), (plovane.minimum.value, "exact"))
        cases = [(problem(plovane, [0.5] * plovane.n), "the problem's box is not the model's"),
                 (problem(mirrowen), "the model has no recorded minimum"),
                 (Problem("x", "nosuch", 1, [0.0], [1.0], "given"), "the model nosuch is not in this library")]
        for item, message in cases:
            with self.subTest(message):
                self.assertEqual(profiles.record_minimum(item), (None, message) if "box" not in message else
                                 (None, message + ", so the model's minimum (exact) does not apply"))

    def test_a_certified_minimum_is_f_L_with_its_bounds_said(self):
        quenral = objeval.model("quenral")
        problem = Problem("q", "quenral", quenral.n, list(quenral.lower), list(quenral.upper), "standard")
        minimum, note = profiles.record_minimum(problem)
        self.assertEqual(minimum.status, "certified")
        self.assertTrue(note.startswith(quenral.minimum.source))
        lower, upper = "%.9g" % minimum.lower, "%.9g" % minimum.upper
        self.assertIn("over the box: the real minimum " + ("is %s" % lower if lower == upper else
                                                           "lies in [%s, %s]" % (lower, upper)), note)
        self.assertEqual(profiles.proven_count(), (len(objeval.models()), len(objeval.models())))

    def test_what_f_L_covers(self):
        # Exact at the vertices (korlume), certified (korbesh), exact over the
        # whole box (plovane): the floor and the resolution come from the record.
        for name, kind, covers in (("korlume", "proven minimum (exact at the vertices)", "at the vertices"),
                                   ("korbesh", "proven minimum (certified)", "at a point"),
                                   ("plovane", "proven minimum (exact over the box)", "of the whole box")):
            model = objeval.model(name)
            problem = Problem(name, name, model.n, list(model.lower), list(model.upper), "standard")
            results = Results("none", {}, [problem], [], [], 0)
            bound = profiles.lower_bounds(results)[name]
            with self.subTest(name):
                self.assertEqual(bound.kind_text, kind)
                self.assertIn(covers, bound.covers())
                self.assertEqual(bound.floor, model.minimum.floor)
                self.assertEqual(bound.resolution, model.minimum.value - model.minimum.floor)
                self.assertEqual(bound.resolution == 0, name == "plovane")


if __name__ == "__main__":
    unittest.main()
