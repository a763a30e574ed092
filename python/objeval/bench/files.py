"""Files the workbench writes whole or not at all."""

import os
import tempfile
from contextlib import contextmanager


@contextmanager
def replacing(path, binary=False, permissions=0o644, newline=None):
    """A file to write, under a temporary name beside path, put in its place
    only when the block ends without an error (else removed): no reader ever
    meets half of it, and a failed write leaves an earlier file as it was.
    Text is UTF-8."""
    folder = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path)[:40] + ".", dir=folder)
    try:
        if binary:
            file = os.fdopen(handle, "wb")
        else:
            file = os.fdopen(handle, "w", encoding="utf-8", newline=newline)
        with file:
            yield file
        os.chmod(temporary, permissions)
        os.replace(temporary, path)
    except BaseException:
        if os.path.exists(temporary):
            os.remove(temporary)
        raise
