"""The report's statistics: runtime distributions, expected running times
with bootstrap intervals, fixed-budget values, rank-sum tests and
convergence quartiles, all from the runs' improvement traces.

The samples. A solver's samples on a problem are its distinct runs there:
runs of one solver on one problem with the same digest made the same
evaluations (a deterministic solver from one start, repeated), and so did
runs from different starts whose evaluations after the first agree (a
solver that ignores its start: see alike_after_start), so each group is
one sample, however many repetitions gave it. A planned run not stored is a
sample that solves nothing (for the runtime distributions), and a failed
run is one that solves nothing but spent its evaluations (for expected
running times). Aggregates over problems weigh every problem alike, and the
samples of one problem alike.

A run's runtime to a target tau is the evaluations it needed to solve its
instance to tau (profiles.solved_at: the first evaluation x with
f(x0) - f(x) >= (1 - tau)(f(x0) - f_L)), or None.

Plain data in, plain data out: nothing here draws or reads a store.
"""

import fractions
import functools
import hashlib
import itertools
import math
import warnings
from dataclasses import dataclass, field

import numpy as np

from .profiles import runtimes

# The targets a runtime distribution aggregates: tau = 10^-1 to 10^-7 in
# steps of 10^0.5. Runtime distributions aggregated over a range of targets
# and over problems are the empirical distribution functions of "Runtime
# distributions" in N. Hansen, A. Auger, D. Brockhoff, D. Tusar, T. Tusar,
# "COCO: Performance Assessment", arXiv:1605.03560 (2016), section 6, which
# takes 51 absolute targets f_opt + 10^(2..-8); the suite's models differ in
# scale by orders of magnitude, so the targets here are precision targets
# relative to max(|f_L|, 1) (targets.py, the default), or relative to each
# run's start value, as the data profiles' are (report --targets start).
TARGETS = tuple(10.0 ** (-k / 2) for k in range(2, 15))
# The bootstrap of an expected running time: exact over every distinct
# resample up to this many of them, else this many resamples drawn; the
# interval's level.
EXACT_RESAMPLES = 10000
DRAWS = 20000
LEVEL = 0.95
# The groups of problems by their number of inputs N that the runtime
# distributions are aggregated over besides all problems and each family
# (COCO aggregates by dimension; the suite's N run from 10 to 470).
DIMENSION_GROUPS = (("N below 40", 1, 39), ("N 40 to 159", 40, 159), ("N 160 and more", 160, 10 ** 9))
# The family-wise error the rank-sum tests keep, after Holm's correction.
ALPHA = 0.05


# ------------------------------------------------------------------ samples

@dataclass
class Sample:
    """One distinct run of a solver on a problem (run is None for a planned
    run not stored), the repetitions that gave it, and its runtime to each
    target asked for (evaluations, or None)."""
    run: object
    repetitions: list = field(default_factory=list)
    runtimes: dict = field(default_factory=dict)

    @property
    def stored(self):
        return self.run is not None


def distinct_runs(runs, alike=None):
    """The runs with identical repetitions counted once: [(the first such
    run, its repetitions)], in order. Runs of one problem and solver are one
    where they have the same digest, or where alike (see
    alike_after_start) gives them one group."""
    groups, order = {}, []
    alike = alike or {}
    for run in runs:
        key = ("after start", alike[run_id(run)]) if run_id(run) in alike else (run.problem, run.solver, run.digest)
        if key not in groups:
            groups[key] = (run, [])
            order.append(key)
        groups[key][1].append(run.repetition)
    return [groups[key] for key in order]


def _after_start(run, below):
    """A run's improvements after its first evaluation whose values lie
    below `below`: (evaluations, values)."""
    at, values = run.improved_at[1:], run.improved_values[1:]
    keep = values < below
    return at[keep], values[keep]


def same_after_start(one, other):
    """Whether two completed runs of one solver on one problem show, in
    their improvement traces, that they made the same evaluations after
    their first (a solver that ignores its start: DIRECT-L starts from the
    box's centre): the same count of evaluations and stop, and the same
    improvements (evaluation and value), at least one, wherever a value lies
    below both start values; the part of each trace above the other's start
    cannot be compared (the run that started lower did not record it). The
    improvement trace is what a store and a published result both keep: a
    store's whole traces confirm it (results.after_start_digests)."""
    if one.status != "done" or other.status != "done" or one.evaluations != other.evaluations:
        return False
    if one.evaluations < 2 or one.stop_reason != other.stop_reason:
        return False
    starts = (one.start_value, other.start_value)
    if any(start is None or start != start for start in starts):
        return False
    below = min(starts)
    at, values = _after_start(one, below)
    other_at, other_values = _after_start(other, below)
    return len(at) > 0 and np.array_equal(at, other_at) and np.array_equal(values, other_values)


