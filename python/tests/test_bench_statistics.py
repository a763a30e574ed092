"""The report's statistics against figures worked out by hand: runtime
distributions over targets and problems, expected running times and their
bootstrap intervals, fixed-budget values, rank-sum tests with Holm's
correction, identical repetitions counted once; and reference studies
drawn beside a store on the same problems and instances only."""

import os
import unittest

import numpy as np

from objeval.bench.study.report import profiles, statistics
from objeval.bench.study.report.references import ReferenceError, add_references, baseline_path
from objeval.bench.study.report.statistics import Sample
from objeval.bench.study.published import load_results

import bench_support as support
from test_bench_profiles import run_of

INF = float("inf")


def sample(runtimes, evaluations=100, status="done", values=(1.0,)):
    """A stored sample with these runtimes ({tau: evaluations or None})."""
    run = run_of(list(values) + [values[-1]] * (evaluations - len(values)), status=status)
    return Sample(run, [1], dict(runtimes))


class RuntimeDistributions(unittest.TestCase):
    def test_shares_over_targets_and_problems(self):
        # Two problems, two targets; every problem weighs 1/2, shared by its
        # samples and targets: P (N + 1 = 2) has two samples, 1/8 a pair; Q
        # (N + 1 = 4) one stored and one not, 1/8 a pair.
        #   P: sample 1 reaches a at 2 (k = 1), not b; sample 2 both at 4 (k = 2).
        #   Q: a at 4 (k = 1), b at 8 (k = 2); the run not stored reaches nothing.
        # So 2/8 within k = 1, 5/8 within k = 2.
        per_problem = {"P": [sample({"a": 2, "b": None}), sample({"a": 4, "b": 4})],
                       "Q": [sample({"a": 4, "b": 8}), Sample(None, [], {"a": None, "b": None})]}
        steps = statistics.runtime_distribution(per_problem, {"P": 2, "Q": 4}, ("a", "b"))
        self.assertEqual(steps, [(1, 2 / 8), (2, 5 / 8)])
        # A problem without samples (a reference's, say) is not counted.
        self.assertEqual(statistics.runtime_distribution(dict(per_problem, R=[]), {"P": 2, "Q": 4, "R": 9},
                                                         ("a", "b")), steps)
        self.assertEqual(statistics.runtime_distribution({}, {}, ("a",)), [])
        self.assertEqual(statistics.TARGETS[0], 0.1)
        self.assertAlmostEqual(statistics.TARGETS[-1], 1e-7)
        self.assertEqual(len(statistics.TARGETS), 13)


