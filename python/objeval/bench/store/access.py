"""The ways into a store: read as it stands (also on a read-only medium,
or while its writer writes), written (its lock, taken by one writer at a
time, and what refuses writing), and one meta value written beside a
campaign's writer."""

import fcntl
import os
import pathlib
import sqlite3
import time

from ..base.errors import StoreError
from .schema import tables

# What SQLite raises where a store cannot be read or written, by the name
# the other wings catch it by (they never import sqlite3).
DatabaseError = sqlite3.Error


# ------------------------------------------------------------------ reading

def may_write(path):
    """Whether this process may write the store at path: the file itself,
    and its folder, where SQLite keeps the write-ahead log and its index
    (-wal, -shm) beside it and the writer its lock."""
    real = os.path.realpath(path)
    return os.access(real, os.W_OK) and os.access(os.path.dirname(real), os.W_OK | os.X_OK)


def _pending_log(real):
    """Whether the store's write-ahead log holds anything: committed runs
    not yet copied into the store's file, which only a reader that follows
    the log sees."""
    try:
        return os.path.getsize(real + "-wal") > 0
    except OSError:
        return False


def _file_state(real):
    info = os.stat(real)
    return info.st_ino, info.st_size, info.st_mtime_ns


class ReadAccess:
    """How a reader opens the store at path, whoever it is and whatever it
    may write (see read_access); `uri` is the SQLite URI to open, and
    check() raises StoreError after a read that cannot be trusted."""

    def __init__(self, path, uri, state=None):
        self.path, self.uri, self._state = path, uri, state

    def check(self):
        """A store read as unchanging (immutable) must not have changed
        while it was read: a writer that started meanwhile may have copied
        runs into the file under the reader."""
        if self._state is None:
            return
        try:
            now = _file_state(os.path.realpath(self.path))
        except OSError:
            now = None
        if now != self._state:
            raise StoreError("%s changed while it was read (a writer started); read it again" % self.path)


def read_access(path):
    """How to read the store at path, also without the right to write it or
    its folder (an archive, a colleague's store, a read-only mount):

    - who may write it opens it for reading and writing, though it only
      reads: the last connection to close then folds the write-ahead log
      into the file and removes it, which a read-only one cannot;
    - who may not, and finds a log with runs in it (a writer at work, or
      one that was killed), opens it read-only through the log's existing
      index, which SQLite reads without writing to it;
    - who may not, and finds no log, reads the file as unchanging
      (immutable): SQLite then makes no -wal or -shm file, which a reader
      could not create in a folder it may not write, and which would
      otherwise be left behind, owned by the reader, in the way of the
      store's own writer. Nothing is missed, since every stored run is in
      the file; a writer that starts meanwhile and copies runs into the
      file is found by ReadAccess.check after the read.

    (SQLite's documentation of write-ahead logging, on read-only databases:
    a read-only connection opens a database in that mode only where the -wal
    and -shm files exist or can be made, or where it is opened immutable,
    and an immutable one neither locks nor sees the log.)"""
    real = os.path.realpath(path)
    uri = pathlib.Path(real).as_uri()
    if may_write(path):
        return ReadAccess(path, uri + "?mode=rw")
    if _pending_log(real):
        return ReadAccess(path, uri + "?mode=ro")
    return ReadAccess(path, uri + "?immutable=1", _file_state(real))


def _unreadable(path, error):
    """The reason a store could not be read, for people."""
    if not may_write(path) and _pending_log(os.path.realpath(path)):
        return StoreError("%s cannot be read here: its write-ahead log (%s-wal) holds runs not yet in the file, "
                          "and this user may not create or use the log's index (%s-shm) beside it; someone who "
                          "may write the folder can fold the log in by running objeval-bench status on it once "
                          "(%s)" % (path, path, path, error))
    return StoreError("%s is not a workbench store (%s)" % (path, error))


def open_readonly(path):
    """The store at path for reading, while a writer may be at work, also
    without the right to write it (see read_access): (connection, access);
    call access.check() once the reading is done. The schema version is
    not yet checked: see results.open_store."""
    if not os.path.isfile(path):
        raise StoreError("no store at %s" % path)
    access = read_access(path)
    try:
        return _connect_for_reading(path, access), access
    except sqlite3.DatabaseError as error:
        if not disk_full(path):
            raise _unreadable(path, error) from None
    # A full disk: SQLite could not make the log's index (-shm) beside the
    # store. With no runs in the log the file holds them all, and is read
    # without writing anything.
    real = os.path.realpath(path)
    if _pending_log(real):
        raise StoreError("%s cannot be read: %s, and SQLite needs room beside the store for its write-ahead log's "
                         "index while the log holds runs; free some space" % (path, _full_disk_text(path))) from None
    access = ReadAccess(path, pathlib.Path(real).as_uri() + "?immutable=1", _file_state(real))
    try:
        return _connect_for_reading(path, access), access
    except sqlite3.DatabaseError as error:
        raise _unreadable(path, error) from None


def _connect_for_reading(path, access):
    """A connection to the store as access says; sqlite3.DatabaseError where
    SQLite cannot read it, StoreError where it is no workbench store."""
    db = sqlite3.connect(access.uri, uri=True)
    try:
        if "meta" not in tables(db):
            raise StoreError("%s is not a workbench store" % path)
    except BaseException:
        db.close()
        raise
    return db


# Less room than this on the store's file system, after SQLite failed to
# write there, is taken for a full disk.
FULL_DISK_BYTES = 1 << 20