def run_id(run):
    """A run's name in a report: its key, and the reference it comes from
    (a reference study can hold the store's own keys)."""
    return run.reference, run.key


def alike_after_start(runs, confirm=None):
    """{run_id: group} for the runs of one solver on one problem that made
    the same evaluations after their start while their digests differ (see
    same_after_start), each group named by its first run's run_id; runs
    with one digest are left to distinct_runs. confirm, where given, maps a
    run's key to a digest of its evaluations after the first (a store's),
    and a group holds only runs whose digests there agree."""
    cells = {}
    for run in runs:
        if run.status == "done" and run.evaluations >= 2:
            cells.setdefault((run.reference, run.problem, run.solver, run.evaluations, run.best_value), []).append(run)
    alike = {}
    for cell in cells.values():
        firsts = {}
        for run in cell:
            firsts.setdefault(run.digest, run)  # one digest: one run already
        distinct = list(firsts.values())
        for i, run in enumerate(distinct):
            if run_id(run) in alike:
                continue
            for later in distinct[i + 1:]:
                if run_id(later) in alike or not same_after_start(run, later):
                    continue
                if confirm is not None and (confirm.get(run.key) is None or confirm.get(run.key) != confirm.get(later.key)):
                    continue
                alike[run_id(run)] = run_id(run)
                alike[run_id(later)] = run_id(run)
        # The repetitions with the digest of a run in a group join it.
        for other in cell:
            first = run_id(firsts[other.digest])
            if run_id(other) not in alike and first in alike:
                alike[run_id(other)] = alike[first]
    return alike


def samples(runs, missing, f_low, taus, reached=None, alike=None, resolution=0.0):
    """A solver's samples on one problem: its distinct runs (each with its
    runtime to every tau; failed runs solve nothing; reached, where given,
    holds them: see profiles.reach; alike, runs alike after their start:
    see distinct_runs; resolution: profiles.Bound.resolution), then one
    sample per planned run not stored (missing, a count)."""
    found = []
    for run, repetitions in distinct_runs(runs, alike):
        if reached is not None:
            times = reached[id(run)]
        else:
            times = dict(zip(taus, runtimes(run, f_low, taus, resolution) if run.status == "done"
                             else [None] * len(taus)))
        found.append(Sample(run, repetitions, times))
    found.extend(Sample(None, [], {tau: None for tau in taus}) for _ in range(missing))
    return found


# ------------------------------------------------- runtime distributions

def runtime_distribution(per_problem, sizes, taus):
    """The share of (sample, target) pairs solved within k (N + 1)
    evaluations, as breakpoints [(k, share)] (the share from k on; 0 before
    the first), over the problems given: per_problem is {problem: samples}
    (each sample's runtimes to every tau in taus), sizes {problem: N + 1}.
    Every problem weighs the same, and within a problem every pair.

    With one target this is a data profile (J. J. More and S. M. Wild,
    "Benchmarking derivative-free optimization algorithms", SIAM J. Optim.
    20(1), 2009, section 2.2: the share of problems solved within k (N + 1)
    evaluations), with each problem's samples sharing its weight; over a
    range of targets it is the runtime distribution aggregated over
    targets of Hansen et al. (2016), section 6."""
    problems = [problem for problem, found in per_problem.items() if found]
    if not problems or not taus:
        return []
    points = []
    for problem in problems:
        found = per_problem[problem]
        weight = 1.0 / (len(problems) * len(found) * len(taus))
        for sample in found:
            for tau in taus:
                runtime = sample.runtimes[tau]
                if runtime is not None:
                    points.append((runtime / sizes[problem], weight))
    points.sort()
    steps, share = [], 0.0
    for k, weight in points:
        share += weight
        if steps and steps[-1][0] == k:
            steps[-1] = (k, share)
        else:
            steps.append((k, share))
    return steps


# ------------------------------------------------- expected running time

@dataclass
class RunningTime:
    """A solver's expected running time to one target on one problem, in
    evaluations (inf where no sample solved it), its bootstrap interval
    (low, high), its successes of its stored samples, and the percentiles
    of its simulated restarts' runtimes."""
    expected: float
    low: float
    high: float
    successes: int
    samples: int
    restarts: tuple = None   # simulated restarts' runtimes at RESTART_PERCENTILES, or None


def expected_running_time(costs, solved):
    """The expected running time (ERT) of samples: the evaluations of all of
    them, each counted up to its success (its runtime) or, without one, all
    it made, over the number of successes; inf without a success.

    ERT as in A. Auger and N. Hansen, "Performance evaluation of an
    advanced local search evolutionary algorithm", Proc. IEEE CEC 2005,
    pp. 1777-1784, and Hansen et al. (2016), section 5 ("average runtime"):
    it is the expected evaluations to reach the target of the algorithm
    restarted until it succeeds. An unsuccessful run counts the evaluations
    it made, which is its budget for a run stopped by its budget."""
    successes = int(np.sum(solved))
    return float(np.sum(costs)) / successes if successes else float("inf")


