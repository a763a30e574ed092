"""Optuna's samplers (library = "optuna"): TPE, CMA-ES and quasi-Monte
Carlo, each trial one evaluation of the problem's N inputs in the box.

A sampler gets the run's seed; the study is held in memory and driven one
trial after another in this process, so the trials are the same on every
run of the same definition. TPE is costly: Optuna 3.1 draws each input's
candidates one at a time, some milliseconds an input a trial (the docs on
the workbench's solver libraries give the figures and the budgets it suits).
"""

import logging

import optuna

from .options import SolverError, check_options

# The samplers, and the settings of each a campaign may give (those that are
# plain values; the budget and the seed are the workbench's).
SAMPLERS = {
    "tpe": ("TPESampler", {"consider_prior": bool, "prior_weight": float, "consider_magic_clip": bool,
                           "consider_endpoints": bool, "n_startup_trials": int, "n_ei_candidates": int,
                           "multivariate": bool, "group": bool}),
    "cmaes": ("CmaEsSampler", {"sigma0": float, "n_startup_trials": int, "restart_strategy": str, "popsize": int,
                               "inc_popsize": int, "use_separable_cma": bool, "with_margin": bool}),
    "qmc": ("QMCSampler", {"qmc_type": str, "scramble": bool}),
}

optuna.logging.set_verbosity(logging.WARNING)


def resolve(table):
    if "method" in table:
        raise SolverError("method", "an Optuna solver names its sampler with algorithm = \"...\"")
    algorithm = table.get("algorithm")
    if not isinstance(algorithm, str) or algorithm.lower() not in SAMPLERS:
        raise SolverError("algorithm" if "algorithm" in table else None,
                          "needs algorithm = one of %s (Optuna's samplers), not %r"
                          % (", ".join('"%s"' % name for name in SAMPLERS), algorithm))
    algorithm = algorithm.lower()
    options = check_options(table, SAMPLERS[algorithm][1])
    return {"library": "optuna", "algorithm": algorithm, "options": options}


def version():
    return "Optuna %s" % optuna.__version__


def _sampler(algorithm, options, seed, problem, start):
    settings = dict(options)
    if algorithm == "cmaes":
        settings.setdefault("x0", {"x%d" % i: float(x) for i, x in enumerate(start)})
        settings.setdefault("warn_independent_sampling", False)
    elif algorithm == "qmc":
        # Scrambled, so that the repetitions of a run differ.
        settings.setdefault("scramble", True)
        settings.setdefault("warn_asynchronous_seeding", False)
    return getattr(optuna.samplers, SAMPLERS[algorithm][0])(seed=seed, **settings)


def minimise(objective, problem, solver, seed, start):
    bounds = [("x%d" % i, float(low), float(high))
              for i, (low, high) in enumerate(zip(problem["lower"], problem["upper"]))]

    def trial_value(trial):
        return objective([trial.suggest_float(name, low, high) for name, low, high in bounds])

    study = optuna.create_study(sampler=_sampler(solver["algorithm"], solver["options"], seed, problem, start),
                                direction="minimize")
    study.optimize(trial_value, n_trials=objective.limit - objective.count, gc_after_trial=False)
    return "budget"
