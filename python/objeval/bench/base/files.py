"""Files the workbench writes whole or not at all, with the modes a user's
umask and earlier files ask for, and never over what the command reads."""

import os
import tempfile
from contextlib import contextmanager

from .errors import USAGE, BenchError

# What SQLite keeps beside a store, part of it while it is open.
STORE_COMPANIONS = ("-wal", "-shm", "-journal", ".lock")


def umask():
    """This process's umask, read without changing it where the kernel says
    it (setting it to learn it would race with another thread's files)."""
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def new_file_mode(permissions=0o666):
    """The mode a file made with open() would get: permissions less the umask."""
    return permissions & ~umask() & 0o7777


@contextmanager
def replacing(path, binary=False, permissions=None, newline=None):
    """A file to write, under a temporary name beside path, put in its place
    only when the block ends without an error (else removed): no reader ever
    meets half of it, and a failed write leaves an earlier file as it was.
    The file gets the mode of the file it replaces, or, for a new file, the
    mode open() gives (permissions, 0o666 by default, less the umask). Text
    is UTF-8."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path)[:40] + ".", dir=folder)
    try:
        if binary:
            file = os.fdopen(handle, "wb")
        else:
            file = os.fdopen(handle, "w", encoding="utf-8", newline=newline)
        with file:
            yield file
        try:
            mode = os.stat(path).st_mode & 0o7777
        except OSError:
            mode = new_file_mode(0o666 if permissions is None else permissions)
        os.chmod(temporary, mode)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise


def _same_file(one, other):
    try:
        return os.path.samefile(one, other)  # also a hard link, a second name of one file
    except OSError:
        return os.path.realpath(one) == os.path.realpath(other)


def refuse_reading_and_writing(out, inputs, option="--out"):
    """BenchError (a usage error: nothing is written) where the file to write
    is one the command reads, however it is spelled (./d/../s.db, a symbolic
    or a hard link), or a file SQLite keeps beside a store read."""
    for given in inputs:
        if given is None:
            continue
        companions = {base + companion for base in (given, os.path.realpath(given)) for companion in STORE_COMPANIONS}
        for name in [given] + sorted(companions):
            if _same_file(out, name):
                raise BenchError("%s %s names %s, which this command reads: name another file" % (
                    option, out, given if name == given else "a file of " + given), status=USAGE)
