"""CMA-ES (library = "cmaes", algorithm = "cma"): the covariance matrix
adaptation evolution strategy of the cmaes package, in the box.

Each generation is asked for whole and evaluated as one batch. Where the
strategy stops before the budget is spent (its own stopping tests), it
starts again with twice the population from a point drawn uniformly in the
box (restarts with a growing population, as in IPOP-CMA-ES: Auger and
Hansen, CEC 2005), until the budget is spent. Its random numbers come from
its own NumPy generator, seeded for each start from the run's seed; the
restart points from a generator of the run's seed.
"""

import cmaes
import numpy as np

from .options import SolverError, check_options

# sigma: the first step size, as a share of the box's widest side;
# population: the first population (cmaes's own default, 4 + 3 ln N, where 0).
OPTIONS = {"sigma": float, "population": int, "restarts": bool}
DEFAULT_SIGMA = 0.3
# The package's test for a diverging strategy: a step size (sigma times the
# largest axis of the covariance) above this, for problems scaled to about
# one (cmaes 0.9's CMA._tolxup).
DIVERGENCE_LIMIT = 1e4


def resolve(table):
    if "method" in table:
        raise SolverError("method", "a CMA-ES solver names its algorithm with algorithm = \"cma\"")
    algorithm = table.get("algorithm", "cma")
    if not isinstance(algorithm, str) or algorithm.lower() != "cma":
        raise SolverError("algorithm", "the cmaes library has one solver, algorithm = \"cma\"")
    options = check_options(table, OPTIONS)
    if "sigma" in options and not 0 < options["sigma"] <= 1:
        raise SolverError("options", "option sigma must be above 0 and at most 1 (a share of the box's widest side)")
    if options.get("population", 2) < 2:
        raise SolverError("options", "option population must be at least 2")
    return {"library": "cmaes", "algorithm": "cma", "options": options}


def version():
    return "cmaes %s" % cmaes.__version__


def minimise(objective, problem, solver, seed, start):
    options = solver["options"]
    lower, upper = np.array(problem["lower"], dtype=np.float64), np.array(problem["upper"], dtype=np.float64)
    sigma = options.get("sigma", DEFAULT_SIGMA) * float(np.max(upper - lower))
    population = options.get("population") or None
    restarts = np.random.default_rng(seed)
    mean, attempt = np.array(start, dtype=np.float64), 0
    while True:
        strategy = cmaes.CMA(mean=np.clip(mean, lower, upper), sigma=sigma, bounds=np.stack([lower, upper], axis=1),
                             seed=(seed + attempt) % 2 ** 32, population_size=population)
        _divergence_limit_for_the_box(strategy, sigma)
        if strategy.should_stop():
            # A strategy that stops before its first generation would stop so
            # at every restart, evaluating nothing while its population
            # doubles without end: the run ends here instead.
            return "the strategy's stopping test, before its first generation"
        while not strategy.should_stop():
            points = np.array([strategy.ask() for _ in range(strategy.population_size)])
            first = objective.count
            objective.evaluate_many(points)
            values = objective.values[first:objective.count].astype(np.float64)
            if len(values) < len(points):
                return "budget"
            strategy.tell(list(zip(points, values)))
        if not options.get("restarts", True):
            return "the strategy's stopping test"
        attempt += 1
        population = 2 * strategy.population_size
        mean = restarts.uniform(lower, upper)


def _divergence_limit_for_the_box(strategy, sigma):
    """Where the box is so wide that the first step size is already above
    the package's divergence limit (a model with inputs in the hundreds of
    thousands), the strategy would stop at once: there the limit is taken
    as the same multiple of the first step size. Every other strategy keeps
    the package's own limit, and so its runs as they were."""
    if sigma > DIVERGENCE_LIMIT and hasattr(strategy, "_tolxup"):
        strategy._tolxup = DIVERGENCE_LIMIT * sigma
