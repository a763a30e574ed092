"""The solver libraries a campaign can name: a table of plug-ins.

Each library is one module of this package, imported only when a campaign
names it, and one row of LIBRARIES. A module gives

    resolve(table)   the [[solver]] table checked, as the settings stored
                     (library, algorithm, options, and its own keys); raises
                     SolverError naming the key at fault
    version()        the library's version, for the store

and, as its row says, one way to carry out a run:

    minimise(objective, problem, solver, seed, start)
                     "in-process": drives one run through the workbench's
                     Objective (which rounds, records and counts the budget)
                     and returns the solver's reason for stopping
    execute(definition)
                     "whole": carries out the whole run (a RunDefinition)
                     itself and returns its RunResult (an optimiser that is
                     a program)

Adding a library is one module here and one row below.
"""

import importlib
from dataclasses import dataclass

from .options import SolverError, check_options, check_timeout  # noqa: F401  (the plug-ins' shared tools)


@dataclass(frozen=True)
class Library:
    name: str          # what library = "..." says
    module: str        # the module of this package that drives it
    keys: tuple        # the [[solver]] keys it reads, besides name and library
    runs: str = "in-process"   # or "whole"
    own_keys: tuple = ()       # keys no other library takes (refused elsewhere by name)
    needs: str = ""            # what to install where its module cannot be imported
    user_code: bool = False    # runs code of the user's, found from the campaign's folder


LIBRARIES = {library.name: library for library in (
    Library("nlopt", "nlopt", ("algorithm", "options", "timeout"),
            needs="NLopt's Python module (Debian: python3-nlopt)"),
    Library("scipy", "scipy", ("method", "options", "timeout"), needs="SciPy (Debian: python3-scipy)"),
    Library("cmaes", "cmaes", ("algorithm", "options", "timeout"), needs="the cmaes package (Debian: python3-cmaes)"),
    Library("optuna", "optuna", ("algorithm", "options", "timeout"), needs="Optuna (Debian: python3-optuna)"),
    Library("pagmo", "pagmo", ("algorithm", "options", "timeout"),
            needs="pagmo (Debian: libpagmo-dev) when the suite is built, which then builds the workbench's "
                  "pagmo runner, libobjeval_pagmo.so"),
    Library("builtin", "builtin", ("algorithm", "options", "timeout")),
    Library("command", "command", ("command", "timeout", "options"), runs="whole", own_keys=("command",)),
    Library("python", "python", ("file", "module", "entry_point", "function", "options", "timeout"),
            own_keys=("file", "module", "entry_point", "function"), user_code=True),
)}

# Every key a [[solver]] table may hold.
SOLVER_KEYS = {"name", "library"} | {key for library in LIBRARIES.values() for key in library.keys}


def plugin(name):
    """The module that drives the library of that name (imported now)."""
    return importlib.import_module("." + LIBRARIES[name].module, __name__)


def resolve(table, folder="."):
    """The solver's settings as stored (library, algorithm, options, ...),
    or a SolverError naming the key at fault; folder is the campaign file's,
    where a solver's own files are found."""
    name = table.get("library")
    if not isinstance(name, str) or name not in LIBRARIES:
        raise SolverError("library" if "library" in table else None,
                          "needs library = one of %s, not %r" % (", ".join('"%s"' % k for k in LIBRARIES), name))
    for other in LIBRARIES.values():
        for key in other.own_keys:
            if key in table and other.name != name:
                raise SolverError(key, "only a solver with library = \"%s\" takes %s" % (other.name, key))
    try:
        module = plugin(name)
    except ImportError as error:
        raise SolverError("library", "library = \"%s\" needs %s, which this Python cannot import (%s)"
                          % (name, LIBRARIES[name].needs or "its module", error)) from None
    resolved = module.resolve(table, folder) if LIBRARIES[name].user_code else module.resolve(table)
    if LIBRARIES[name].runs == "in-process" and "timeout" in table:
        # Only where given, so that a solver's key stays as it was without one.
        resolved["timeout"] = check_timeout(table["timeout"])
    return resolved


def runs_user_code(solver):
    """Whether a solver's runs run code its settings name (a command, a
    Python file): a store or a published result is data, so replay and
    reproduce run those only for the solvers the user names. A library not
    known here counts as one."""
    library = LIBRARIES.get(solver.get("library"))
    return library is None or library.runs == "whole" or library.user_code


def user_code(solver):
    """What a solver's runs run, for people: its command, or its Python
    function and where it comes from."""
    if solver.get("library") == "python":
        return "Python %s" % plugin("python").where(solver)
    return solver.get("command")


def run_in_process(definition, objective, start):
    """One in-process run of the definition's solver: its library's
    minimise, with the file a Python solver was found in."""
    solver = definition.solver
    module = plugin(solver["library"])
    if solver["library"] == "python":
        return module.minimise(objective, definition.problem, solver, definition.seed, start,
                               definition.source_path)
    return module.minimise(objective, definition.problem, solver, definition.seed, start)


def prepare(name):
    """Imports what the library's runs need (best done before timing a run);
    a library that cannot be imported is left for its run to report."""
    try:
        plugin(name)
    except ImportError:
        pass


def version(name):
    return plugin(name).version()
