"""One run: a solver on a problem, every evaluation recorded.

`execute_run` carries out a run; it needs nothing but the run's definition
(a RunDefinition), and returns everything the store keeps besides the
definition, as a RunResult. A worker process (or a Dask worker's run
process) is handed the definition's JSON form and calls
`execute_run_safely`.
"""

import time
import warnings

import numpy as np

import objeval

from . import solvers
from .definition import RunDefinition
from .objective import BudgetReached, Objective, RunResult, error_text


def execute_run(definition):
    """Carries out one run and returns its RunResult: status ("done" or
    "failed"), the evaluations recorded, the stop reason, the message of a
    failure, the seconds taken, and the versions used."""
    library = definition.solver["library"]
    if solvers.LIBRARIES[library].runs == "whole":  # an optimiser that carries out its run itself
        return solvers.plugin(library).execute(definition)
    solvers.prepare(library)  # a worker's first run would otherwise time the import
    started = time.perf_counter()
    with warnings.catch_warnings():
        # Solvers warn about what the run shows anyway (a method stopping at
        # its limit); on a terminal their text would only break the progress line.
        warnings.simplefilter("ignore")
        objective, reason, failure = _minimise(definition)
    result = RunResult.begun(definition.key, time.perf_counter() - started, stop_reason=reason,
                             solver_version=_version(library), library_version=objeval.version())
    if failure is not None:
        result.fail(failure)
    elif objective.exhausted or objective.count == objective.limit:
        result.stop_reason = "budget"  # whichever side counted it, the run used its whole budget
    if objective is not None:
        result.record(objective)
    return result


def execute_run_safely(text):
    """execute_run of the definition in a JSON text (RunDefinition.to_json),
    except that a fault of the workbench's own in carrying out the run (a
    definition it cannot read, say) fails the run with its message instead
    of ending the worker."""
    key = "?"
    try:
        definition = RunDefinition.from_json(text)
        key = definition.key
        return execute_run(definition)
    except Exception as error:
        return RunResult.begun(key, status="failed", stop_reason="error",
                               message="the run could not be carried out: %s" % error_text(error))


def _minimise(definition):
    """Drives the solver: (the objective, or None where it could not be
    made; the stop reason; the failure's message, or None)."""
    problem = definition.problem
    objective = None
    try:
        objective = Objective(problem["model"], problem["n"], problem["lower"], problem["upper"],
                              definition.budget_evaluations)
        start = np.array(definition.start_point, dtype=np.float64)
        objective.evaluate_start(start)
        reason = solvers.run_in_process(definition, objective, start)
        return objective, reason, None
    except BudgetReached:
        return objective, "budget", None
    except Exception as error:  # a solver's fault fails this run, not the campaign
        if objective is not None and objective.exhausted:
            # Raised on the way out after the budget stop (some solvers
            # wrap the stop in an error of their own): the run is complete.
            return objective, "budget", None
        return objective, "error", error_text(error)


def _version(library):
    try:
        return solvers.version(library)
    except Exception as error:
        return "unknown (%s)" % error_text(error)
