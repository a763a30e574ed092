"""Campaign files: bad ones refused with their line and key, runs keyed stably."""

import os
import unittest

import numpy

import objeval
from objeval.bench.campaigns import campaign as campaigns
from objeval.bench.campaigns import shards

import bench_support as support


class BadCampaigns(unittest.TestCase):
    """Each file is refused by the real command, which names the line and the
    key, exits with status 2 and leaves no store behind."""

    @classmethod
    def setUpClass(cls):
        cls.folder = support.Folder()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    # (what, replace this, with this, the line to name holds, the message holds)
    CASES = [
        ("unknown model", 'model = "plovane"', 'model = "plovan"', 'model = "plovan"',
         "[[problem]] 1 (plovan), model: 'plovan' is not one of the suite's models (did you mean 'plovane'?)"),
        ("unknown library", 'library = "builtin"', 'library = "bultin"', 'library = "bultin"',
         "[[solver]] 3 (random), library: needs library = one of"),
        ("unknown NLopt algorithm", '"GN_CRS2_LM"', '"GN_CRS9"', '"GN_CRS9"',
         "[[solver]] 1 (crs), algorithm: 'GN_CRS9' is not an NLopt algorithm"),
        ("derivative-based NLopt algorithm", '"GN_CRS2_LM"', '"LD_LBFGS"', '"LD_LBFGS"',
         "LD_LBFGS uses derivatives"),
        ("NLopt algorithm without a box", '"GN_CRS2_LM"', '"LN_NEWUOA"', '"LN_NEWUOA"', "cannot take a box"),
        ("SciPy method with gradients", '"differential_evolution"', '"BFGS"', '"BFGS"',
         "[[solver]] 2 (de), method: 'BFGS' is not a derivative-free SciPy method"),
        ("budget of zero", "budget = 20", "budget = 0", "budget = 0", "[campaign], budget: must be a whole number above 0"),
        ("negative budget", "budget = 20", "budget = -3", "budget = -3", "[campaign], budget: must be a whole number"),
        ("fractional budget", "budget = 20", "budget = 2.5", "budget = 2.5", "[campaign], budget"),
        ("box of the wrong length", "upper = 1\n", "upper = [1, 1, 1]\n", "upper = [1, 1, 1]",
         "[[problem]] 1 (plovane), upper: upper has 3 numbers; the model has 12 inputs"),
        ("lower above upper", "lower = 0\n", "lower = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2]\n", "lower = [0, 0",
         "lower: lower[12] = 2.0 is above upper[12] = 1.0"),
        ("start outside the box", "start = 0.5", "start = 1.5", "start = 1.5",
         "start lies outside the box: input 1 is 1.5, not in [0.0, 1.0]"),
        ("the record's start outside a box given here", "upper = 1\nstart = 0.5", "upper = 0.5", "upper = 0.5",
         "upper: the record's start point lies outside the box: input 1 is 1.0, not in [0.0, 0.5]"),
        ("budget set as a solver option", 'method = "differential_evolution"',
         'method = "differential_evolution"\noptions = { maxiter = 5 }', "options = {",
         "maxiter is set by the workbench from the campaign's budget"),
        ("unknown solver option", 'method = "differential_evolution"',
         'method = "differential_evolution"\noptions = { popsise = 5 }', "options = {", "unknown option 'popsise'"),
        ("misspelt campaign key", "repetitions = 2", "repetitons = 2", "repetitons = 2",
         "[campaign], repetitons: unknown key"),
        ("two problems of one name", 'start = "random"', 'start = "random"\nname = "plovane"', 'name = "plovane"',
         "the name 'plovane' is used by an earlier problem"),
        ("max_n of zero", 'library = "builtin"', 'library = "builtin"\nmax_n = 0', "max_n = 0",
         "[[solver]] 3 (random), max_n: must be a whole number above 0"),
        ("a reason without max_n", 'library = "builtin"', 'library = "builtin"\nreason = "slow"', 'reason = "slow"',
         "[[solver]] 3 (random), reason: says why the solver is left off problems: it goes with max_n"),
        ("not TOML", "budget = 20", "budget = = 20", None, "not a valid TOML file: Invalid value (at line 4"),
    ]

    def test_each_fault_is_named_and_nothing_is_written(self):
        base = support.campaign_text()
        for what, old, new, marker, message in self.CASES:
            with self.subTest(what):
                self.assertIn(old, base)
                text = base.replace(old, new, 1)
                path = support.write(self.folder.path, "smoke.toml", text)
                done = support.bench("run", path, check=False)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
                if marker is not None:
                    line = next(i for i, t in enumerate(text.splitlines(), 1) if marker in t)
                    self.assertIn("%s:%d: " % (path, line), done.stderr)
                self.assertEqual(sorted(os.listdir(self.folder.path)), ["smoke.toml"])

    def test_every_fault_of_a_file_is_listed_at_once(self):
        text = support.campaign_text(budget=0).replace('model = "plovane"', 'model = "nosuch"')
        with self.assertRaises(campaigns.CampaignError) as caught:
            campaigns.load("c.toml", text=text)
        self.assertEqual(len(caught.exception.problems), 2, caught.exception.problems)


