"""A run process for a Dask worker: runs definitions read from its standard
input (each as its JSON form), one after another, and answers each with its
result.

A Dask worker runs a task in a thread of a process whose own threads (its
event loop, its sampling profiler) take the interpreter's lock now and then:
a solver driven from Python runs slower there than alone. The worker's task
therefore hands the run to this process (see workers.run_in_child) and waits
on a pipe, which takes no lock. Messages both ways are an 8-byte length and
a pickle; this process's standard output is its standard error meanwhile, so
that nothing a solver prints can land among them.
"""

import os
import pickle
import signal
import struct
import sys

from . import numeric_platform
from .processes import Terminated, die_with_parent, end_on_terminate
from .runner import execute_run_safely

_LENGTH = struct.Struct("<Q")


def read_message(descriptor):
    """The next message's object; EOFError at the end of the input."""
    head = _read_exactly(descriptor, _LENGTH.size)
    return pickle.loads(_read_exactly(descriptor, _LENGTH.unpack(head)[0]))


def write_message(descriptor, value):
    data = pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL)
    view = memoryview(_LENGTH.pack(len(data)) + data)
    while view:
        view = view[os.write(descriptor, view):]


def _read_exactly(descriptor, size):
    parts, left = [], size
    while left:
        part = os.read(descriptor, left)
        if not part:
            raise EOFError()
        parts.append(part)
        left -= len(part)
    return b"".join(parts)


def main():
    die_with_parent(os.getppid(), signal.SIGTERM)
    end_on_terminate()
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    numeric_platform.describe()  # what this process runs on, read before any solver loads more
    answers = os.dup(1)
    os.dup2(2, 1)
    try:
        while True:
            try:
                text = read_message(0)
            except EOFError:
                return 0
            write_message(answers, execute_run_safely(text))
    except (Terminated, BrokenPipeError):
        return 0


if __name__ == "__main__":
    sys.exit(main())
