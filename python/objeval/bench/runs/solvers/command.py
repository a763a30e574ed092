"""Solvers that are programs: `library = "command"`.

A campaign's solver may be any optimiser that drives the models' programs
through their files:

    [[solver]]
    name = "drive"
    library = "command"
    command = "objeval-drive {model} --bin {program_dir} --workdir {workdir} --max-evals {budget} --seed {seed}"
    timeout = 600          # seconds (default 3600)

Each run gets a fresh folder; the command starts in it, without a shell,
with the model's program replaced by its logging stand-in (frame/logged.h):
the same files, messages and value text as the program, but the value comes
from the workbench over the run's evaluation channel (channel.py), which
evaluates, counts and records every evaluation itself and refuses those past
the run's budget. What the store holds is what the workbench evaluated and
handed over, recorded as it records its own solvers' runs
(objective.Objective), whatever the command does to files in its folder.

The command is held to its timeout; whatever it starts (in its process group
or not) is ended with it; only the end of what it prints is kept; its folder
is removed, and folders left by runs whose worker was killed are swept at
the next run's start.

The command is split into words as a POSIX shell would (quotes and
backslashes), and placeholders are replaced within each word, so a value
never becomes more than that one word and nothing in it is interpreted.
The same values are in the command's environment as OBJEVAL_<NAME> (for a
shell script: use them quoted, "$OBJEVAL_PROGRAM").
"""

import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

import numpy as np

import objeval
from objeval.locations import logged_program

from ..objective import Objective, RunResult, error_text
from ..processes import (CHANNEL_FOLDER_LINK, CHANNEL_FOLDER_PREFIX, RUN_FOLDER_PREFIX, RUN_FOLDER_VARIABLE,
                         claim_run_folder, die_with_parent_preexec, end_run_processes, remove_run_folder,
                         sweep_run_folders)
from .channel import Channel
from .options import SolverError, check_options, check_timeout

DEFAULT_TIMEOUT = 3600.0
CHANNEL_NAME = "channel"
WORK_NAME = "work"
OUTPUT_TAIL = 2000  # characters of the command's output kept in a failure's message
READ_SIZE = 65536
# The channel's socket path must fit a socket address (108 bytes with its end).
SOCKET_PATH_LIMIT = 100

PLACEHOLDERS = {
    "program": "the path of the model's program (its logging stand-in)",
    "program_dir": "the folder that holds it",
    "model": "the model's name",
    "n": "the number of inputs N",
    "lower": "the box's lower limits, N numbers separated by commas",
    "upper": "the box's upper limits, likewise",
    "start": "the problem's start point, likewise",
    "budget": "the run's budget in evaluations",
    "seed": "the run's seed (0 to 2^32 - 1)",
    "workdir": "the run's fresh folder, where the command starts",
}

# ------------------------------------------------------------ the command

_FIELD = re.compile(r"\{\{|\}\}|\{([A-Za-z_]+)\}|[{}]")


def substitute(word, values):
    """The word with each {name} replaced by values[name]; {{ and }} stand
    for a brace. ValueError for an unknown name or a lone brace."""
    def one(match):
        text = match.group(0)
        if text in ("{{", "}}"):
            return text[0]
        name = match.group(1)
        if name is None:
            raise ValueError("a lone '%s' (write '%s%s' for a brace)" % (text, text, text))
        if name not in values:
            raise ValueError("unknown placeholder {%s}; the placeholders are %s"
                             % (name, ", ".join("{%s}" % p for p in PLACEHOLDERS)))
        return values[name]
    return _FIELD.sub(one, word)


def command_words(text):
    """The command split into words as a POSIX shell would, placeholders
    still in place; ValueError if it cannot be."""
    if not isinstance(text, str) or not text.strip():
        raise ValueError("needs command = \"PROGRAM ARGUMENTS...\"")
    try:
        words = shlex.split(text)
    except ValueError as error:
        raise ValueError("cannot split the command into words: %s" % error) from None
    if not words:
        raise ValueError("needs command = \"PROGRAM ARGUMENTS...\"")
    return words


def resolve(table):
    """A [[solver]] with library = "command", checked: the command splits into
    words, names only known placeholders, and starts with a program that
    exists here; the timeout is a number of seconds above 0."""
    for key in ("algorithm", "method"):
        if key in table:
            raise SolverError(key, "a command solver is its command; it takes no %s" % key)
    check_options(table, {})
    text = table.get("command")
    try:
        words = command_words(text)
        dummy = {name: "0" for name in PLACEHOLDERS}
        for word in words:
            substitute(word, dummy)
    except ValueError as error:
        raise SolverError("command" if "command" in table else None, str(error)) from None
    _check_program(words[0])
    timeout = check_timeout(table.get("timeout", DEFAULT_TIMEOUT))
    return {"library": "command", "algorithm": _label(words), "command": text, "timeout": timeout, "options": {}}