def bootstrap_interval(costs, solved, level=LEVEL):
    """The bootstrap percentile interval of the expected running time of
    samples (each with its cost and whether it succeeded): the samples
    drawn again with replacement, as many as there are, the ERT of each
    such resample (inf without a success), and the resamples' (1 - level)/2
    and (1 + level)/2 quantiles, each a value some resample gives (B. Efron
    and R. J. Tibshirani, "An Introduction to the Bootstrap", Chapman &
    Hall 1993, chapter 13, the percentile interval).

    Exact where the distinct resamples are few: the samples alike (the same
    cost and success) are one kind, a resample is how many of each kind it
    draws, with its multinomial probability, and the interval is that of
    every resample (Efron and Tibshirani's "ideal bootstrap", B infinite,
    section 6.2); that covers up to eight samples all unlike, and many
    more where they repeat (runs that all fail after the same budget).
    Else the percentiles of DRAWS resamples, drawn with a seed made of the
    samples themselves (sorted): the same samples give the same interval,
    whatever problem, solver or target they belong to."""
    kinds = sorted(zip((float(c) for c in costs), (bool(s) for s in solved)))
    if not kinds:
        return float("inf"), float("inf")
    low_share, high_share = _shares(level)
    return _interval(tuple(kinds), low_share, high_share)


@functools.lru_cache(maxsize=4096)
def _interval(samples, low_share, high_share):
    n = len(samples)
    kinds = sorted(set(samples))
    weights = [samples.count(kind) for kind in kinds]
    cost = np.array([kind[0] for kind in kinds])
    success = np.array([kind[1] for kind in kinds], dtype=np.int64)
    resamples = math.comb(n + len(kinds) - 1, n)
    if resamples <= EXACT_RESAMPLES:
        # Every resample: how many of each kind it draws, and its
        # probability n! / prod(c!) prod(w^c) / n^n, in whole numbers.
        counts = np.zeros((resamples, len(kinds)), dtype=np.int64)
        for row, drawn in enumerate(itertools.combinations_with_replacement(range(len(kinds)), n)):
            for kind in drawn:
                counts[row, kind] += 1
        ways = [math.factorial(n) // math.prod(math.factorial(c) for c in row) *
                math.prod(w ** c for w, c in zip(weights, row)) for row in counts.tolist()]
        total = n ** n
    else:
        rng = np.random.default_rng(int.from_bytes(hashlib.sha256(repr(samples).encode()).digest()[:8], "little"))
        counts = rng.multinomial(n, np.array(weights) / n, size=DRAWS)
        ways, total = [1] * DRAWS, DRAWS
    successes = counts @ success
    with np.errstate(divide="ignore", invalid="ignore"):
        erts = np.where(successes > 0, (counts @ cost) / np.maximum(successes, 1), np.inf)
    order = np.argsort(erts, kind="stable")
    # The smallest ERT whose cumulative probability reaches each share: the
    # inverted CDF, compared in whole numbers (no rounding of the shares).
    found, running, shares = [], 0, [low_share, high_share]
    for index in order.tolist():
        running += ways[index]
        while shares and running * shares[0].denominator >= shares[0].numerator * total:
            found.append(float(erts[index]))
            shares.pop(0)
        if not shares:
            break
    return found[0], found[1]


def _shares(level):
    """The interval's two quantiles, (1 - level)/2 and (1 + level)/2, as
    exact fractions of the level's decimal text (0.95: 1/40 and 39/40)."""
    exact = fractions.Fraction(repr(float(level)))
    return (1 - exact) / 2, (1 + exact) / 2


# The runtimes of simulated restarts: the percentiles COCO's tables show.
RESTART_PERCENTILES = (10, 50, 90)


def simulated_restarts(costs, solved, percentiles=RESTART_PERCENTILES, draws=DRAWS):
    """The percentiles of the runtimes of the solver restarted until it
    succeeds, simulated from its samples: a runtime adds the evaluations of
    samples drawn uniformly with replacement until one that succeeded is
    drawn, counting that one's runtime (COCO's post-processing:
    bbob_pproc's toolsstats.drawSP, "the bootstrap distribution of
    'simulated' running lengths", whose 10th and 90th percentiles its
    tables show beside the ERT; Hansen et al. 2016). Its mean is the ERT;
    the percentiles say how much one restarted run's runtime spreads, which
    the bootstrap interval of the ERT does not. draws runtimes, drawn with a
    seed made of the samples themselves (sorted); None without a success."""
    kinds = tuple(sorted(zip((float(c) for c in costs), (bool(s) for s in solved))))
    if not any(success for _, success in kinds):
        return None
    return _restarts(kinds, tuple(percentiles), draws)


