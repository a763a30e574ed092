"""Where the suite's files are: the shared library this package opened, the
models' programs, their logging stand-ins and the batch evaluator.

Tools built on the package (the workbench among them) find the programs
here rather than guessing paths of their own. Each way of installing puts
them in one place::

    pip install (a wheel)   the package's own folder: objeval/bin/<model>,
                            objeval/bin/logged/<model>, objeval/bin/objeval
    cmake --install         PREFIX/bin/<model>, PREFIX/libexec/objeval/logged
    a checkout's build      build/bin/<model>, build/bin/logged
"""

import os

from . import _library
from ._library import installed_lib_dir

_HERE = os.path.dirname(os.path.abspath(__file__))
# What a wheel carries beside the package's modules (see setup.py).
_PACKAGE_BIN = os.path.join(_HERE, "bin")
BATCH_TOOL = "objeval"


def library_path():
    """The path of the shared library the package opened; None where the
    system's loader found it by name alone."""
    path = _library.loaded_path or ""
    return os.path.realpath(path) if os.sep in path else None


def _library_bin():
    """The bin folder beside the lib folder of the library opened (PREFIX/bin
    when installed by the build, build/bin in a checkout); None for the copy
    a wheel carries, which has the package's own folder instead."""
    path = library_path()
    if path is None or os.path.dirname(path) == os.path.realpath(_HERE):
        return None
    return os.path.normpath(os.path.join(os.path.dirname(path), "..", "bin"))


def program_dirs():
    """Where the models' programs are looked for, in order: the package's
    own folder when a wheel put them there, then the bin folder beside the
    lib folder of the library the package opened (PREFIX/bin when installed
    by the build, build/bin in a checkout)."""
    folders = []
    if os.path.isdir(_PACKAGE_BIN):
        folders.append(_PACKAGE_BIN)
    library_bin = _library_bin()
    if library_bin:
        folders.append(library_bin)
    return folders


def logged_program_dirs():
    """Where the logging stand-ins are looked for: OBJEVAL_LOGGED_BIN alone
    when it is set; otherwise, first match wins, OBJEVAL_BIN/logged (beside
    the programs named by OBJEVAL_BIN), the package's own bin/logged (a
    wheel's), PREFIX/libexec/objeval/logged for a package installed by the
    build, bin/logged beside the lib folder of the library opened, and
    build/bin/logged beside a checkout's python/ folder."""
    if os.environ.get("OBJEVAL_LOGGED_BIN"):
        return [os.environ["OBJEVAL_LOGGED_BIN"]]
    folders = []
    if os.environ.get("OBJEVAL_BIN"):
        folders.append(os.path.join(os.environ["OBJEVAL_BIN"], "logged"))
    if os.path.isdir(_PACKAGE_BIN):
        folders.append(os.path.join(_PACKAGE_BIN, "logged"))
    lib_dir = installed_lib_dir()
    if lib_dir:
        folders.append(os.path.join(os.path.dirname(lib_dir), "libexec", "objeval", "logged"))
    library_bin = _library_bin()
    if library_bin:
        folders.append(os.path.join(library_bin, "logged"))
    checkout = os.path.normpath(os.path.join(_HERE, "..", "..", "build", "bin", "logged"))
    if checkout not in folders:
        folders.append(checkout)
    return folders


def _executable(folder, name):
    path = os.path.abspath(os.path.join(folder, name))
    return path if os.path.isfile(path) and os.access(path, os.X_OK) else None


def logged_program(model):
    """The absolute path of the model's logging stand-in; LookupError,
    naming the folders tried, when none is found."""
    for folder in logged_program_dirs():
        found = _executable(folder, model)
        if found:
            return found
    raise LookupError("no logging stand-in of %s (looked in %s; build the project, or name the folder with "
                      "OBJEVAL_LOGGED_BIN)" % (model, ", ".join(logged_program_dirs())))


def _first_holding(folders, models, what):
    for folder in folders:
        if all(_executable(folder, model) for model in models):
            return os.path.abspath(folder)
    raise LookupError("cannot find the %s (looked in %s)" % (what, ", ".join(folders) or "no folder"))


def _model_names():
    return sorted(_library.model_names())


def program_dir():
    """The first folder of program_dirs() that holds every model's program;
    LookupError, naming the folders tried, when none does."""
    return _first_holding(program_dirs(), _model_names(), "models' programs")


def logged_program_dir():
    """The first folder of logged_program_dirs() that holds every model's
    logging stand-in; LookupError when none does."""
    return _first_holding(logged_program_dirs(), _model_names(), "models' logging stand-ins")


def batch_tool():
    """The absolute path of the batch evaluator `objeval` that belongs with
    the programs; LookupError when there is none."""
    folders = program_dirs()
    for folder in folders:
        found = _executable(folder, BATCH_TOOL)
        if found:
            return found
    raise LookupError("cannot find the batch evaluator %s (looked in %s)" % (BATCH_TOOL, ", ".join(folders)
                                                                              or "no folder"))