def _check_program(program):
    if "{" in program:
        return
    if os.sep in program and not os.path.isabs(program):
        raise SolverError("command", "the command starts in a fresh folder, where %r names nothing; "
                          "give the program's absolute path or a name on PATH" % program)
    if shutil.which(program) is None:
        raise SolverError("command", "no program %r here (not an executable file%s)"
                          % (program, "" if os.sep in program else " on PATH"))


def _label(words):
    """A short name for the command (the store's algorithm column): the
    names of its first words up to the first option or placeholder."""
    label = []
    for word in words[:3]:
        if word.startswith("-") or "{" in word:
            break
        label.append(os.path.basename(word) or word)
    return " ".join(label) or words[0]


def version():
    return "external program"


def _numbers(values):
    # repr of a float32 widened to double is that float32 exactly, in the
    # fewest digits that give the double back.
    return ",".join(repr(float(v)) for v in np.asarray(values, dtype=np.float32))


# ------------------------------------------------------------------ a run

def execute(definition):
    """Carries out one run of a command solver; the result is what
    runner.execute_run gives for the workbench's own solvers."""
    started = time.perf_counter()
    parent = tempfile.gettempdir()
    sweep_run_folders(parent)
    folder = owner = None
    try:
        try:
            folder = tempfile.mkdtemp(prefix=RUN_FOLDER_PREFIX, dir=parent)
            owner = claim_run_folder(folder)
            evaluations, failure = _run_command(definition, folder)
        except Exception as error:  # a fault of this run (a full disk, say) fails it, not the campaign
            evaluations, failure = None, "the run could not be carried out: %s" % error_text(error)
        result = RunResult.begun(definition.key, time.perf_counter() - started, solver_version=version(),
                                 library_version=objeval.version())
        if evaluations is not None:
            found = _record(result, evaluations, definition)  # the evaluations are kept whatever went wrong
            failure = failure or found
        if failure is not None:
            result.fail(failure)
        else:
            result.stop_reason = "budget" if result.evaluations == definition.budget_evaluations else "command finished"
        return result
    finally:
        if folder is not None:
            end_run_processes(folder)
            remove_run_folder(folder, channel_link=False)
        if owner is not None:
            os.close(owner)


def _record(result, evaluations, definition):
    """Records the channel's evaluations into the result as the workbench
    records its own; returns what is wrong with them, or None."""
    points, values = evaluations
    problem = definition.problem
    objective = Objective(problem["model"], problem["n"], problem["lower"], problem["upper"],
                          definition.budget_evaluations)
    if len(values):
        objective.evaluate_many(points)
    result.record(objective)
    if len(values) == 0:
        return "the command made no evaluation (did it run {program}?)"
    return None


def _placeholder_values(definition, program, work):
    problem = definition.problem
    return {"program": program, "program_dir": os.path.dirname(program), "model": problem["model"],
            "n": str(problem["n"]), "lower": _numbers(problem["lower"]), "upper": _numbers(problem["upper"]),
            "start": _numbers(definition.start_point), "budget": str(definition.budget_evaluations),
            "seed": str(definition.seed), "workdir": work}


def _channel_path(folder):
    """Where the channel listens, and the short folder made for it (or
    None): in the run's folder, or, where that path is too long for a
    socket, in a short private folder in /tmp linked from the run's folder
    (the socket's path must fit in a socket address). The link serves only
    the sweep after a killed worker; the run removes the folder it made by
    the name it holds, never by the link, which its command could change."""
    path = os.path.join(folder, CHANNEL_NAME)
    if len(path) <= SOCKET_PATH_LIMIT:
        return path, None
    short = tempfile.mkdtemp(prefix=CHANNEL_FOLDER_PREFIX, dir="/tmp")
    os.symlink(short, os.path.join(folder, CHANNEL_FOLDER_LINK))
    return os.path.join(short, CHANNEL_NAME), short


