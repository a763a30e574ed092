"""pagmo's derivative-free population algorithms (library = "pagmo"), run
in this process by the workbench's pagmo runner, a C++ library of ours
(libobjeval_pagmo.so, built where CMake finds pagmo).

The runner makes the first population from the start (with the value the
run already recorded for it) and population - 1 points drawn uniformly in
the box, and lets the algorithm evolve it generation after generation. Each
point the algorithm asks for is evaluated by the library's own recording
evaluation (objeval_record, on the run's Objective's recording), called
from C++ without a Python call: it rounds, evaluates, hashes and counts the
point as every other solver's are. The budget ends the run on the request
past it (nothing is evaluated); an algorithm's own stopping test (the
tolerances of sade, de, de1220, xnes and cmaes) may end it earlier.

Seeds: the algorithm's and the first population's, each a hash of the
run's seed. Nothing runs on another thread (the runner makes no batch
evaluator, island or archipelago, and its problem says it is not thread
safe), so a run is the same on every processor that holds the numeric
platform.
"""

import ctypes

import numpy as np

import objeval

from ...base.identity import derived_seed
from ..pagmo_runner import runner as _runner, version  # noqa: F401  (version: every plug-in gives its library's)
from .options import SolverError, check_options

# The tolerances of the algorithms that stop by themselves once their
# population has converged (pagmo's defaults, 1e-6, where not given).
_TOLERANCES = {"ftol": float, "xtol": float}

# name -> (what it is, the smallest population pagmo runs it with, the
# options a campaign may give). Every algorithm's default population is
# DEFAULT_POPULATION.
ALGORITHMS = {
    "sade": ("self-adaptive differential evolution (jDE or iDE adaptation of F and CR)", 7,
             dict(_TOLERANCES, variant=int, variant_adptv=int)),
    "de": ("differential evolution with fixed F and CR", 5, dict(_TOLERANCES, F=float, CR=float, variant=int)),
    "de1220": ("differential evolution that adapts its mutation variant as well as F and CR", 7,
               dict(_TOLERANCES, variant_adptv=int)),
    "xnes": ("exponential natural evolution strategy", 5,
             dict(_TOLERANCES, eta_mu=float, eta_sigma=float, eta_b=float, sigma0=float, force_bounds=bool)),
    "cmaes": ("covariance matrix adaptation evolution strategy", 5,
              dict(_TOLERANCES, cc=float, cs=float, c1=float, cmu=float, sigma0=float, force_bounds=bool)),
    "pso": ("particle swarm optimisation", 2,
            {"omega": float, "eta1": float, "eta2": float, "max_vel": float, "variant": int, "neighb_type": int,
             "neighb_param": int}),
    "sga": ("simple genetic algorithm", 2,
            {"cr": float, "eta_c": float, "m": float, "param_m": float, "param_s": int, "crossover": str,
             "mutation": str, "selection": str}),
    "bee_colony": ("artificial bee colony", 2, {"limit": int}),
}
DEFAULT_POPULATION = 20
# The largest whole number pagmo's settings hold (unsigned int).
LARGEST = 2 ** 32 - 1


# Told of each improving evaluation: (index, value, the point's N floats).
_IMPROVED = ctypes.CFUNCTYPE(None, ctypes.c_size_t, ctypes.c_float, ctypes.c_void_p)
MESSAGE_ROOM = 512


def _said(message):
    """pagmo's reason from a runner's message (pagmo's own messages also
    name its source file and function: only the reason is for people)."""
    text = message.value.decode(errors="replace")
    return text.split("what: ", 1)[-1].strip()


def resolve(table):
    if "method" in table:
        raise SolverError("method", "a pagmo solver names its algorithm with algorithm = \"...\"")
    algorithm = table.get("algorithm")
    if not isinstance(algorithm, str) or algorithm.lower() not in ALGORITHMS:
        raise SolverError("algorithm" if "algorithm" in table else None,
                          "needs algorithm = one of %s (pagmo's algorithms the workbench runs), not %r"
                          % (", ".join('"%s"' % name for name in ALGORITHMS), algorithm))
    algorithm = algorithm.lower()
    _, smallest, allowed = ALGORITHMS[algorithm]
    options = check_options(table, dict(allowed, population=int))
    for name, value in options.items():
        if type(value) is int and not 0 <= value <= LARGEST:
            raise SolverError("options", "option %s must be a whole number from 0 to %d" % (name, LARGEST))
        if allowed.get(name) is str and (not isinstance(value, str) or "\n" in value):
            raise SolverError("options", "option %s must be text of one line" % name)
        if allowed.get(name) is bool and not isinstance(value, bool):
            raise SolverError("options", "option %s must be true or false" % name)
    if options.get("population", DEFAULT_POPULATION) < smallest:
        raise SolverError("options", "option population must be at least %d for pagmo's %s"
                          % (smallest, algorithm))
    message = ctypes.create_string_buffer(MESSAGE_ROOM)
    if _runner.objeval_pagmo_check(algorithm.encode(), _option_text(options),
                                   options.get("population", DEFAULT_POPULATION), message, MESSAGE_ROOM):
        raise SolverError("options", "pagmo's %s refuses these options: %s" % (algorithm, _said(message)))
    return {"library": "pagmo", "algorithm": algorithm, "options": options}


def _option_text(options):
    """The algorithm's options as the runner reads them: "name=value"
    lines, each number in the shortest text that reads back as the same
    double (repr), true/false as such; the population is the runner's own
    argument."""
    lines = []
    for name, value in options.items():
        if name == "population":
            continue
        if isinstance(value, bool):
            text = "true" if value else "false"
        elif isinstance(value, float):
            text = repr(value)
        else:
            text = str(value)
        lines.append("%s=%s" % (name, text))
    return "\n".join(lines).encode()


def minimise(objective, problem, solver, seed, start):
    options = solver["options"]
    n = problem["n"]
    lower = np.ascontiguousarray(problem["lower"], dtype=np.float64)
    upper = np.ascontiguousarray(problem["upper"], dtype=np.float64)
    start = np.ascontiguousarray(start, dtype=np.float64)
    recording, improved_at = objective.native_recording()

    def improved(index, value, point):
        improved_at(index, value, ctypes.string_at(point, 4 * n))

    callback = _IMPROVED(improved)
    record = ctypes.cast(objeval.c_library().objeval_record, ctypes.c_void_p).value
    message = ctypes.create_string_buffer(MESSAGE_ROOM)
    status = _runner.objeval_pagmo_run(
        solver["algorithm"].encode(), _option_text(options), options.get("population", DEFAULT_POPULATION),
        derived_seed("pagmo algorithm", str(seed)), derived_seed("pagmo population", str(seed)), n,
        lower.ctypes.data, upper.ctypes.data, start.ctypes.data, objective.start_value, record, recording,
        ctypes.cast(callback, ctypes.c_void_p).value, message, MESSAGE_ROOM)
    if status == 1:
        objective.exhausted = True
        return "budget"
    if status == 2:
        raise RuntimeError("pagmo's %s: %s" % (solver["algorithm"], _said(message)))
    return "the algorithm's stopping test"