class ExpectedRunningTime(unittest.TestCase):
    def test_the_estimate(self):
        # Successes at 10 and 30 evaluations; one run stops after 100 without
        # reaching the target, one fails after 50: (10 + 30 + 100 + 50) / 2.
        found = [sample({"t": 10}), sample({"t": 30}), sample({"t": None}, evaluations=100),
                 sample({"t": None}, evaluations=50, status="failed"), Sample(None, [], {"t": None})]
        ert = statistics.running_time(found, "t")
        self.assertEqual((ert.expected, ert.successes, ert.samples), (95.0, 2, 4))
        self.assertLessEqual(ert.low, ert.expected)
        nothing = statistics.running_time([sample({"t": None}, evaluations=7)], "t")
        self.assertEqual((nothing.expected, nothing.low, nothing.high, nothing.successes), (INF, INF, INF, 0))
        self.assertIsNone(statistics.running_time([Sample(None, [], {"t": None})], "t"))

    def test_bootstrap_intervals(self):
        # One success at 10, one failure after 100: a resample of the two
        # runs is {10, 10} (ERT 10) a quarter of the time, {10, 100} (110)
        # half, {100, 100} (no success: inf) a quarter; the 2.5% and 97.5%
        # quantiles of every resample are 10 and inf.
        self.assertEqual(statistics.bootstrap_interval([10, 100], [True, False]), (10.0, INF))
        # All alike: every resample gives the same ERT.
        self.assertEqual(statistics.bootstrap_interval([40, 40, 40], [True] * 3), (40.0, 40.0))
        # Three successes at 1, 2 and 4: 27 ordered draws, ten resamples.
        # The ERT is the resample's mean; P(mean = 1) = 1/27 >= 1/40, so the
        # low end is 1; the high end is the smallest mean m with P(mean <=
        # m) >= 39/40: the next largest mean, 10/3 ({2, 4, 4}), has 26/27 =
        # 0.963 below it, so the high end is {4, 4, 4}'s 4.
        self.assertEqual(statistics.bootstrap_interval([1, 2, 4], [True] * 3), (1.0, 4.0))
        # The same samples give the same interval, in any order (a target,
        # a problem, a solver of their own change nothing).
        costs, solved = [5, 9, 100, 12, 300], [True, True, False, True, False]
        first = statistics.bootstrap_interval(costs, solved)
        self.assertEqual(first, statistics.bootstrap_interval(costs[::-1], solved[::-1]))
        self.assertLess(first[0], statistics.expected_running_time(np.array(costs), np.array(solved)))
        # Many unlike samples: drawn, seeded by the samples, the same twice.
        many = list(range(1, 40))
        self.assertEqual(statistics.bootstrap_interval(many, [True] * 39),
                         statistics.bootstrap_interval(many[::-1], [True] * 39))
        # Many alike: exact still (3 kinds of 30 samples: 496 resamples).
        alike = [10] * 10 + [20] * 10 + [50] * 10
        low, high = statistics.bootstrap_interval(alike, [True] * 20 + [False] * 10)
        self.assertLess(low, 50 * 30 / 20 / 1.0)
        self.assertEqual(statistics.bootstrap_interval(alike, [True] * 20 + [False] * 10), (low, high))

    def test_the_bootstrap_is_exact_where_it_can_be(self):
        """The enumeration against a brute force over every ordered draw."""
        import itertools
        costs, solved = [3, 8, 8, 20], [True, True, False, False]
        erts = []
        for draw in itertools.product(range(4), repeat=4):
            successes = sum(solved[i] for i in draw)
            erts.append(sum(costs[i] for i in draw) / successes if successes else INF)
        erts.sort()
        total = len(erts)
        low = next(e for k, e in enumerate(erts, 1) if k * 40 >= total)
        high = next(e for k, e in enumerate(erts, 1) if k * 40 >= 39 * total)
        self.assertEqual(statistics.bootstrap_interval(costs, solved), (low, high))

    def test_simulated_restarts(self):
        # A success at 10, a failure after 100, drawn alike: 10 (P 1/2),
        # 110 (1/4), 210 (1/8), 310 (1/16), ...: the 10th and 50th
        # percentiles are 10, the 90th 310.
        self.assertEqual(statistics.simulated_restarts([10, 100], [True, False]), (10.0, 10.0, 310.0))
        # Successes only: the percentiles of their runtimes.
        self.assertEqual(statistics.simulated_restarts([10, 20, 30], [True] * 3), (10.0, 20.0, 30.0))
        self.assertIsNone(statistics.simulated_restarts([10, 20], [False, False]))


class FixedBudget(unittest.TestCase):
    def test_quartiles_of_the_best_values(self):
        runs = [run_of([5, 4, 3, 2]), run_of([6, 1], budget_evaluations=6), run_of([9, 9, 9, 9, 8, 0]),
                run_of([float("nan"), 7, 7, 7])]
        # After 3 evaluations: 3, 1 (it stopped after 2 of its 6), 9 and 7:
        # median 5, quartiles 2.5 and 7.5.
        spread = statistics.fixed_budget(runs, 3)
        self.assertEqual((spread.median, spread.low, spread.high, spread.runs), (5.0, 2.5, 7.5, 4))
        # After 1: 5, 6, 9 and NaN (left out).
        self.assertEqual(statistics.fixed_budget(runs, 1).runs, 3)
        # After 6 evaluations only the runs with a budget of 6 count: 1 and 0.
        self.assertEqual(statistics.fixed_budget(runs, 6), statistics.Spread(0.5, 0.25, 0.75, 2))
        self.assertIsNone(statistics.fixed_budget(runs, 7))
        self.assertEqual(statistics.budgets(50, 3), [3, 30, 150])
        self.assertEqual(statistics.budgets(100, 2), [2, 20, 200])
        self.assertEqual(statistics.budgets(1, 9), [9])