@functools.lru_cache(maxsize=4096)
def _restarts(samples, percentiles, draws):
    rng = np.random.default_rng(int.from_bytes(hashlib.sha256(repr(("restarts", samples)).encode()).digest()[:8],
                                               "little"))
    successes = np.array([cost for cost, success in samples if success])
    failures = np.array([cost for cost, success in samples if not success])
    share = len(successes) / len(samples)
    # Failures drawn before the first success: geometric, from 0.
    before = rng.geometric(share, size=draws) - 1
    runtimes = rng.choice(successes, size=draws)
    if len(failures) and before.sum():
        drawn = rng.choice(failures, size=int(before.sum()))
        ends = np.cumsum(before)
        totals = np.concatenate([[0.0], np.cumsum(drawn)])
        runtimes = runtimes + totals[ends] - totals[ends - before]
    return tuple(float(v) for v in np.percentile(runtimes, percentiles, method="inverted_cdf"))


def running_time(found, tau):
    """The RunningTime of one solver's samples on one problem to tau; the
    samples not stored are left out (they spent nothing). None without a
    stored sample."""
    stored = [sample for sample in found if sample.stored]
    if not stored:
        return None
    solved = np.array([sample.runtimes[tau] is not None for sample in stored])
    costs = np.array([sample.runtimes[tau] if sample.runtimes[tau] is not None else sample.run.evaluations
                      for sample in stored], dtype=np.float64)
    low, high = bootstrap_interval(costs, solved)
    return RunningTime(expected_running_time(costs, solved), low, high, int(solved.sum()), len(stored),
                       simulated_restarts(costs, solved))


# ---------------------------------------------------------- fixed budget

@dataclass
class Spread:
    """The best values so far of several runs at one budget: the median, the
    quartiles, and how many runs there were (runs whose best is NaN, no
    number yet, are left out of the quantiles)."""
    median: float
    low: float
    high: float
    runs: int


def fixed_budget(runs, budget):
    """The Spread of the runs' best values so far after `budget`
    evaluations (a run that ended sooner keeps its last best value); None
    where no run may have gone that far (every run's own budget is below
    it) or no run has a number there. Quartiles as NumPy's default (linear)
    percentiles."""
    values = np.array([run.best_after([budget])[0] for run in runs if run.budget_evaluations >= budget])
    values = values[~np.isnan(values)]
    if not len(values):
        return None
    low, median, high = np.percentile(values, [25, 50, 75])
    return Spread(float(median), float(low), float(high), len(values))


def budgets(campaign_budget, size):
    """The budgets of the fixed-budget table in evaluations: 1, 10, 100, ...
    times N + 1 below the campaign's budget, and the campaign's budget."""
    ks, k = [], 1
    while k < campaign_budget:
        ks.append(k)
        k *= 10
    return [k * size for k in ks + [campaign_budget]]


# ------------------------------------------------------- rank-sum tests

@dataclass
class Comparison:
    """Two solvers compared on one problem: the rank-sum test's p-value, the
    p-value after Holm's correction, and the better solver where the
    corrected p-value is below ALPHA (else None)."""
    first: str
    second: str
    p: float
    ahead: str = None      # the solver whose scores rank lower, where they differ
    adjusted: float = 1.0
    better: str = None


def scores(first, second, tau):
    """The two solvers' samples (stored runs, with their runtimes to tau)
    as numbers whose order is their order of merit, lower better: a run
    that reaches tau ranks by its runtime, ahead of every run that does not;
    those rank by their best value after the fewest evaluations any of them
    made (so that a run is never judged on evaluations another did not
    make), NaN last, and failed runs behind them all. This follows the rank-sum tests of the BBOB tables: N.
    Hansen, A. Auger, S. Finck, R. Ros, "Real-parameter black-box
    optimization benchmarking 2009: experimental setup", INRIA RR-6828,
    which rank trials by runtime where the target was reached, else by the
    best value reached up to the least evaluations of any unsuccessful
    trial."""
    both = first + second
    failing = [sample for sample in both if sample.runtimes[tau] is None and sample.run.status == "done"]
    horizon = min((sample.run.evaluations for sample in failing), default=0)
    values = {id(sample): sample.run.best_at(max(horizon, 1)) for sample in failing}
    order = sorted({value for value in values.values() if value == value})
    rank = {value: i for i, value in enumerate(order)}
    ceiling = max((sample.run.evaluations for sample in both), default=0) + 1

    def score(sample):
        runtime = sample.runtimes[tau]
        if runtime is not None:
            return float(runtime)
        if id(sample) not in values:  # a failed run
            return float(ceiling + len(order) + 1)
        value = values[id(sample)]
        return float(ceiling + (rank[value] if value == value else len(order)))

    return [score(sample) for sample in first], [score(sample) for sample in second]