def disk_full(path):
    """Whether the file system that holds path (a file, or one to be made)
    has no room left, for blocks or for files."""
    try:
        found = os.statvfs(os.path.dirname(os.path.realpath(path)))
    except OSError:
        return False
    return found.f_bavail * found.f_frsize < FULL_DISK_BYTES or (found.f_files > 0 and found.f_favail == 0)


def _full_disk_text(path):
    return "the disk that holds it (%s) is full" % os.path.dirname(os.path.realpath(path))


def write_meta(path, name, value):
    """Sets one entry of the store's meta table, beside a writer that may be
    at work (its transactions are short: wait for one to end). StoreError
    where this user may not write the store."""
    if not may_write(path):
        raise StoreError("this user may not write %s or its folder" % path)
    db = sqlite3.connect(path, timeout=60, isolation_level=None)
    try:
        db.execute("INSERT OR REPLACE INTO meta VALUES (?, ?)", (name, value))
    finally:
        db.close()


# ------------------------------------------------------------------- locks
#
# One writer per store: an exclusive flock on DB.lock, a file beside the
# store's real file (links resolved, so that every name of the store that
# is a symbolic link leads to one lock; a hard link, a second name of the
# same file, is not followed). The lock is never taken on the store's file
# itself: the kernel drops every POSIX lock a process holds on a file when
# that process closes any descriptor of it, and SQLite's locks are such
# locks. The writer removes DB.lock when it ends well; one left by a writer
# that was killed locks nothing and is taken over by the next.

# How long a writer waits for the lock before it refuses: a reader asking
# whether a writer is at work holds the lock shared for a moment.
LOCK_PATIENCE = 1.0


def lock_path(path):
    return os.path.realpath(path) + ".lock"


def is_locked(path):
    """Whether a writer holds the store (the lock goes with its process,
    however that process ends)."""
    try:
        descriptor = os.open(lock_path(path), os.O_RDONLY)
    except OSError:
        return False
    try:
        fcntl.flock(descriptor, fcntl.LOCK_SH | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(descriptor)


def _names_the_same_file(descriptor, name):
    try:
        here, there = os.fstat(descriptor), os.stat(name)
    except OSError:
        return False
    return (here.st_dev, here.st_ino) == (there.st_dev, there.st_ino)


def take_lock(path):
    """The store's writer lock, held until release_lock (or until its
    descriptor is closed, or the process ends); StoreError when another
    process holds it."""
    name = lock_path(path)
    deadline = time.monotonic() + LOCK_PATIENCE
    while True:
        try:
            descriptor = os.open(name, os.O_RDWR | os.O_CREAT, 0o644)
        except OSError as error:
            raise StoreError("cannot create %s: %s" % (name, error.strerror)) from None
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(descriptor)
            if time.monotonic() > deadline:
                raise StoreError("another objeval-bench is writing %s; a store has one writer" % path) from None
            time.sleep(0.05)
            continue
        # The writer before may have removed the file between our open and
        # our lock: then the lock is on a file no one else will find.
        if _names_the_same_file(descriptor, name):
            return descriptor
        os.close(descriptor)


def release_lock(path, descriptor):
    """Removes the store's lock file, while it still holds the lock (so
    that no other writer holds it), then lets the lock go."""
    try:
        name = lock_path(path)
        if _names_the_same_file(descriptor, name):
            os.remove(name)
    except OSError:
        pass  # left behind, it locks nothing
    finally:
        os.close(descriptor)


def writing_refused(path):
    """Why this process may not write the store at path, for people, or
    None. Asked before the store is opened: the store's own file is opened
    here, never beside an open connection to it (see the locks above)."""
    real = os.path.realpath(path)
    folder = os.path.dirname(real)
    if os.path.exists(real):
        try:
            os.close(os.open(real, os.O_RDWR))
        except OSError as error:
            return "cannot write the store %s: %s" % (path, error.strerror)
    if not os.path.isdir(folder):
        return "cannot write the store %s: there is no folder %s" % (path, folder)
    if not os.access(folder, os.W_OK | os.X_OK):
        why = "it is on a read-only file system" if _read_only_mount(folder) else "this user may not write it"
        return "cannot write the store %s: the writer keeps its lock and SQLite its write-ahead log in the " \
               "store's folder %s, and %s" % (path, folder, why)
    return None


def _read_only_mount(folder):
    try:
        return bool(os.statvfs(folder).f_flag & os.ST_RDONLY)
    except OSError:
        return False


def open_for_writing(path):
    """A connection to the store at path (made where there is none), in
    autocommit mode with the settings the writer needs; StoreError for a
    file that is no store."""
    try:
        db = sqlite3.connect(path, isolation_level=None)
        found = tables(db)
    except sqlite3.DatabaseError as error:
        if disk_full(path):
            raise StoreError("cannot write the store %s: %s" % (path, _full_disk_text(path))) from None
        raise StoreError("%s is not a workbench store (%s)" % (path, error)) from None
    if found and "meta" not in found:
        db.close()
        raise StoreError("%s is an SQLite file, but not a workbench store" % path)
    db.execute("PRAGMA journal_mode = WAL")
    # A commit survives the process being killed once it returns; only a
    # crash of the machine itself could lose the last runs, never corrupt.
    db.execute("PRAGMA synchronous = NORMAL")
    db.execute("PRAGMA foreign_keys = ON")
    return db
