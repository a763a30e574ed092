"""objeval-bench: campaigns of optimisers on the suite's models.

    objeval-bench run CAMPAIGN.toml [--db FILE] [--jobs K] [--dask ADDRESS|local]
                                    [--shard I/K] [--force] [--retry-failed] [--quiet]
    objeval-bench status DB
    objeval-bench report DB [--out DIR] [--targets precision|start] [--reference baseline|DB|PUBLISHED ...]
    objeval-bench verify DB [--bin DIR] [--programs K] [--seed S]
    objeval-bench replay DB [--sample P] [--seed S] [--commands SOLVER,...] [--bin DIR] [--jobs K]
    objeval-bench merge OUT DB...
    objeval-bench slurm CAMPAIGN.toml --shards K [--out FILE] [--db FILE] [--command TEXT]
    objeval-bench record-best DB [--write FILE]
    objeval-bench upgrade DB [--jobs K]
    objeval-bench programs [--logged | --all]
    objeval-bench publish DB [--out FILE]
    objeval-bench reproduce CAMPAIGN.toml [--published FILE] [--sample P] [--seed S]
                            [--commands SOLVER,...] [--jobs K]
    objeval-bench export DB --format csv|ioh --out PATH
    objeval-bench compare A B [--solver NAME ...] [--targets precision|start]

Exit status: 0 when the command did its work (failed runs are results, and
are stored and counted as such), 1 when a store or cluster could not be used
or when verify, replay, reproduce or merge found a mismatch, a divergence, a
run that differs or a conflict (compare: a solver significantly worse), 2 for a bad command line or campaign file
(nothing is written then), 130 when interrupted (the runs stored so far are
kept), 141 when standard output or error was a pipe that its reader closed
(as a shell reports a command ended by SIGPIPE; `objeval-bench status DB |
head`).
"""

import argparse
import os
import signal
import sys

from . import commands
from .base.errors import INTERRUPTED, PIPE_CLOSED, PROGRAM, BenchError, report


def _named_command(argv):
    """The command the arguments name, where they name one before asking
    for help: only its module needs importing."""
    for word in argv:
        if word in ("-h", "--help"):
            return None
        if not word.startswith("-"):
            return word if word in commands.NAMES else None
    return None


def parser(argv=()):
    """The command line's parser: every command's arguments, or only the
    named command's (the others are named, for the list, without them)."""
    top = argparse.ArgumentParser(
        prog=PROGRAM, description="Run campaigns of derivative-free optimisers on the suite's models, "
        "storing every evaluation; safe to kill and resume.")
    subparsers = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    named = _named_command(argv)
    for name in commands.NAMES:
        if named is None or name == named:
            module = commands.load(name)
            module.add_parser(subparsers)
            subparsers.choices[name].set_defaults(main=module.main)
        else:
            subparsers.add_parser(name)
    return top


def main(argv=None):
    _open_standard_streams()
    try:
        try:
            status = _command(argv)
        except SystemExit as done:  # argparse, after --help or a bad command line
            status = done.code
        # Output waiting in a buffer is written here, where a closed pipe
        # can still be met, not at the interpreter's exit.
        sys.stdout.flush()
        sys.stderr.flush()
    except BrokenPipeError:
        _discard_output()
        return PIPE_CLOSED
    return status


def _command(argv):
    argv = sys.argv[1:] if argv is None else list(argv)
    args = parser(argv).parse_args(argv)
    # SIGTERM ends a command as Ctrl-C does, on the way out of what it
    # holds: a campaign's runs in flight are ended in order and the stored
    # ones kept, a file half written is removed. (Where the caller has it
    # ignored, it stays so.)
    if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
        signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        return args.main(args)
    except BenchError as error:
        report(error)
        return error.status
    except KeyboardInterrupt:
        report(BenchError("interrupted"))
        return INTERRUPTED


def _open_standard_streams():
    """Standard input, output and error left closed by the caller are
    opened on /dev/null: otherwise the next file opened (the store, a log)
    would take the descriptor, and whatever is written to standard output,
    by this process or a program it starts, would land in that file."""
    for descriptor in (0, 1, 2):
        try:
            os.fstat(descriptor)
        except OSError:
            opened = os.open(os.devnull, os.O_RDWR)
            if opened != descriptor:  # the lowest free descriptor is this one, unless it is open now
                os.dup2(opened, descriptor)
                os.close(opened)
    # Python made no stream for a descriptor that was closed when it started.
    if sys.stdin is None:
        sys.stdin = open(0, closefd=False)
    if sys.stdout is None:
        sys.stdout = open(1, "w", closefd=False)
    if sys.stderr is None:
        sys.stderr = open(2, "w", closefd=False, errors="backslashreplace")


def _discard_output():
    """After a closed pipe (`objeval-bench status DB | head`): the reader
    wants no more, so the rest, and what Python would flush at its exit,
    goes nowhere, without a message or a traceback."""
    null = os.open(os.devnull, os.O_WRONLY)
    for stream in (sys.stdout, sys.stderr):
        try:
            os.dup2(null, stream.fileno())
        except (OSError, ValueError):
            pass
    os.close(null)
