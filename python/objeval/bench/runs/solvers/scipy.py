"""SciPy's derivative-free methods (library = "scipy"): three local methods
of scipy.optimize.minimize and two global ones. Each gets a NumPy
generator of the run's seed."""

import inspect
import re
import warnings

import numpy as np
import scipy
import scipy.optimize as optimize

from .options import SolverError, check_options

MINIMIZE = ("Nelder-Mead", "Powell", "COBYLA")
GLOBAL = ("differential_evolution", "dual_annealing")
# Arguments the workbench itself sets for the global methods.
GLOBAL_OWN = {"func", "bounds", "args", "seed", "callback", "x0", "workers", "vectorized", "constraints",
              "integrality", "maxiter", "maxfun", "disp"}


def _option_names(method):
    if method in GLOBAL:
        signature = inspect.signature(getattr(optimize, method))
        return {name for name in signature.parameters if name not in GLOBAL_OWN}
    text = optimize.show_options("minimize", method, disp=False)
    names = set()
    for line in text.splitlines():
        match = re.match(r"^([A-Za-z_][\w, ]*?) : ", line)
        if match:
            names.update(part.strip() for part in match.group(1).split(","))
    return names - {"disp", "return_all", "callback"}


def resolve(table):
    if "algorithm" in table:
        raise SolverError("algorithm", "a SciPy solver names its method with method = \"...\"")
    method = table.get("method")
    known = MINIMIZE + GLOBAL
    if not isinstance(method, str):
        raise SolverError("method" if "method" in table else None,
                          "needs method = \"NAME\", one of %s" % ", ".join(known))
    canonical = {m.lower(): m for m in known}.get(method.lower())
    if canonical is None:
        raise SolverError("method", "%r is not a derivative-free SciPy method the workbench runs; choose one of %s"
                          % (method, ", ".join(known)))
    options = check_options(table, {name: None for name in _option_names(canonical)})
    if options:
        _try_options(canonical, options)
    return {"library": "scipy", "algorithm": canonical, "options": options}


def _try_options(method, options):
    """SolverError where SciPy refuses the options' values: found with the
    campaign, by a few evaluations of a small bowl, not by every run."""
    def bowl(x):
        return float(np.sum((np.asarray(x) - 0.25) ** 2))
    trial = {"algorithm": method, "options": options}
    problem = {"lower": [0.0, 0.0], "upper": [1.0, 1.0]}
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            minimise(_Trial(bowl, TRIAL_EVALUATIONS), problem, trial, 1, np.array([0.5, 0.5]))
    except _TrialEnded:
        pass
    except Exception as error:
        raise SolverError("options", "SciPy's %s refuses these options: %s: %s"
                          % (method, type(error).__name__, error)) from None


# Evaluations a trial of the options may make before it is ended.
TRIAL_EVALUATIONS = 50


class _TrialEnded(Exception):
    pass


class _Trial:
    """The bowl as an objective of a few evaluations (limit, as the
    workbench's objective has), ending the trial past them."""

    def __init__(self, function, limit):
        self.function, self.limit, self.count = function, limit, 0

    def __call__(self, x, *_):
        self.count += 1
        if self.count > self.limit:
            raise _TrialEnded()
        return self.function(x)


def version():
    return "SciPy %s" % scipy.__version__


def _message(result):
    message = result.message
    if isinstance(message, (list, tuple)):
        message = "; ".join(str(m) for m in message)
    return str(message)


def minimise(objective, problem, solver, seed, start):
    lower, upper = np.array(problem["lower"]), np.array(problem["upper"])
    method, options, limit = solver["algorithm"], dict(solver["options"]), objective.limit
    if method == "differential_evolution":
        result = optimize.differential_evolution(objective, list(zip(lower, upper)), maxiter=limit, x0=start,
                                                 seed=np.random.default_rng(seed), **options)
    elif method == "dual_annealing":
        result = optimize.dual_annealing(objective, list(zip(lower, upper)), maxiter=limit, maxfun=limit,
                                         x0=start, seed=np.random.default_rng(seed), **options)
    elif method == "COBYLA":
        # This COBYLA takes no box of its own: the box is given as constraints,
        # which it may cross on its way; the objective keeps every point it
        # evaluates inside the box.
        constraints = [{"type": "ineq", "fun": lambda x: x - lower}, {"type": "ineq", "fun": lambda x: upper - x}]
        options["maxiter"] = limit
        result = optimize.minimize(objective, start, method="COBYLA", constraints=constraints, options=options)
    else:
        options.update(maxfev=limit, maxiter=limit)
        result = optimize.minimize(objective, start, method=method, bounds=optimize.Bounds(lower, upper),
                                   options=options)
    return _message(result)