def rank_sum_tests(per_solver, tau):
    """Every pair of solvers compared on one problem ({solver: samples}, in
    order), by the two-sided Wilcoxon rank-sum (Mann-Whitney U) test on
    their scores (see scores; rank_sum_p), with Holm's correction over the
    pairs: a list of Comparison. Solvers without a stored sample are left
    out.

    The test: H. B. Mann and D. R. Whitney, "On a test of whether one of two
    random variables is stochastically larger than the other", Ann. Math.
    Statist. 18(1), 1947, exact by enumeration for small samples.
    The correction: S. Holm, "A simple sequentially rejective multiple test
    procedure", Scand. J. Statist. 6(2), 1979."""
    stored = {solver: [sample for sample in found if sample.stored] for solver, found in per_solver.items()}
    names = [solver for solver, found in stored.items() if found]
    comparisons = []
    for i, first in enumerate(names):
        for second in names[i + 1:]:
            ours, theirs = scores(stored[first], stored[second], tau)
            p, u = rank_sum_p(ours, theirs)
            # U counts the pairs where the first solver's score is the
            # larger (worse): below half of all pairs, the first is ahead.
            half = len(ours) * len(theirs) / 2
            ahead = first if u < half else second if u > half else None
            comparisons.append(Comparison(first, second, p, ahead))
    for comparison, adjusted in zip(comparisons, holm([c.p for c in comparisons])):
        comparison.adjusted = adjusted
        comparison.better = comparison.ahead if adjusted < ALPHA else None
    return comparisons


# The most ways to split the pooled samples of two solvers that a rank-sum
# test enumerates for its exact p-value (C(16, 8) = 12,870: up to eight
# samples a side); beyond, the normal approximation.
EXACT_SPLITS = 20000


@functools.lru_cache(maxsize=64)
def _splits(total, first):
    """Every way to choose `first` of `total` positions, as an array."""
    return np.array(list(itertools.combinations(range(total), first)), dtype=np.int64).reshape(-1, first)


def rank_sum_p(first, second):
    """The two-sided p-value of the Wilcoxon rank-sum (Mann-Whitney U)
    test of two samples, and U (the pairs in which first's value is the
    larger, ties counting a half). Exact where the splits of the pooled
    samples are few (EXACT_SPLITS): every split into two groups of their
    sizes is equally likely under the null hypothesis, ties keep their
    mid-ranks, and p is the share of splits whose U lies at least as far
    from its mean as the one observed, the permutation distribution
    conditional on the ties (M. Hollander, D. A. Wolfe and E. Chicken,
    "Nonparametric Statistical Methods", 3rd ed., Wiley 2014, section 4.1);
    else SciPy's normal approximation with the ties' correction and a
    continuity correction (scipy.stats.mannwhitneyu, asymptotic)."""
    first, second = np.asarray(first, dtype=np.float64), np.asarray(second, dtype=np.float64)
    n1, n2 = len(first), len(second)
    if not n1 or not n2:
        return 1.0, n1 * n2 / 2
    from scipy.stats import mannwhitneyu, rankdata
    pooled = np.concatenate([first, second])
    doubled = np.rint(2 * rankdata(pooled)).astype(np.int64)  # mid-ranks, doubled: whole numbers
    observed = int(doubled[:n1].sum()) - n1 * (n1 + 1)        # 2 U
    u = observed / 2
    if math.comb(n1 + n2, n1) > EXACT_SPLITS:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", RuntimeWarning)
            test = mannwhitneyu(first, second, alternative="two-sided", method="asymptotic")
        p = float(test.pvalue)
        return (p if p == p else 1.0), u
    sums = doubled[_splits(n1 + n2, n1)].sum(axis=1) - n1 * (n1 + 1)  # 2 U of every split
    centre = n1 * n2                                                   # 2 E[U]
    p = np.count_nonzero(np.abs(sums - centre) >= abs(observed - centre)) / len(sums)
    return float(p), u


@functools.lru_cache(maxsize=None)
def smallest_p(first, second):
    """The smallest p-value rank_sum_p can give two solvers with first and
    second samples: that of samples wholly apart. Exact: the observed split
    and its mirror are the only ones that far out, 2 / C(first + second,
    first) whatever the ties (Mann and Whitney 1947); by the normal
    approximation, the smaller of samples wholly apart without ties and
    tied within each (the ties' correction makes it smaller)."""
    if first < 1 or second < 1:
        return 1.0
    if math.comb(first + second, first) <= EXACT_SPLITS:
        return 2 / math.comb(first + second, first)
    return min(rank_sum_p(range(first), range(first, first + second))[0],
               rank_sum_p([0.0] * first, [1.0] * second)[0])