class RankSumTests(unittest.TestCase):
    def test_holm(self):
        # Sorted: 0.005 x 4, 0.01 x 3, 0.03 x 2, 0.04 x 1 (kept at 0.06).
        self.assertEqual(statistics.holm([0.01, 0.04, 0.03, 0.005]), [0.03, 0.06, 0.06, 0.02])
        self.assertEqual(statistics.holm([0.9, 0.8]), [1.0, 1.0])
        self.assertEqual(statistics.holm([]), [])

    def test_scores(self):
        # Reached runs rank by runtime; the others by their best value after
        # the fewest evaluations any of them made (4 here: 3 against 2, then
        # NaN); failed runs last.
        reached = sample({"t": 7}, evaluations=9)
        late = sample({"t": None}, evaluations=9, values=(5, 5, 5, 5, 5, 5, 5, 5, 0))
        early = sample({"t": None}, evaluations=4, values=(6, 2))
        never = sample({"t": None}, evaluations=6, values=(float("nan"),))
        failed = sample({"t": None}, evaluations=2, status="failed", values=(0,))
        ours, theirs = statistics.scores([reached, late], [early, never, failed], "t")
        ceiling = 10
        self.assertEqual(ours, [7.0, ceiling + 1.0])
        self.assertEqual(theirs, [ceiling + 0.0, ceiling + 2.0, ceiling + 3.0])

    def test_pairs_compared_and_corrected(self):
        # Five runs each. A reaches the target in 10 to 14 evaluations, B and
        # C never; B's best values (1 to 5) all below C's (6 to 10). Each
        # pair is wholly apart: the exact two-sided p-value is 2 / C(10, 5) =
        # 1/126; Holm over the three pairs gives 3/126, 3/126 and 3/126.
        a = [sample({"t": 10 + i}) for i in range(5)]
        b = [sample({"t": None}, evaluations=20, values=(float(1 + i),)) for i in range(5)]
        c = [sample({"t": None}, evaluations=20, values=(float(6 + i),)) for i in range(5)]
        comparisons = statistics.rank_sum_tests({"A": a, "B": b, "C": c, "D": [Sample(None, [], {"t": None})]}, "t")
        self.assertEqual([(x.first, x.second, x.better) for x in comparisons],
                         [("A", "B", "A"), ("A", "C", "A"), ("B", "C", "B")])
        for comparison in comparisons:
            self.assertAlmostEqual(comparison.p, 1 / 126)
            self.assertAlmostEqual(comparison.adjusted, 3 / 126)
        # Samples alike: nothing to tell apart.
        same = statistics.rank_sum_tests({"A": a, "B": list(a)}, "t")
        self.assertEqual([(x.p, x.better) for x in same], [(1.0, None)])

    def test_exact_p_values_with_ties(self):
        # 1, 2, 3 against 4, 5, 6: the observed split and its mirror are the
        # two most extreme of C(6, 3) = 20: p = 2/20.
        self.assertEqual(statistics.rank_sum_p([1, 2, 3], [4, 5, 6]), (0.1, 0.0))
        # Ties within each side change nothing at the extremes.
        self.assertEqual(statistics.rank_sum_p([1, 1, 1], [2, 2, 2]), (0.1, 0.0))
        # 1, 2 against 2, 3 (mid-ranks 1, 2.5 | 2.5, 4): rank sums of the six
        # splits are 3.5, 5, 3.5 + ... : |U - 2| >= 1.5 for the two extreme
        # splits ({1, 2.5} twice gives U = 0.5; {2.5, 4} twice, 3.5), and
        # {1, 4} none: p = 4/6.
        p, u = statistics.rank_sum_p([1, 2], [2, 3])
        self.assertEqual(u, 0.5)
        self.assertAlmostEqual(p, 4 / 6)
        # Large samples: the normal approximation, as SciPy gives it.
        from scipy.stats import mannwhitneyu
        ours, theirs = list(range(0, 40, 2)), list(range(1, 41, 2))
        self.assertAlmostEqual(statistics.rank_sum_p(ours, theirs)[0],
                               mannwhitneyu(ours, theirs, alternative="two-sided", method="asymptotic").pvalue)

    def test_what_the_tests_can_show(self):
        """Five runs a side: the smallest p is 2 / C(10, 5) = 1/126 =
        0.00794; Holm over the 45 pairs of ten solvers makes it at least
        45/126 = 0.357: no difference can be significant; seven a side
        (2 / C(14, 7) = 1/1716, times 45 = 0.026) could."""
        self.assertAlmostEqual(statistics.smallest_p(5, 5), 1 / 126)
        self.assertAlmostEqual(statistics.smallest_p(3, 2), 2 / 10)
        reach = statistics.tests_reach([5] * 10)
        self.assertEqual((reach.pairs, reach.can_differ, reach.needed), (45, False, 7))
        self.assertAlmostEqual(reach.smallest_adjusted, 45 / 126)
        two = statistics.tests_reach([5, 5, 0])
        self.assertEqual((two.pairs, two.can_differ), (1, True))
        self.assertAlmostEqual(two.smallest_adjusted, 1 / 126)
        self.assertEqual(statistics.tests_reach([5]).pairs, 0)
        # Large samples: the smaller of the normal approximation's extremes.
        self.assertLess(statistics.smallest_p(30, 30), 1e-9)


