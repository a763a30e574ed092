"""A solver of one's own, in Python (library = "python"), without touching
this package:

    [[solver]]
    name = "es"
    library = "python"
    file = "one_plus_one.py"      # beside the campaign file; or
    # module = "mypackage.es"     # an importable module; or
    # entry_point = "es"          # declared by an installed package under objeval.solvers
    function = "minimise"         # the default
    options = { sigma = 0.2 }     # handed to the function as they are

The function is called as function(objective, problem, options, seed,
start), as a library's minimise is (objective.py's Objective; the problem
as resolved; the options; the run's seed; the start point, already
evaluated), and returns its reason for stopping (or None).

The run's settings record where the function came from and the SHA-256 of
the file that holds it, which is part of the run's key. Every run reads
that file, requires that hash before it runs any of it, and runs the text
it hashed; a file changed since the campaign was resolved fails the run
and says so. Finding the file runs nothing: a module is looked up on the
import path without importing its packages, an entry point in the
installed packages' metadata.
"""

import hashlib
import importlib.machinery
import importlib.metadata
import importlib.util
import os
import sys

from .options import SolverError, check_options

ENTRY_POINTS = "objeval.solvers"
PLACES = ("file", "module", "entry_point")
DEFAULT_FUNCTION = "minimise"


class SourceChanged(Exception):
    """The solver's file is not the one its runs were defined with."""


def resolve(table, folder="."):
    for key in ("algorithm", "method"):
        if key in table:
            raise SolverError(key, "a Python solver is its function; it takes no %s" % key)
    given = [key for key in PLACES if key in table]
    if len(given) != 1:
        raise SolverError(given[1] if len(given) > 1 else None,
                          "needs one of file = \"PATH.py\", module = \"NAME\" or entry_point = \"NAME\"")
    place = given[0]
    value = table[place]
    if not isinstance(value, str) or not value:
        raise SolverError(place, "must be a text")
    function = table.get("function", DEFAULT_FUNCTION)
    if not isinstance(function, str) or not function.isidentifier():
        raise SolverError("function", "must be the name of a function in the module")
    options = check_options(table, _AnyName())
    settings = {"library": "python", place: value, "function": function, "options": options}
    if place == "entry_point":
        if "function" in table:
            raise SolverError("function", "an entry point names its own function")
        point = _entry_point(value)
        module, _, settings["function"] = point.value.partition(":")
        settings["module"] = module.strip()
        settings["package"] = "%s %s" % (point.dist.name, point.dist.version) if point.dist else "unknown"
    # What the report and the store's columns show of it.
    settings["algorithm"] = "%s:%s" % (settings.get("file") or settings["module"], settings["function"])
    try:
        path = source_path(settings, folder)
        settings["source_sha256"] = hashlib.sha256(_read(path)).hexdigest()
    except (OSError, ImportError, ValueError) as error:
        raise SolverError(place, str(error)) from None
    return settings


class _AnyName(dict):
    """Options of any name, of any plain value: the function's own."""

    def __contains__(self, name):
        return True

    def __getitem__(self, name):
        return None


def version():
    return "Python %d.%d.%d" % sys.version_info[:3]


def _entry_point(name):
    found = [point for point in importlib.metadata.entry_points(group=ENTRY_POINTS) if point.name == name]
    if not found:
        raise SolverError("entry_point", "no installed package declares an entry point %r in the group %s"
                          % (name, ENTRY_POINTS))
    return found[0]


def source_path(settings, folder):
    """The file that holds the solver's function: a file beside the campaign
    (folder), or a module's file found on the import path (nothing is
    imported). OSError or ImportError where there is none."""
    if "file" in settings:
        path = os.path.join(folder, settings["file"])
        if not os.path.isfile(path):
            raise OSError("no file %s" % path)
        return os.path.abspath(path)
    spec = _find(settings["module"])
    if spec is None or not spec.origin or not spec.has_location or not spec.origin.endswith(".py"):
        raise ImportError("no Python source file for module %r on the import path" % settings["module"])
    return spec.origin


def _find(name):
    """Where the import system would load a module from (its ModuleSpec),
    found through the path finders alone: a package's __init__ does not run."""
    locations = None
    spec = None
    for part in name.split("."):
        spec = importlib.machinery.PathFinder.find_spec(part, locations)
        if spec is None:
            return None
        locations = spec.submodule_search_locations
    return spec


def _read(path):
    with open(path, "rb") as file:
        return file.read()


def where(settings):
    """Where a solver's function comes from, for people."""
    if "file" in settings:
        place = "file %s" % settings["file"]
    elif "entry_point" in settings:
        place = "entry point %s of %s (module %s)" % (settings["entry_point"], settings.get("package"),
                                                    settings.get("module"))
    else:
        place = "module %s" % settings.get("module")
    return "%s, function %s" % (place, settings.get("function"))


def load(settings, path):
    """The solver's function from the file at path, once its text is the
    one the settings hash; SourceChanged otherwise (nothing of it run)."""
    source = _read(path)
    found = hashlib.sha256(source).hexdigest()
    if found != settings.get("source_sha256"):
        raise SourceChanged("the source of this Python solver (%s) is not the one its runs were defined with: %s "
                            "has SHA-256 %s, the run's definition %s" % (where(settings), path, found,
                                                                          settings.get("source_sha256")))
    name = settings.get("module") or "objeval_solver_" + found[:16]
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    sys.modules[name] = module
    try:
        exec(compile(source, path, "exec"), module.__dict__)
    except BaseException:
        sys.modules.pop(name, None)
        raise
    function = getattr(module, settings["function"], None)
    if not callable(function):
        raise AttributeError("%s has no function %s" % (path, settings["function"]))
    return function


def minimise(objective, problem, solver, seed, start, source=None):
    """One run of the function; source is the file found when the run was
    defined (the module's own file is looked up again where not given)."""
    function = load(solver, source or source_path(solver, "."))
    reason = function(objective, problem, dict(solver["options"]), seed, start)
    return "returned" if reason is None else str(reason)
