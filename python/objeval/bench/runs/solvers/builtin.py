"""The built-in uniform random search (library = "builtin"): the baseline
every comparison needs."""

import numpy as np

from .options import SolverError, check_options

RANDOM_BATCH = 1024


def resolve(table):
    algorithm = table.get("algorithm", "random")
    if algorithm != "random" or "method" in table:
        raise SolverError("algorithm" if "algorithm" in table else "method",
                          "the built-in library has one solver, algorithm = \"random\" (uniform random search)")
    check_options(table, {})
    return {"library": "builtin", "algorithm": "random", "options": {}}


def version():
    return "NumPy %s" % np.__version__


def minimise(objective, problem, solver, seed, start):
    """Uniform random search in the box. Points are drawn and evaluated in
    batches; the order of evaluations is the order of drawing."""
    rng = np.random.default_rng(seed)
    lower, upper = np.array(problem["lower"]), np.array(problem["upper"])
    while objective.count < objective.limit:
        count = min(RANDOM_BATCH, objective.limit - objective.count)
        objective.evaluate_many(rng.uniform(lower, upper, size=(count, problem["n"])))
    return "budget"