class DistinctRuns(unittest.TestCase):
    def test_identical_repetitions_count_once(self):
        """A deterministic solver from one start repeats its run: with the
        same digest the repetitions are one sample, and the page's numbers
        count it once."""
        problems = [("d", "model-d", 1, 3)]
        runs = [("d", "D", 1, "done", [4, 2, 1], None), ("d", "D", 2, "done", [4, 2, 1], None),
                ("d", "D", 3, "done", [4, 3, 3, 0], None), ("d", "E", 1, "done", [4, 0], None),
                ("d", "E", 2, "done", [4, 1], None), ("d", "E", 3, "done", [4, 4], None)]
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        results = load_results(support.hand_store(folder.file("d.db"), problems, ["D", "E"], runs, budget=2))
        distinct = statistics.distinct_runs([run for run in results.runs if run.solver == "D"])
        self.assertEqual([(run.repetition, repetitions) for run, repetitions in distinct], [(1, [1, 2]), (3, [3])])
        bounds = {"d": profiles.Bound(0.0, "exact", "by hand", 0.0)}
        tables = {tau: profiles.solve_table(results, bounds, tau) for tau in profiles.TOLERANCES}
        numbers = statistics.analyse(results, bounds, tables, {"d": "f"})
        self.assertEqual(numbers.repeats, 1)
        # D: two samples; to 1e-1 (f <= 0.4) only run 3, at its fourth
        # evaluation; ERT (3 + 4) / 1. E: three samples, run 1 at 2: (2 + 2
        # + 2) / 1.
        d = numbers.running_times["d", "D", 0.1]
        self.assertEqual((d.expected, d.successes, d.samples), (7.0, 1, 2))
        e = numbers.running_times["d", "E", 0.1]
        self.assertEqual((e.expected, e.successes, e.samples), (6.0, 1, 3))
        # The data profile to 1e-1: D 1/2 within k = 4/2; E 1/3 within k = 1.
        self.assertEqual(numbers.data_profiles[0.1], {"D": [(2.0, 1 / 2)], "E": [(1.0, 1 / 3)]})


    def test_runs_alike_after_their_start_count_once(self):
        """A solver that ignores its start (DIRECT-L) makes the same
        evaluations after the first from every start: the digests differ,
        the improvements below both starts agree. Counted once; a store's
        whole traces confirm it."""
        problems = [("a", "model-a", 1, 4)]
        runs = [("a", "L", 1, "done", [9, 5, 3, 3, 1], None), ("a", "L", 2, "done", [4, 5, 3, 3, 1], None),
                ("a", "L", 3, "done", [2, 5, 3, 3, 1], None), ("a", "L", 4, "done", [9, 5, 3, 2, 1], None),
                ("a", "R", 1, "done", [9, 5, 3, 3, 1], None), ("a", "R", 2, "done", [4, 6, 3, 3, 1], None)]
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        path = support.hand_store(folder.file("a.db"), problems, ["L", "R"], runs, budget=2)
        results = load_results(path)
        by = {(run.solver, run.repetition): run for run in results.runs}
        self.assertTrue(statistics.same_after_start(by["L", 1], by["L", 2]))   # 3 and 1 below both
        self.assertTrue(statistics.same_after_start(by["L", 1], by["L", 3]))   # 1 below both
        self.assertFalse(statistics.same_after_start(by["L", 1], by["L", 4]))  # another fourth value
        # R's second run looks alike by its improvements (5 and 6 lie above
        # its start) but is not: the store's whole traces tell.
        self.assertTrue(statistics.same_after_start(by["R", 1], by["R", 2]))
        found = statistics.alike_after_start(results.runs)
        self.assertEqual(found[statistics.run_id(by["L", 2])], statistics.run_id(by["L", 1]))
        self.assertIn(statistics.run_id(by["R", 2]), found)
        from objeval.bench.study.report import alike_after_start
        confirmed = alike_after_start(results)
        self.assertEqual({key for _, key in confirmed}, {by["L", r].key for r in (1, 2, 3)})
        bounds = {"a": profiles.Bound(0.0, "exact", "by hand", 0.0)}
        tables = {tau: profiles.solve_table(results, bounds, tau) for tau in profiles.TOLERANCES}
        numbers = statistics.analyse(results, bounds, tables, {"a": "f"}, alike=confirmed)
        self.assertEqual(len([s for s in numbers.samples["a", "L"] if s.stored]), 2)
        self.assertEqual(len([s for s in numbers.samples["a", "R"] if s.stored]), 2)
        self.assertEqual(numbers.repeats_by_solver["L"], statistics.Repeats(4, 0, 2, 1))
        self.assertEqual(numbers.repeats_by_solver["R"], statistics.Repeats(2, 0, 0, 0))