@dataclass
class Reach:
    """What the rank-sum tests of one problem can show with the samples at
    hand: the pairs compared, the smallest p any pair can reach, the
    smallest Holm-corrected p (the smallest p times the pairs: Holm
    multiplies the smallest of m p-values by m), whether that is below
    ALPHA, and the fewest samples a side with which it would be (None: more
    than 1,000, or no pair)."""
    pairs: int
    smallest: float
    smallest_adjusted: float
    can_differ: bool
    needed: int


def tests_reach(counts):
    """The Reach of the tests among solvers with these counts of stored
    samples (solvers without one are not tested)."""
    counts = [count for count in counts if count > 0]
    pairs = len(counts) * (len(counts) - 1) // 2
    if not pairs:
        return Reach(0, 1.0, 1.0, False, None)
    smallest = min(smallest_p(a, b) for i, a in enumerate(counts) for b in counts[i + 1:])
    adjusted = min(1.0, pairs * smallest)
    needed = next((n for n in range(2, 1001) if pairs * smallest_p(n, n) < ALPHA), None)
    return Reach(pairs, smallest, adjusted, adjusted < ALPHA, needed)


def holm(pvalues):
    """Holm's step-down adjusted p-values, in the given order: the i-th
    smallest of m is multiplied by m - i + 1, capped at 1, and kept at
    least as large as the one before it."""
    m = len(pvalues)
    order = sorted(range(m), key=lambda i: pvalues[i])
    adjusted, running = [1.0] * m, 0.0
    for position, i in enumerate(order):
        running = max(running, min(1.0, (m - position) * pvalues[i]))
        adjusted[i] = running
    return adjusted


# ------------------------------------------------------------ convergence

def plot_counts(longest, points):
    """Evaluation counts to draw a convergence line at: every count of a
    short run; for a long one, a geometric grid from 1 to the longest (the
    axis is logarithmic), so the file stays small and the start sharp."""
    if longest <= points:
        return np.arange(1, longest + 1)
    return np.unique(np.round(np.geomspace(1, longest, points)).astype(np.int64))


def convergence(runs, counts):
    """The best value so far of several runs after each count of
    evaluations: (lower quartile, median, upper quartile) arrays, a run that
    ended keeping its last best value; NaN where no run has a number yet.
    None without a run that evaluated anything."""
    curves = [run.best_after(counts) for run in runs if run.evaluations]
    if not curves:
        return None
    return tuple(column_quantiles(np.array(curves), (0.25, 0.5, 0.75)))


def column_quantiles(block, quantiles):
    """The quantiles of each column of block, NaN left out (NaN where a
    column holds no number): NumPy's default linear method, as
    np.nanquantile(block, quantiles, axis=0) gives them, without its slow
    path for arrays that hold NaN."""
    ordered = np.sort(block, axis=0)  # NaN last
    valid = np.sum(~np.isnan(block), axis=0)
    columns = np.arange(block.shape[1])
    found = []
    for q in quantiles:
        position = q * np.maximum(valid - 1, 0)
        below = np.floor(position).astype(np.int64)
        above = np.minimum(below + 1, np.maximum(valid - 1, 0))
        low, high = ordered[below, columns], ordered[above, columns]
        t = position - below
        with np.errstate(invalid="ignore"):
            # NumPy's own interpolation, from the nearer end (the same bits).
            value = np.where(t >= 0.5, high - (high - low) * (1 - t), low + (high - low) * t)
        value = np.where(high == low, low, value)  # no infinity minus infinity
        found.append(np.where(valid > 0, value, np.nan))
    return found


# --------------------------------------------------------------- the lot

