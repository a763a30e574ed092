"""NLopt's derivative-free algorithms that take a box (library = "nlopt").

NLopt's random numbers (its stochastic algorithms, PRAXIS) come from its
own generator, seeded for each run right before it starts.
"""

import re

import nlopt
import numpy as np

from .options import SolverError, check_options

ALGORITHMS = ("LN_BOBYQA", "LN_COBYLA", "LN_NELDERMEAD", "LN_NEWUOA_BOUND", "LN_PRAXIS", "LN_SBPLX",
              "GN_CRS2_LM", "GN_DIRECT", "GN_DIRECT_L", "GN_DIRECT_L_NOSCAL", "GN_DIRECT_L_RAND",
              "GN_DIRECT_L_RAND_NOSCAL", "GN_DIRECT_NOSCAL", "GN_ESCH", "GN_ISRES", "GN_ORIG_DIRECT",
              "GN_ORIG_DIRECT_L")
REFUSED = (
    (re.compile(r"^(LD|GD)_"), "uses derivatives, which a black-box model does not give"),
    (re.compile(r"MLSL"), "needs a second, local optimiser; the workbench runs one algorithm per solver"),
    (re.compile(r"AUGLAG"), "is for constrained problems and needs a second optimiser"),
    (re.compile(r"^LN_NEWUOA$"), "cannot take a box; LN_NEWUOA_BOUND is the same method with one"),
)
# Stopping tests a campaign may add; the evaluation budget is the campaign's own.
OPTIONS = {"xtol_rel": float, "xtol_abs": float, "ftol_rel": float, "ftol_abs": float, "stopval": float,
           "initial_step": float, "population": int}
RESULTS = {1: "success", 2: "stopval reached", 3: "ftol reached", 4: "xtol reached", 5: "maxeval reached",
           6: "maxtime reached"}


def resolve(table):
    if "method" in table:
        raise SolverError("method", "an NLopt solver names its algorithm with algorithm = \"LN_...\"")
    algorithm = table.get("algorithm")
    if not isinstance(algorithm, str):
        raise SolverError("algorithm" if "algorithm" in table else None,
                          "needs algorithm = \"NAME\", one of %s" % ", ".join(ALGORITHMS))
    algorithm = algorithm.upper()
    if algorithm.startswith("NLOPT_"):
        algorithm = algorithm[len("NLOPT_"):]
    for pattern, reason in REFUSED:
        if pattern.search(algorithm) and hasattr(nlopt, algorithm):
            raise SolverError("algorithm", "NLopt's %s %s" % (algorithm, reason))
    if algorithm not in ALGORITHMS or not hasattr(nlopt, algorithm):
        raise SolverError("algorithm", "%r is not an NLopt algorithm the workbench runs; choose one of %s"
                          % (table["algorithm"], ", ".join(ALGORITHMS)))
    options = check_options(table, OPTIONS)
    if options:
        _try_options(algorithm, options)
    return {"library": "nlopt", "algorithm": algorithm, "options": options}


# Evaluations a trial of the options may make.
TRIAL_EVALUATIONS = 50


def _try_options(algorithm, options):
    """SolverError where NLopt refuses the options' values (a population
    below what the algorithm needs, a step of zero): found with the
    campaign, by a few evaluations of a small bowl, not by every run."""
    class Trial:
        limit = TRIAL_EVALUATIONS

        def __call__(self, x, grad=None):
            return float(np.sum((np.asarray(x) - 0.25) ** 2))
    try:
        minimise(Trial(), {"n": 2, "lower": [0.0, 0.0], "upper": [1.0, 1.0]},
                 {"algorithm": algorithm, "options": options}, 1, np.array([0.5, 0.5]))
    except Exception as error:
        raise SolverError("options", "NLopt's %s refuses these options: %s: %s"
                          % (algorithm, type(error).__name__, error)) from None


def version():
    return "NLopt %d.%d.%d" % (nlopt.version_major(), nlopt.version_minor(), nlopt.version_bugfix())


def minimise(objective, problem, solver, seed, start):
    opt = nlopt.opt(getattr(nlopt, solver["algorithm"]), problem["n"])
    opt.set_lower_bounds(np.array(problem["lower"]))
    opt.set_upper_bounds(np.array(problem["upper"]))
    opt.set_min_objective(objective)
    opt.set_maxeval(objective.limit)
    for name, value in solver["options"].items():
        if name == "initial_step":
            opt.set_initial_step(value)
        else:
            getattr(opt, "set_" + name)(value)
    nlopt.srand(seed)
    try:
        opt.optimize(start)
    except nlopt.RoundoffLimited:
        return "roundoff limited"
    return RESULTS.get(opt.last_optimize_result(), "NLopt result %d" % opt.last_optimize_result())