class PrecisionTargets(unittest.TestCase):
    """f - f_L <= eps max(|f_L|, 1), never finer than f_L's record resolves."""

    def test_the_targets(self):
        from objeval.bench.study.report import targets
        from types import SimpleNamespace
        problem = SimpleNamespace(name="x", model="model-x")
        # f_L = 44.340343 (a float32): eps max(44.34, 1). A float32 step at
        # 44.34 is 2^-18 = 3.81e-6, below 1e-7 x 44.34 = 4.43e-6: every
        # target to 1e-7 stands; the floor raises 1e-8's.
        f_low = float(np.float32(44.340343))
        bound = profiles.Bound(f_low, "exact", "by hand", f_low)
        found = targets.precision_targets(problem, bound, (1e-1, 1e-7, 1e-8), minimum=SimpleNamespace(value=f_low))
        self.assertEqual(found.floor, 2.0 ** -18)
        self.assertEqual(found.gaps[1e-1], 0.1 * f_low)
        self.assertEqual(found.gaps[1e-7], 1e-7 * f_low)
        self.assertEqual((found.gaps[1e-8], found.raised), (2.0 ** -18, {1e-8}))
        # |f_L| below 1: absolute precision (wendlock's 1.19e-6: 1e-1 is 0.1).
        small = profiles.Bound(2.0 ** -23, "found", "by hand", 2.0 ** -23)
        self.assertEqual(targets.precision_targets(problem, small, (1e-1,)).gaps, {1e-1: 0.1})
        self.assertEqual(targets.precision_targets(problem, profiles.Bound(0.0, "found", "", 0.0), (1e-3,)).gaps,
                         {1e-3: 1e-3})
        # A certified f_L: the real minimum in [lower, upper], the float value
        # within an allowance of the real: the floor is f_L - (lower -
        # allowance), here -1000 - (-1000.5 - 2) = 2.5.
        certified = SimpleNamespace(value=-1000.0, lower=-1000.5, upper=-999.5, allowance=2.0)
        bound = profiles.Bound(-1000.0, "certified", "by hand", -1000.0)
        found = targets.precision_targets(problem, bound, (1e-2, 1e-3), minimum=certified)
        self.assertEqual((found.gaps, found.raised, found.floor), ({1e-2: 10.0, 1e-3: 2.5}, {1e-3}, 2.5))
        self.assertIn("certificate", found.why)
        # No f_L: no target.
        self.assertEqual(targets.precision_targets(problem, profiles.Bound(None, None, "", None), (1e-1,)).gaps,
                         {1e-1: None})

    def test_runs_reach_them(self):
        from objeval.bench.study.report import targets
        run = run_of([9.0, 5.0, 5.0, 2.5, 2.0])
        # f_L = 2: gaps 1 and 0.25 reached at evaluation 4 (2.5 <= 3) and 5
        # (2 <= 2.25); a gap of 0 at 5; None stays None.
        self.assertEqual(targets.runtimes(run, 2.0, {"a": 1.0, "b": 0.25, "c": 0.0, "d": None}),
                         {"a": 4, "b": 5, "c": 5, "d": None})
        self.assertEqual(targets.runtimes(run_of([9.0, 1.0], status="failed"), 2.0, {"a": 1.0}), {"a": None})

    def test_the_report_says_which_targets(self):
        """Both kinds are selectable and named on the page."""
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        path = support.hand_made(folder.file("t.db"))
        pages = {}
        for kind in ("precision", "start"):
            out = folder.file("t-" + kind)
            support.bench("report", path, "--out", out, "--targets", kind)
            with open(os.path.join(out, "index.html"), encoding="utf-8") as file:
                pages[kind] = file.read()
        self.assertIn("<tr><th>targets</th><td>precision targets (the default;", pages["precision"])
        self.assertIn("<th>to eps = 1e-07</th>", pages["precision"])
        self.assertIn("Precision targets, the largest f - f_L that reaches each:", pages["precision"])
        self.assertIn("<tr><th>targets</th><td>start-relative tolerances (report --targets start;", pages["start"])
        self.assertIn("<th>to tau = 1e-07</th>", pages["start"])
        self.assertNotIn("<th>to eps =", pages["start"])
        # The data profiles keep the start-relative tolerances either way.
        for page in pages.values():
            self.assertIn("<th>tau = 1e-07</th>", page)