class RunKeys(unittest.TestCase):
    def load(self, **changes):
        return campaigns.load("c.toml", text=support.campaign_text(**changes))

    def test_keys_and_seeds_stay_when_the_campaign_grows(self):
        small = self.load()
        grown = self.load(repetitions=4, solvers=support.STOCHASTIC_SOLVERS + '[[solver]]\nname = "nm"\n'
                          'library = "scipy"\nmethod = "Nelder-Mead"\n',
                          problems='[[problem]]\nmodel = "zelvoss"\nlower = 0\nupper = 1\nstart = 0.5\n'
                          + support.PLOVANE + support.MIRROWEN_RANDOM)
        by_key = {run.key: run for run in grown.runs}
        self.assertEqual(len(by_key), len(grown.runs), "keys are unique")
        for run in small.runs:
            self.assertIn(run.key, by_key)
            self.assertEqual(by_key[run.key].seed, run.seed)
            self.assertEqual(by_key[run.key].definition, run.definition)
            for count in (2, 3, 8):
                self.assertEqual(shards.shard_of(run.key, count), shards.shard_of(by_key[run.key].key, count))

    def test_a_solver_left_off_larger_problems(self):
        # plovane has N = 12, mirrowen N = 10: "random" with max_n = 11 runs
        # on mirrowen only. The plan leaves out exactly that cell, and every
        # other run keeps its key, seed and definition.
        whole = self.load()
        limited = campaigns.load("c.toml", text=support.campaign_text().replace(
            'library = "builtin"', 'library = "builtin"\nmax_n = 11\nreason = "too slow"'))
        self.assertEqual(limited.left_out, {("plovane", "random"): "too slow"})
        self.assertEqual(limited.run_count, len(limited.runs))
        kept = [(run.key, run.seed, run.definition) for run in whole.runs
                if (run.problem, run.solver) != ("plovane", "random")]
        self.assertEqual([(run.key, run.seed, run.definition) for run in limited.runs], kept)
        self.assertEqual(len(kept), len(whole.runs) - 2)
        default = campaigns.load("c.toml", text=support.campaign_text().replace(
            'library = "builtin"', 'library = "builtin"\nmax_n = 10'))
        self.assertEqual(default.left_out, {("plovane", "random"): "cost"})

    def test_the_campaign_seed_changes_every_key_and_seed(self):
        one, other = self.load(seed=7), self.load(seed=8)
        self.assertFalse({r.key for r in one.runs} & {r.key for r in other.runs})
        self.assertTrue(all(a.seed != b.seed for a, b in zip(one.runs, other.runs)))

    def test_a_random_start_is_shared_by_the_solvers_of_one_repetition(self):
        starts = {}
        for run in self.load().runs:
            if run.problem == "mirrowen":
                starts.setdefault(run.repetition, set()).add(tuple(run.definition.start_point))
        self.assertEqual([len(s) for s in starts.values()], [1, 1])
        self.assertNotEqual(starts[1], starts[2])
        point = numpy.array(next(iter(starts[1])))
        self.assertTrue(((point >= 0) & (point <= 10)).all())
        self.assertTrue((point.astype(numpy.float32) == point).all(), "the start is single precision")

    def test_box_limits_are_rounded_inward_to_single_precision(self):
        problem = '[[problem]]\nmodel = "plovane"\nlower = 0.1\nupper = 0.7\nstart = 0.3\n'
        resolved = campaigns.load("c.toml", text=support.campaign_text(problems=problem)).problems[0]
        lower, upper = numpy.float32(resolved["lower"][0]), numpy.float32(resolved["upper"][0])
        self.assertEqual(float(lower), resolved["lower"][0])
        self.assertGreaterEqual(float(lower), 0.1)
        self.assertLess(float(numpy.nextafter(lower, numpy.float32(0))), 0.1)
        self.assertLessEqual(float(upper), 0.7)
        self.assertGreater(float(numpy.nextafter(upper, numpy.float32(1))), 0.7)
        self.assertEqual(resolved["start_point"][0], float(numpy.float32(0.3)))

    def test_box_and_start_come_from_the_record_unless_given(self):
        record = objeval.model("mirrowen")
        problems = '[[problem]]\nmodel = "mirrowen"\n[[problem]]\nmodel = "mirrowen"\nname = "wide"\nupper = 20\n'
        plain, wide = campaigns.load("c.toml", text=support.campaign_text(problems=problems)).problems
        self.assertEqual((plain["lower"], plain["upper"]), (list(record.lower), list(record.upper)))
        self.assertEqual((plain["start"], plain["start_point"]), ("standard", list(record.start)))
        self.assertEqual((wide["lower"], wide["upper"]), (list(record.lower), [20.0] * record.n))
        self.assertEqual(wide["start_point"], list(record.start))

    def test_shards_split_the_runs(self):
        campaign = self.load(repetitions=5)
        runs = campaign.runs
        for count in (1, 2, 3):
            split = [list(campaign.iter_runs(shards.Shard(i, count))) for i in range(1, count + 1)]
            self.assertEqual(sorted(r.key for shard in split for r in shard), sorted(r.key for r in runs))
        for text in ("0/2", "3/2", "1", "a/b", "1/0"):
            with self.assertRaises(ValueError):
                shards.parse_shard(text)


if __name__ == "__main__":
    unittest.main()
