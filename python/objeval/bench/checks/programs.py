"""The models' programs, as verify runs them: where they are, and what one
writes for a point."""

import os
import subprocess
import sys

from objeval import locations

from ..base.errors import BenchError
from ..base.floats import point_text

PROGRAM_TIMEOUT = 60  # seconds; a program answers in about a millisecond


class ProgramsNotFound(BenchError):
    pass


def _command_folder():
    """The folder of the command being run, when it is an installed command
    (not `python -m`)."""
    argv0 = sys.argv[0] if sys.argv else ""
    if not argv0 or argv0.endswith(".py") or argv0 == "-c":
        return None
    return os.path.dirname(os.path.realpath(argv0))


def program_folders():
    """Where the programs are looked for when no folder is named, in order:
    beside the objeval-bench command, then where the package finds them."""
    return [folder for folder in [_command_folder()] + locations.program_dirs() if folder]


def _missing(folder, models):
    return [model for model in sorted(models) if not os.access(os.path.join(folder, model), os.X_OK)]


def find_programs(bin_option, models):
    """The folder holding every named model's program."""
    if bin_option:
        missing = _missing(bin_option, models)
        if missing:
            raise ProgramsNotFound("%s holds no program %s (give the folder of the models' programs)"
                                   % (bin_option, ", ".join(missing)))
        return os.path.abspath(bin_option)
    tried = program_folders()
    for folder in tried:
        if not _missing(folder, models):
            return folder
    raise ProgramsNotFound("cannot find the models' programs (looked in %s); name their folder with --bin DIR, "
                           "or give --programs 0" % (", ".join(tried) or "no folder"))


def program_text(program, folder, point):
    """What the program writes for the point: (value text or None, its messages)."""
    output = os.path.join(folder, "output.txt")
    if os.path.exists(output):
        os.remove(output)  # a failed run leaves an earlier value file in place
    with open(os.path.join(folder, "input.txt"), "w") as file:
        file.write(point_text(point) + "\n")
    done = subprocess.run([program], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=PROGRAM_TIMEOUT)
    messages = (done.stdout + done.stderr).decode(errors="replace").strip()
    if done.returncode != 0:
        messages = ("exit status %d; " % done.returncode) + messages
    try:
        with open(output, errors="replace") as file:
            return file.read(), messages
    except OSError:
        return None, messages
