"""objeval-bench programs: where the models' programs and their stand-ins are."""

import sys

import objeval
from objeval import locations

from ..base.errors import BenchError
from ..checks.programs import find_programs


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "programs", help="print the folder of the models' programs",
        description="Print the folder that holds the models' programs, as verify finds it (beside the "
        "objeval-bench command, else where the objeval package finds them: its own folder after a pip "
        "install, PREFIX/bin after cmake --install, build/bin in a checkout), for example to put them on "
        "PATH: export PATH=\"$(objeval-bench programs):$PATH\". Exit status 1 when they cannot be found.")
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--logged", action="store_true",
                       help="print the folder of the logging stand-ins instead (what command solvers run, and "
                       "what Dask workers and Slurm nodes need as well)")
    which.add_argument("--all", action="store_true",
                       help="print every location, one per line: the programs, the stand-ins, the batch "
                       "evaluator and the shared library")


def _found(lookup):
    try:
        return lookup()
    except LookupError as error:
        raise BenchError(str(error)) from None


def main(args):
    models = sorted(objeval.models())
    if args.logged:
        sys.stdout.write(_found(locations.logged_program_dir) + "\n")
        return 0
    programs = find_programs(None, models)
    if not args.all:
        sys.stdout.write(programs + "\n")
        return 0
    rows = [("programs", programs), ("logged", _found(locations.logged_program_dir)),
            ("objeval", _found(locations.batch_tool)), ("library", locations.library_path() or "libobjeval.so.0")]
    for name, path in rows:
        sys.stdout.write("%-9s %s\n" % (name, path))
    return 0
