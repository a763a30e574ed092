"""The workbench's one error type, and how the command reports it.

A command that cannot do its work raises BenchError (or one of its kinds);
the command line turns it into one message on standard error, in one form,
and its exit status. Results that are not errors (a failed run, a mismatch
verify found) are the commands' own output, never an exception.
"""

import sys

PROGRAM = "objeval-bench"

# Exit statuses, the same for every command.
FAILED = 1        # a store, a cluster or a file could not be used
USAGE = 2         # a bad command line or campaign file: nothing was written
OTHER_PLATFORM = 3  # replay, reproduce: no run differs on its own platform, some ran here on another
INTERRUPTED = 130
PIPE_CLOSED = 141  # standard output or error was a pipe whose reader went away


class BenchError(Exception):
    """Why a command cannot go on: the message, the exit status and any
    further lines (each printed indented below the message)."""

    status = FAILED

    def __init__(self, message, lines=(), status=None):
        super().__init__(message)
        self.message = message
        self.lines = list(lines)
        if status is not None:
            self.status = status


class StoreError(BenchError):
    """A store that cannot be used for this command, with the reason."""


class CampaignError(BenchError):
    """A campaign file that cannot be run; `problems` lists every fault
    found, each with its file, line and key."""

    status = USAGE

    def __init__(self, problems, consequence="nothing was written"):
        self.problems = list(problems)
        super().__init__("the campaign cannot run; %s:" % consequence, lines=self.problems)

    def __str__(self):
        return "\n".join(self.problems)


def report(error, stream=None):
    """Writes the error as the command shows every error."""
    stream = stream or sys.stderr
    stream.write("%s: %s\n" % (PROGRAM, error.message))
    for line in error.lines:
        stream.write("  %s\n" % line)


def note(text, stream=None):
    """A remark that does not stop the command."""
    (stream or sys.stderr).write("%s: note: %s\n" % (PROGRAM, text))