class Budgets(unittest.TestCase):
    def test_each_side_within_its_own_budget(self):
        """A store run with a budget of 2 (N + 1) beside a reference run with
        4: the reference's solve past 4 evaluations (N = 1) is not counted
        in the instances solved; the page says each side's budget."""
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        store = support.hand_store(folder.file("short.db"), [("p", "model-p", 1, 1)], ["A"],
                                   [("p", "A", 1, "done", [4, 3, 2, 1], None)], budget=2)
        reference = support.hand_store(folder.file("long.db"), [("p", "model-p", 1, 1)], ["A"],
                                       [("p", "A", 1, "done", [4, 4, 4, 4, 4, 4, 0, 0], None)], budget=4)
        results = add_references(load_results(store), [reference])
        by_solver, common = statistics.side_budgets(results)
        self.assertEqual(by_solver, {"A": 2.0, "long: A": 4.0})
        self.assertEqual(common, {"p": 4})
        bounds = profiles.lower_bounds(results)
        tables = {tau: profiles.solve_table(results, bounds, tau) for tau in (0.1,)}
        self.assertEqual(tables[0.1][("p", 1)], {"A": None, "long: A": 7})
        self.assertEqual(statistics.limit_tables(tables, common)[0.1][("p", 1)], {"A": None, "long: A": None})
        self.assertEqual(statistics.limit_tables(tables, {}), tables)
        out = folder.file("budgets-report")
        support.bench("report", store, "--out", out, "--reference", reference)
        with open(os.path.join(out, "index.html"), encoding="utf-8") as file:
            page = file.read()
        self.assertIn("(campaign hand, budget 4 x (N + 1) evaluations per run)", page)
        self.assertIn("<tr><th>budgets</th><td>the solvers were run with different budgets (2 and 4 x (N + 1) "
                      "evaluations)", page)
        self.assertIn("Instances (problem and repetition) solved within the budget every solver had", page)