@dataclass
class Numbers:
    """Everything the report shows, computed once (see analyse)."""
    samples: dict            # (problem, solver) -> [Sample], runtimes to every tau of TARGETS and TOLERANCES
    data_profiles: dict      # tau -> {solver: steps}
    performance_profiles: dict  # tau -> {solver: steps}
    distributions: list      # [(what, problems, {solver: steps})]: all problems, then each family
    running_times: dict      # (problem, solver, tau) -> RunningTime or None
    budgets: dict            # problem -> budgets of the fixed-budget table (evaluations)
    fixed: dict              # (problem, solver) -> [Spread or None], one per budget
    tests: dict              # problem -> [Comparison]
    repeats: int             # stored runs that repeat another (same problem, solver and digest)
    stored: int              # stored runs in all
    alike: dict = field(default_factory=dict)   # run key -> group: runs alike after their start
    repeats_by_solver: dict = field(default_factory=dict)  # solver -> Repeats
    reach: dict = field(default_factory=dict)   # problem -> Reach: what its tests can show
    kind: str = "start"      # the targets of the distributions, running times, tests: targets.PRECISION or START
    shown: list = field(default_factory=list)   # the keys of the running times' and tests' targets
    targets: dict = field(default_factory=dict)  # problem -> targets.Targets (precision targets)
    reached: dict = field(default_factory=dict)  # id(run) -> {target key: evaluations or None}
    ert_curves: dict = field(default_factory=dict)  # (problem, solver) -> ERT at each of curve_keys
    curve_keys: list = field(default_factory=list)  # the targets of the runtime distributions, finest last
    figures: dict = field(default_factory=dict)     # name -> SVG file of the figures drawn beside the profiles
    budgets_by_solver: dict = field(default_factory=dict)  # solver -> its budget in units of N + 1 (see side_budgets)
    common_budget: dict = field(default_factory=dict)      # problem -> evaluations every side reached, where they differ
    profile_solvers_left_out: dict = field(default_factory=dict)  # solver -> why, not in the performance profiles
    profile_left_out: dict = field(default_factory=dict)  # problem -> [(solver, why)], if no solver has all instances


def all_taus():
    """Every tolerance a report asks about: the targets of the runtime
    distributions and the tolerances of the profiles and tables."""
    from .profiles import TOLERANCES
    return sorted(set(TARGETS) | set(TOLERANCES), reverse=True)


@dataclass
class Repeats:
    """A solver's stored runs that repeat another on the same problem:
    with the same digest (the same evaluations from the same start), and
    the same evaluations after different starts; and on how many problems
    the latter happened."""
    stored: int = 0
    same_digest: int = 0
    after_start: int = 0
    problems_after_start: int = 0


def precision_key(eps):
    """The key of a precision target in a sample's runtimes (a
    start-relative tolerance's key is the tolerance itself)."""
    return ("precision", eps)


def key_text(key):
    """A target's key for people: "1e-07"."""
    return "%.0e" % (key[1] if isinstance(key, tuple) else key)