def _run_command(definition, folder):
    """Runs the command in folder/work, serving its stand-ins over the
    channel. Returns the evaluations recorded ((points, values), or None if
    it never ran) and what went wrong (None if nothing did)."""
    problem, solver = definition.problem, definition.solver
    try:
        program = logged_program(problem["model"])
    except LookupError as error:
        return None, str(error)
    work = os.path.join(folder, WORK_NAME)
    os.mkdir(work)
    values = _placeholder_values(definition, program, work)
    try:
        argv = [substitute(word, values) for word in command_words(solver["command"])]
    except ValueError as error:
        return None, "the command: %s" % error
    path, short = _channel_path(folder)
    try:
        channel = Channel(path, problem["model"], problem["n"], problem["lower"], problem["upper"],
                          definition.budget_evaluations, run_folder=folder)
    except BaseException:
        if short is not None:
            shutil.rmtree(short, ignore_errors=True)
        raise
    try:
        environment = dict(os.environ, OBJEVAL_CHANNEL=channel.path, **{RUN_FOLDER_VARIABLE: folder})
        environment.update(("OBJEVAL_" + name.upper(), value) for name, value in values.items())
        try:
            process = subprocess.Popen(argv, cwd=work, env=environment, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True,
                                       preexec_fn=die_with_parent_preexec())
        except OSError as error:
            return None, "cannot start the command %s: %s" % (argv[0], error.strerror or error)
        finished, tail = _serve_until_done(process, channel, solver["timeout"], folder)
        return channel.evaluations(), _outcome(process, finished, channel, solver["timeout"], tail)
    finally:
        channel.close()
        if short is not None:
            shutil.rmtree(short, ignore_errors=True)


def _serve_until_done(process, channel, timeout, folder):
    """Serves the channel and keeps the end of the command's output until
    the command ends or its timeout passes; then ends every process of the
    run. Returns whether the command ended by itself, and its output's end."""
    output, tail = process.stdout, _Tail()
    try:
        handle = os.pidfd_open(process.pid)
    except (AttributeError, OSError):
        handle = None
    deadline = time.monotonic() + timeout
    finished = False
    try:
        while True:
            now = time.monotonic()
            if now >= deadline:
                break
            if handle is None and process.poll() is not None:
                finished = True
                break
            wait = min(deadline - now, 0.05 if handle is None else deadline - now)
            nearest = channel.next_deadline()
            if nearest is not None:
                wait = max(0.0, min(wait, nearest - now))
            watched = channel.descriptors() + ([output.fileno()] if output else []) + \
                ([handle] if handle is not None else [])
            ready = set(select.select(watched, [], [], wait)[0])
            channel.serve(ready)
            if output and output.fileno() in ready and not tail.read(output):
                output = None  # what the command and its helpers print has ended
            if handle is not None and handle in ready:
                finished = True
                break
        # The answers the command had asked for before it ended are served.
        channel.serve(set(select.select(channel.descriptors(), [], [], 0)[0]))
    finally:
        if handle is not None:
            os.close(handle)
        _end_everything(process, folder)
        if output:
            tail.read_rest(output)
        process.stdout.close()
    return finished, tail.text()


def _end_everything(process, folder):
    """Ends the command's process group and every process of the run, then
    reaps the command. The command is not reaped before, so that its group's
    number cannot have been taken by another."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    end_run_processes(folder)
    process.wait()


class _Tail:
    """The end of what the command printed, held in bounded memory however
    much it prints."""

    def __init__(self):
        self.kept, self.size = b"", 0

    def read(self, stream):
        """Takes what is there now; False at the end of the output."""
        try:
            data = os.read(stream.fileno(), READ_SIZE)
        except BlockingIOError:
            return True
        self.size += len(data)
        self.kept = (self.kept + data)[-4 * OUTPUT_TAIL:]  # enough bytes for OUTPUT_TAIL characters
        return bool(data)

    def read_rest(self, stream):
        """What is left in the pipe once every writer is gone (bounded: none is)."""
        os.set_blocking(stream.fileno(), False)
        for _ in range(64):
            if not self.read(stream):
                return

    def text(self):
        text = self.kept.decode("utf-8", "replace").strip()
        cut = len(text) > OUTPUT_TAIL or self.size > len(self.kept)
        text = text[-OUTPUT_TAIL:]
        if not text:
            return ""
        return ": %s%s" % ("..." if cut else "", text)


def _outcome(process, finished, channel, timeout, tail):
    """What went wrong with the command, from how it ended; None if nothing."""
    if not finished:
        return "the command ran past its timeout of %g s and was stopped%s" % (timeout, tail)
    code = process.returncode
    if code != 0 and not channel.refused:
        how = "was ended by signal %d" % -code if code < 0 else "ended with status %d" % code
        return "the command %s%s" % (how, tail)
    # A command stopped by its budget may well end in an error of its own
    # making: its run is complete all the same, as with the workbench's own solvers.
    return None