class Compare(unittest.TestCase):
    """objeval-bench compare A B: exit status 1 where a solver got
    significantly worse on the instances both ran."""

    def test_a_regression_fails(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        problems = [("p", "model-p", 1, 8)]
        # Every run its own (a value of its own on the way), so none counts once for another.
        fast = [("p", "A", r, "done", [4, 0.5 + r / 64, 0], None) for r in range(1, 9)]
        slow = [("p", "A", r, "done", [4, 3, 2, 1, 0.5 + r / 64, 0], None) for r in range(1, 9)]
        old = support.hand_store(folder.file("old.db"), problems, ["A"], fast, budget=3)
        new = support.hand_store(folder.file("new.db"), problems, ["A"], slow, budget=3)
        # Eight runs a side wholly apart: p = 2 / C(16, 8) = 1/6435; one comparison.
        done = support.bench("compare", old, new, check=False)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("A on p: ERT 3 -> 6 evaluations (8 -> 8 distinct runs), p = 0.000155, Holm 0.000155: WORSE",
                      done.stdout)
        self.assertIn("1 solver and problem significantly worse in %s" % new, done.stdout)
        # The other way round: better, exit 0.
        done = support.bench("compare", new, old)
        self.assertIn(": better", done.stdout)
        self.assertIn("no solver significantly worse", done.stdout)
        # The same study: no change.
        self.assertEqual(support.bench("compare", old, old, check=False).returncode, 0)
        # A solver one study lacks: a usage error.
        done = support.bench("compare", old, new, "--solver", "Z", check=False)
        self.assertEqual(done.returncode, 2)
        self.assertIn("Z not in both studies", done.stderr)

    def test_too_few_runs_are_said(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        problems = [("p", "model-p", 1, 2)]
        old = support.hand_store(folder.file("a.db"), problems, ["A"],
                                 [("p", "A", r, "done", [4, 0.5 + r / 64, 0], None) for r in (1, 2)])
        new = support.hand_store(folder.file("b.db"), problems, ["A"],
                                 [("p", "A", r, "done", [4, 3, 0.5 + r / 64, 0], None) for r in (1, 2)])
        done = support.bench("compare", old, new)
        self.assertIn("with these runs no change could be significant: the smallest p-value the tests can reach, "
                      "after Holm's correction over 1 comparison, is 0.333", done.stderr)


class References(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = support.Folder()
        # The store: p (two repetitions) and q; the reference holds p with
        # three repetitions (its third starts where no repetition of the
        # store does), r, which the store has not, and q on another model.
        cls.store = support.hand_store(
            cls.folder.file("store.db"), [("p", "model-p", 1, 2), ("q", "model-q", 1, 1)], ["A"],
            [("p", "A", 1, "done", [2, 1], None), ("p", "A", 2, "done", [2, 0], None), ("q", "A", 1, "done", [1, 0], None)])
        cls.reference = support.hand_store(
            cls.folder.file("base.db"), [("p", "model-p", 1, 3), ("r", "model-r", 1, 1), ("q", "model-other", 1, 1)],
            ["A", "B"],
            [("p", "A", 1, "done", [2, 0.5], None), ("p", "A", 2, "done", [2, 0.5], None),
             ("p", "A", 3, "done", [2, 0], None), ("p", "B", 1, "done", [2, 2], None),
             ("r", "B", 1, "done", [1, 0], None), ("q", "B", 1, "done", [1, 0], None)],
            planned=[("p", "B", 2)])
        cls.elsewhere = support.hand_store(cls.folder.file("elsewhere.db"), [("x", "model-x", 1, 1)], ["A"],
                                           [("x", "A", 1, "done", [1, 0], None)])

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_drawn_on_the_shared_problems_and_instances(self):
        results = add_references(load_results(self.store), [self.reference])
        self.assertEqual(results.solver_names, ["A", "base: A", "base: B"])
        self.assertEqual([solver.get("reference") for solver in results.solvers], [None, "base", "base"])
        (reference,) = results.references
        self.assertEqual((reference.label, reference.shared, reference.runs), ("base", {"p": "p"}, 3))
        self.assertEqual(results.aggregated, ["p"])
        self.assertEqual(reference.notes, ["problems the store does not have, left out: r, q",
                                           "1 run on other instances (starts) of shared problems, left out"])
        drawn = sorted((run.solver, run.problem, run.repetition) for run in results.runs if run.reference)
        self.assertEqual(drawn, [("base: A", "p", 1), ("base: A", "p", 2), ("base: B", "p", 1)])
        # The reference's planned run not stored counts as one of its samples.
        self.assertIn(("p", "base: B", 2), results.plan)
        bounds = profiles.lower_bounds(results, lambda problem: (None, "by hand"))
        tables = {tau: profiles.solve_table(results, bounds, tau) for tau in profiles.TOLERANCES}
        self.assertEqual(tables[0.1][("p", 1)], {"A": None, "base: A": None, "base: B": None})
        self.assertEqual(tables[0.1][("p", 2)], {"A": 2, "base: A": None, "base: B": None})
        numbers = statistics.analyse(results, bounds, tables, {"p": "f", "q": "f"})
        # Aggregates over p only: base: B has one run there that solves
        # nothing and one not stored.
        self.assertEqual(numbers.data_profiles[0.1]["A"], [(1.0, 1 / 2)])
        self.assertEqual(numbers.data_profiles[0.1]["base: B"], [])
        self.assertEqual([what for what, _, _ in numbers.distributions], ["all problems", "family f"])

    def test_a_reference_of_other_problems_is_refused(self):
        with self.assertRaises(ReferenceError) as raised:
            add_references(load_results(self.store), [self.elsewhere])
        self.assertIn("shares no problem with the store: it has none of the store's models (its problems: x)",
                      str(raised.exception))
        if not os.path.exists(baseline_path()):
            with self.assertRaises(ReferenceError) as raised:
                add_references(load_results(self.store), ["baseline"])
            self.assertIn("the baseline reference study is not here: no %s" % baseline_path(), str(raised.exception))

    def test_other_random_starts_are_other_instances_of_one_distribution(self):
        """Two campaigns of one problem from random starts with other seeds:
        the reference is drawn on the problem as a distribution (the cause,
        the seeds, named), left out of what pairs instances; a box of its
        own is refused, naming what differs."""
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        stores = {}
        for name, seed, upper in (("mine", 7, 1), ("theirs", 2026, 1), ("boxed", 7, 0.5)):
            path = folder.file(name + ".toml")
            with open(path, "w") as file:
                file.write('[campaign]\nname = "%s"\nseed = %d\nbudget = 3\nrepetitions = 2\n\n'
                           '[[problem]]\nmodel = "plovane"\nupper = %s\nstart = "random"\n\n'
                           '[[solver]]\nname = "random"\nlibrary = "builtin"\n' % (name, seed, upper))
            stores[name] = folder.file(name + ".db")
            support.bench("run", path, "--db", stores[name], "--quiet")
        results = add_references(load_results(stores["mine"]), [stores["theirs"]])
        (reference,) = results.references
        self.assertEqual((reference.shared, reference.unpaired, reference.runs), ({"plovane": "plovane"},
                                                                                {"plovane"}, 2))
        self.assertEqual(results.unpaired, {"plovane"})
        self.assertIn("the store's campaign seed is 7, the reference's 2026", reference.notes[0])
        self.assertIn("give the campaign the reference's seed (seed = 2026)", reference.notes[0])
        bounds = profiles.lower_bounds(results)
        tables = {tau: profiles.solve_table(results, bounds, tau) for tau in profiles.TOLERANCES}
        numbers = statistics.analyse(results, bounds, tables, {"plovane": "quadratic"})
        # Compared as distributions: both solvers have two samples ...
        self.assertEqual(len(numbers.samples["plovane", "theirs: random"]), 2)
        self.assertEqual(len(numbers.tests["plovane"]), 1)
        # ... and no instance is paired for the performance profiles.
        self.assertEqual(numbers.performance_profiles[0.1]["random"], [])
        with self.assertRaises(ReferenceError) as raised:
            add_references(load_results(stores["mine"]), [stores["boxed"]])
        self.assertIn("plovane differs from the reference's plovane in its box", str(raised.exception))

    def test_a_choice_of_reference_solvers(self):
        results = add_references(load_results(self.store), [self.reference], ["B"])
        self.assertEqual(results.solver_names, ["A", "base: B"])
        self.assertEqual({run.solver for run in results.runs}, {"A", "base: B"})
        with self.assertRaises(ReferenceError) as raised:
            add_references(load_results(self.store), [self.reference], ["Z"])
        self.assertIn("has none of the solvers asked for (Z); its solvers: A, B", str(raised.exception))

    def test_labels_stay_apart(self):
        results = add_references(load_results(self.store), [self.reference, self.reference])
        self.assertEqual([reference.label for reference in results.references], ["base", "base (2)"])
        self.assertEqual(results.solver_names[3:], ["base (2): A", "base (2): B"])


if __name__ == "__main__":
    unittest.main()
