"""Processes the workbench starts end with the process that started them."""

import ctypes
import fcntl
import os
import shutil
import signal
import stat
import threading
import time

_PR_SET_PDEATHSIG = 1


def _prctl():
    try:
        return ctypes.CDLL(None, use_errno=True).prctl
    except (OSError, AttributeError):
        return None


def die_with_parent(parent, how=signal.SIGKILL):
    """Asks the kernel to send this process the signal `how` when its parent
    (whose process id is parent) ends, however it ends (kill -9 included);
    ends at once if the parent is already gone."""
    prctl = _prctl()
    if prctl is not None:
        prctl(_PR_SET_PDEATHSIG, how)
    if os.getppid() != parent:  # the parent was gone before the request
        os._exit(1)


class Terminated(BaseException):
    """SIGTERM, raised where the process is, so that what it holds is let go
    in order on the way out (a BaseException: no run's `except Exception`
    takes it for the run's own failure)."""


def _raise_terminated(signum, frame):
    raise Terminated()


def end_on_terminate():
    """SIGTERM ends this process through Terminated, unwinding what it does."""
    signal.signal(signal.SIGTERM, _raise_terminated)


def die_with_parent_preexec():
    """A preexec_fn that makes a child program die with this process, or
    None where that cannot be done safely: in a threaded process (a Dask
    worker) nothing may run between fork and exec, and the child then runs
    on to its end or timeout instead."""
    if threading.active_count() > 1:
        return None
    prctl = _prctl()
    if prctl is None:
        return None
    parent = os.getpid()

    def preexec():
        prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)
        if os.getppid() != parent:
            os._exit(1)
    return preexec


# ------------------------------------------------- a command's whole family

# Every process a command solver's run starts carries this variable, naming
# the run's folder, in its environment (children inherit it): that is how
# the run's processes are found when the run ends, even those that left
# the command's process group (setsid) or were handed to init.
RUN_FOLDER_VARIABLE = "OBJEVAL_RUN_FOLDER"
RUN_FOLDER_PREFIX = "objeval-run-"
OWNER_LOCK = "owner.lock"


def carries_mark(pid, folder):
    """Whether the process pid is of this user and its environment names
    the run folder (False where it is gone, or not ours to read)."""
    marker = ("%s=%s" % (RUN_FOLDER_VARIABLE, folder)).encode() + b"\0"
    try:
        with open("/proc/%d/environ" % pid, "rb") as environ:
            return marker in b"\0" + environ.read() + b"\0"
    except OSError:
        return False


def _tagged(folder):
    """The processes of this user whose environment names the run folder."""
    return [int(entry) for entry in os.listdir("/proc")
            if entry.isdigit() and int(entry) != os.getpid() and carries_mark(int(entry), folder)]


def end_run_processes(folder, rounds=20):
    """Kills every process that carries the run folder's mark, again until
    none is left (a dying parent may hand a child on): helpers in the
    background, in a session of their own, or handed to init."""
    for _ in range(rounds):
        found = _tagged(folder)
        if not found:
            return
        for pid in found:
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        time.sleep(0.01)


def claim_run_folder(folder):
    """Marks the run folder as this process's for as long as the returned
    descriptor is open (a lock that ends with the process, however it ends)."""
    descriptor = os.open(os.path.join(folder, OWNER_LOCK), os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    fcntl.flock(descriptor, fcntl.LOCK_EX)
    return descriptor


def sweep_run_folders(parent):
    """Removes the run folders in parent left by processes that died without
    removing them (kill -9, a lost machine's worker restarted), with every
    process of those runs still alive. A folder whose owner lives is left."""
    try:
        entries = os.listdir(parent)
    except OSError:
        return
    for entry in entries:
        folder = os.path.join(parent, entry)
        if not entry.startswith(RUN_FOLDER_PREFIX) or not os.path.isdir(folder) or os.path.islink(folder):
            continue
        try:
            if os.stat(folder).st_uid != os.getuid():
                continue
            descriptor = os.open(os.path.join(folder, OWNER_LOCK), os.O_RDWR | os.O_CLOEXEC)
        except OSError:
            continue  # not claimed yet, or not a folder of ours
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(descriptor)
            continue  # its run goes on
        end_run_processes(folder)
        remove_run_folder(folder)
        os.close(descriptor)


# A run folder whose path is too long for a socket keeps its channel in a
# short folder in /tmp, linked from here under this name.
CHANNEL_FOLDER_LINK = "channel-folder"
CHANNEL_FOLDER_PREFIX = RUN_FOLDER_PREFIX + "channel-"


def _made_channel_folder(path):
    """Whether path is a folder as the workbench makes a channel's: this
    user's, in /tmp itself, named so, a folder and not a link."""
    try:
        found = os.lstat(path)
    except OSError:
        return False
    return (os.path.dirname(path) == "/tmp" and os.path.basename(path).startswith(CHANNEL_FOLDER_PREFIX)
            and stat.S_ISDIR(found.st_mode) and found.st_uid == os.getuid())


def remove_run_folder(folder, channel_link=True):
    """Removes a run's folder, and, with channel_link, the short folder of
    its channel that its link names (the sweep after a killed run, which
    knows no other way to it): only a folder such as the workbench makes,
    whatever the run's command made the link say."""
    link = os.path.join(folder, CHANNEL_FOLDER_LINK)
    if channel_link and os.path.islink(link):
        target = os.path.normpath(os.path.join(folder, os.readlink(link)))
        if _made_channel_folder(target):
            shutil.rmtree(target, ignore_errors=True)
    shutil.rmtree(folder, ignore_errors=True)
