"""pagmo's algorithms, run by the workbench's C++ runner: the budget spent
exactly, the start in the first population, the same evaluations for one
seed, options refused up front, and committed digests on every processor
cut. Skipped where the runner was not built (pagmo not found)."""

import unittest

import numpy

import objeval
from objeval.bench.campaigns import campaign as campaigns
from objeval.bench.base.digest import point_hash, run_digest
from objeval.bench.runs.runner import execute_run
from objeval.bench.runs.solvers import SolverError, resolve

import bench_support as support
import test_bench_runs

try:
    from objeval.bench.runs.solvers import pagmo as pagmo_library
    MISSING = None
except ImportError as error:
    pagmo_library, MISSING = None, "the pagmo runner is not here: %s" % error

ALGORITHMS = tuple(pagmo_library.ALGORITHMS) if pagmo_library else ()
BOX = '[[problem]]\nmodel = "plovane"\nlower = 0.1\nupper = 0.9\nstart = 0.3\n'


def solvers(*tables):
    return "".join('[[solver]]\nname = "%s"\nlibrary = "pagmo"\nalgorithm = "%s"\n%s' % table for table in tables)


@unittest.skipIf(MISSING, MISSING)
class PagmoRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        campaign = campaigns.load("pagmo.toml", text=support.campaign_text(
            budget=12, repetitions=2, problems=BOX, solvers=solvers(*((a, a, "") for a in ALGORITHMS))))
        cls.runs = [(run, execute_run(run.definition), execute_run(run.definition)) for run in campaign.runs]

    def test_every_algorithm_spends_exactly_its_budget_through_the_objective(self):
        for run, result, _ in self.runs:
            with self.subTest(run.solver, repetition=run.repetition):
                self.assertEqual((result.status, result.stop_reason, result.evaluations),
                                 ("done", "budget", run.budget_evaluations), result.message)
                self.assertRegex(result.solver_version, r"^pagmo \d+\.\d+\.\d+$")
                trace = numpy.frombuffer(result.trace, dtype="<f4")
                first = result.improvements[0]
                self.assertEqual((first[0], first[2]), (0, numpy.array(run.definition.start_point, "<f4").tobytes()),
                                 "the first evaluation is the start")
                indices = [i for i, _, _ in result.improvements]
                points = numpy.array([numpy.frombuffer(p, dtype="<f4") for _, _, p in result.improvements])
                self.assertTrue(((points >= numpy.float32(0.1)) & (points <= numpy.float32(0.9))).all())
                self.assertEqual(objeval.evaluate_batch("plovane", points).tobytes(), trace[indices].tobytes(),
                                 "each improvement's value is the library's at its point")
                self.assertEqual([result.point_hashes[16 * i:16 * i + 16] for i in indices],
                                 [point_hash(p) for _, _, p in result.improvements])
                self.assertEqual([v for _, v, _ in result.improvements], [float(trace[i]) for i in indices])
                self.assertEqual(result.digest, run_digest(result.point_hashes, result.trace))
                self.assertEqual(result.best_value, float(trace.min()))

    def test_one_seed_gives_one_run_and_the_repetitions_differ(self):
        digests = {}
        for run, result, again in self.runs:
            with self.subTest(run.solver, repetition=run.repetition):
                self.assertEqual((again.digest, again.trace, again.improvements),
                                 (result.digest, result.trace, result.improvements))
                digests.setdefault(run.solver, set()).add(result.digest)
        for name, found in digests.items():
            self.assertEqual(len(found), 2, "%s's repetitions (one start, two seeds) differ" % name)

    def test_the_start_is_one_of_the_first_population(self):
        # Tolerances no population can miss stop each algorithm at its first
        # test: the start and 9 drawn points (cmaes tests the first
        # population itself), then one generation of 10. Had the start been
        # left out of the population, or asked for again, there would be more.
        for algorithm, evaluations in (("sade", 20), ("de", 20), ("xnes", 20), ("cmaes", 10)):
            with self.subTest(algorithm):
                run = campaigns.load("stop.toml", text=support.campaign_text(
                    budget=12, repetitions=1, problems=BOX, solvers=solvers(
                        (algorithm, algorithm, "options = { population = 10, ftol = 1e9, xtol = 1e9 }\n")))).runs[0]
                result = execute_run(run.definition)
                self.assertEqual((result.status, result.stop_reason, result.evaluations),
                                 ("done", "the algorithm's stopping test", evaluations), result.message)
                start = result.point_hashes[:16]
                self.assertNotIn(start, [result.point_hashes[16 * i:16 * i + 16] for i in range(1, 10)],
                                 "the start's value is the population's, not evaluated again")

    def test_options_are_refused_when_the_campaign_is_read(self):
        cases = (
            ("xnes", {"popsize": 10}, "unknown option 'popsize'"),
            ("sade", {"population": 6}, "population must be at least 7"),
            ("pso", {"population": 1}, "population must be at least 2"),
            ("sade", {"variant": 19}, "pagmo's sade refuses these options: .*variant"),
            ("sga", {"crossover": "none"}, "pagmo's sga refuses these options: .*crossover"),
            ("cmaes", {"cc": 2.0}, "pagmo's cmaes refuses these options"),
            ("pso", {"variant": -1}, "whole number from 0"),
            ("cmaes", {"force_bounds": 1}, "true or false"),
            ("de", {"maxeval": 10}, "set by the workbench"),
            ("ihs", {}, "needs algorithm = one of"),
        )
        for algorithm, options, message in cases:
            with self.subTest(algorithm, options=options):
                with self.assertRaisesRegex(SolverError, message):
                    resolve({"library": "pagmo", "algorithm": algorithm, "options": options})
        self.assertEqual(resolve({"library": "pagmo", "algorithm": "CMAES", "options": {"sigma0": 1}}),
                         {"library": "pagmo", "algorithm": "cmaes", "options": {"sigma0": 1.0}})


@unittest.skipIf(MISSING, MISSING)
class PagmoDigests(test_bench_runs.CommittedDigests):
    """data/digests-pagmo.toml's runs give the digests committed beside it,
    from processes that see less and less of this processor."""
    CAMPAIGN, DIGESTS = "digests-pagmo.toml", "digests-pagmo.tsv"


if __name__ == "__main__":
    unittest.main()