def analyse(results, bounds, tables, families, reached=None, alike=None, kind=None):
    """The report's Numbers. tables are the solve tables per tolerance
    (profiles.solve_table); families maps each problem to its model's
    family; reached, where given, every run's runtimes to all_taus()
    (profiles.reach), and for precision targets also to each
    precision_key of all_taus() (targets.reach); alike, runs alike after
    their start (see alike_after_start; None: found from the improvement
    traces here); kind, the targets of the runtime distributions, expected
    running times, tests and run tables (targets.PRECISION or START; the
    data and performance profiles keep the start-relative tolerances). None:
    START, for tables made by hand. Aggregates cover results.aggregated
    (None: every problem)."""
    from .profiles import TOLERANCES, performance_profile, profile_instances
    from .targets import PRECISION, START
    kind = kind or START
    taus = all_taus()
    if kind == PRECISION:
        taus = taus + [precision_key(tau) for tau in taus]
    shown = [precision_key(tau) if kind == PRECISION else tau for tau in TOLERANCES]
    aggregated_keys = [precision_key(tau) if kind == PRECISION else tau for tau in TARGETS]
    solvers = results.solver_names
    by_cell = {}
    for run in results.runs:
        by_cell.setdefault((run.problem, run.solver), []).append(run)
    planned = {}
    for problem, solver, _ in results.plan:
        planned[problem, solver] = planned.get((problem, solver), 0) + 1
    if alike is None:
        alike = alike_after_start(results.runs)
    found = {}
    repeats = 0
    by_solver = {solver: Repeats() for solver in solvers}
    for problem in results.problems:
        f_low = bounds[problem.name].value
        for solver in solvers:
            runs = by_cell.get((problem.name, solver), [])
            missing = max(0, planned.get((problem.name, solver), 0) - len(runs))
            if not runs and not missing:
                continue
            cell = samples(runs, missing, f_low, taus, reached, alike, bounds[problem.name].resolution)
            repeated = len(runs) - sum(1 for sample in cell if sample.stored)
            by_digest = len(runs) - len(distinct_runs(runs))
            repeats += repeated
            counts = by_solver[solver]
            counts.stored += len(runs)
            counts.same_digest += by_digest
            counts.after_start += repeated - by_digest
            counts.problems_after_start += repeated > by_digest
            found[problem.name, solver] = cell
    sizes = {problem.name: problem.n + 1 for problem in results.problems}
    aggregated = results.aggregated if results.aggregated is not None else [p.name for p in results.problems]

    def distribution(problems, taus_used):
        return {solver: runtime_distribution({p: found.get((p, solver), []) for p in problems}, sizes, taus_used)
                for solver in solvers}

    data = {tau: distribution(aggregated, (tau,)) for tau in TOLERANCES}
    # Performance profiles pair instances: the problems a reference holds on
    # other instances only (another seed) are left out of them.
    shared = [instance for instance in results.instances
              if instance[0] in set(aggregated) and instance[0] not in results.unpaired]
    shared, drawn, solvers_left_out, profile_left_out = profile_instances(results, shared)
    performance = {tau: performance_profile({i: {solver: tables[tau][i][solver] for solver in drawn} for i in shared},
                                            drawn) for tau in TOLERANCES}
    distributions = [("all problems", aggregated, distribution(aggregated, aggregated_keys))]
    for family in sorted({families[p] for p in aggregated}):
        members = [p for p in aggregated if families[p] == family]
        distributions.append(("family %s" % family, members, distribution(members, aggregated_keys)))
    dimensions = {problem.name: problem.n for problem in results.problems}
    for label, low, high in DIMENSION_GROUPS:
        members = [p for p in aggregated if low <= dimensions[p] <= high]
        if members and len(members) < len(aggregated):
            distributions.append((label, members, distribution(members, aggregated_keys)))
    running, fixed, tests, budget_lists, counts_tested, curves = {}, {}, {}, {}, {}, {}
    campaign_budget = _campaign_budget(results)
    for problem in results.problems:
        budget_lists[problem.name] = budgets(campaign_budget, problem.n + 1)
        per_solver = {}
        for solver in solvers:
            cell = found.get((problem.name, solver))
            if cell is None:
                continue
            per_solver[solver] = cell
            for key in shown:
                running[problem.name, solver, key] = running_time(cell, key)
            stored = [sample for sample in cell if sample.stored]
            if stored:
                curves[problem.name, solver] = [_plain_ert(stored, key) for key in aggregated_keys]
            done = [sample.run for sample in cell if sample.stored and sample.run.status == "done"]
            fixed[problem.name, solver] = [fixed_budget(done, budget) for budget in budget_lists[problem.name]]
        tests[problem.name] = rank_sum_tests(per_solver, shown[-1])
        counts_tested[problem.name] = [sum(1 for sample in cell if sample.stored) for cell in per_solver.values()]
    reach = {problem: tests_reach(per_solver_counts) for problem, per_solver_counts in counts_tested.items()}
    return Numbers(found, data, performance, distributions, running, budget_lists, fixed, tests, repeats,
                   len(results.runs), alike, by_solver, reach, kind, shown, ert_curves=curves,
                   curve_keys=list(aggregated_keys), profile_left_out=profile_left_out,
                   profile_solvers_left_out=solvers_left_out)


def side_budgets(results):
    """({solver: its budget in units of N + 1, the largest of its runs'},
    {problem: the budget in evaluations every solver with a run there had,
    where the solvers' budgets differ}). A store and its references can
    have been run with different budgets: a solver is then drawn and
    counted only as far as its own budget reaches (nothing is extrapolated
    past it), and "solved" is compared at the budget all reached."""
    sizes = {problem.name: problem.n + 1 for problem in results.problems}
    by_solver, by_problem = {}, {}
    for run in results.runs:
        if not run.budget_evaluations or run.problem not in sizes:
            continue
        by_solver[run.solver] = max(by_solver.get(run.solver, 0), run.budget_evaluations / sizes[run.problem])
        cell = by_problem.setdefault(run.problem, {})
        cell[run.solver] = max(cell.get(run.solver, 0), run.budget_evaluations)
    common = {problem: min(cell.values()) for problem, cell in by_problem.items()
              if len(set(cell.values())) > 1}
    return by_solver, common


def limit_tables(tables, common):
    """The solve tables with every instance solved past the budget all
    sides reached counted unsolved (see side_budgets)."""
    if not common:
        return tables
    limited = {}
    for tau, table in tables.items():
        limited[tau] = {instance: {solver: (count if count is None or instance[0] not in common
                                            or count <= common[instance[0]] else None)
                                   for solver, count in row.items()}
                        for instance, row in table.items()}
    return limited


def _plain_ert(stored, key):
    """The expected running time of stored samples to one target (no
    interval): see expected_running_time."""
    solved = np.array([sample.runtimes[key] is not None for sample in stored])
    costs = np.array([sample.runtimes[key] if sample.runtimes[key] is not None else sample.run.evaluations
                      for sample in stored], dtype=np.float64)
    return expected_running_time(costs, solved)


def _campaign_budget(results):
    try:
        return max(1, int(results.meta["budget"]))
    except (KeyError, TypeError, ValueError):
        return 1
