"""Where runs are carried out: local worker processes or a Dask cluster.

Both hand out run definitions (each as its JSON form) and give back results
as they arrive; the one process that called them writes the store. A run's
result depends on its definition alone, so the order in which runs start or
end changes nothing.
"""

import logging
import multiprocessing
import multiprocessing.connection
import os
import signal
import select
import subprocess
import sys
import threading
import time

from . import numeric_platform
from ..base.errors import BenchError
from .child import read_message, write_message
from .definition import RunDefinition
from .objective import LostRun, RunResult, count_in_flight, evaluations_in_flight
from .processes import Terminated, die_with_parent, end_on_terminate
from .runner import execute_run_safely


class WorkerError(BenchError):
    """Worker processes that cannot start: the campaign cannot run here."""


class DaskError(BenchError):
    """A Dask cluster that cannot be used."""


# ------------------------------------------------------------ local processes

_READY = "ready"
# How long a worker asked to end may take to end its run in order.
ENDING_SECONDS = 10


# How often a worker tells the parent how far its run in hand has come.
PROGRESS_SECONDS = 0.5


def _worker(connection, parent, evaluations):
    # Ended by the parent with SIGTERM (an interrupted campaign), or by the
    # kernel when the parent dies, however it dies: either way the run in
    # hand is ended in order (a command's processes and folder removed).
    die_with_parent(parent, signal.SIGTERM)
    end_on_terminate()
    signal.signal(signal.SIGINT, signal.SIG_IGN)  # the parent decides what an interrupt ends
    numeric_platform.describe()  # what this process runs on, read before any solver loads more
    threading.Thread(target=_tell_progress, args=(evaluations,), daemon=True).start()
    try:
        connection.send(_READY)
        while True:
            try:
                text = connection.recv()
            except EOFError:
                return
            if text is None:
                return
            result = execute_run_safely(text)
            count_in_flight(None)
            connection.send(result)
    except Terminated:
        return


def _tell_progress(evaluations):
    """The worker's progress thread: the evaluations of the run in hand,
    into the number the parent reads (a solver holding the interpreter
    between its calls makes it late, never wrong for long)."""
    while True:
        evaluations.value = evaluations_in_flight()
        time.sleep(PROGRESS_SECONDS)


class _Worker:
    def __init__(self, context):
        self.connection, child = context.Pipe()
        self.evaluations = context.RawValue("q", 0)  # of the run in hand, as the worker last said
        self.process = context.Process(target=_worker, args=(child, os.getpid(), self.evaluations), daemon=True)
        # A spawned worker starts from this process's environment: it runs
        # on the one numeric platform from its first instruction on.
        with numeric_platform.pinned_environ():
            self.process.start()
        child.close()
        self.task = None
        self.deadline = None  # when the run in hand passes its timeout
        self.started = False

    def ready_in(self, ready):
        return self.task is not None and (self.connection in ready or self.process.sentinel in ready)

    def past_deadline(self, now):
        return self.task is not None and self.deadline is not None and now >= self.deadline

    def answer(self):
        """What the worker sent (None where it died instead)."""
        try:
            if self.connection.poll():
                return self.connection.recv()
        except (EOFError, OSError):
            pass
        return None

    def stop(self):
        """Asks the worker to end: an idle one after its loop, a busy one at
        once, in order (SIGTERM)."""
        try:
            self.connection.send(None)
        except OSError:
            pass
        if self.task is not None and self.process.is_alive():
            self.process.terminate()

    def end(self):
        self.process.join(ENDING_SECONDS)
        if self.process.is_alive():
            self.process.kill()
            self.process.join()


def _ending(process):
    process.join(1)
    return _ending_text(process.exitcode)


def _ending_text(code):
    if code is not None and code < 0:
        try:
            return "was ended by %s" % signal.Signals(-code).name
        except ValueError:
            return "was ended by signal %d" % -code
    return "ended (exit status %s)" % code


# How a process is ended from outside (kill, the out-of-memory killer, a
# session closed): a run lost so is not at fault, and is run again. A run
# whose process crashed (SIGSEGV, SIGABRT, ...) or exited in its midst
# ended it by its own hand: that is the run's result, a failed run.
_FROM_OUTSIDE = (signal.SIGKILL, signal.SIGTERM, signal.SIGINT, signal.SIGHUP)


def _process_lost(key, process, code):
    """What a run whose process (a text: "its worker process") ended with
    code before it answered gave: a failed RunResult where the run ended it
    by its own hand, else a LostRun."""
    how = "%s %s" % (process, _ending_text(code))
    if code is not None and (code >= 0 or -code not in _FROM_OUTSIDE):
        return RunResult.begun(key, status="failed", stop_reason="error",
                               message="the run ended its own process: %s" % how)
    return LostRun(key, how)


def _past_timeout(key, timeout):
    return RunResult.begun(key, seconds=timeout, status="failed", stop_reason="error",
                           message="the run went past its timeout of %g s and its process was ended" % timeout)


def _timeout(definition):
    """The run's timeout in seconds (an in-process solver's, where given),
    or None; a command solver keeps its own."""
    solver = definition.solver
    return solver.get("timeout") if solver.get("library") != "command" else None


def run_locally(definitions, jobs, on_start, count=None, on_progress=None):
    """Runs each definition (a RunDefinition) in one of `jobs` worker
    processes; yields (definition, result) as results come, a result being
    a RunResult, or a LostRun where the worker died (that is not the run's
    result: the worker is replaced). definitions may be any iterable, taken
    one at a time; count says how many it holds where it has no len().
    on_progress, where given, is told now and then the evaluations the runs
    in flight have made so far."""
    # Spawned, not forked: a worker inherits neither the store's open file
    # nor its lock, so the lock ends with the writer.
    context = multiprocessing.get_context("spawn")
    count = len(definitions) if count is None else count
    queue = iter(definitions)
    workers = [_Worker(context) for _ in range(min(jobs, count))]
    try:
        while True:
            _hand_out(workers, queue, on_start)
            busy = [w for w in workers if w.task is not None]
            if not busy:
                return
            deadlines = [w.deadline for w in busy if w.deadline is not None]
            if on_progress is not None:
                deadlines.append(time.monotonic() + PROGRESS_SECONDS)
            ready = multiprocessing.connection.wait(
                [w.connection for w in busy] + [w.process.sentinel for w in busy],
                timeout=max(0.0, min(deadlines) - time.monotonic()) if deadlines else None)
            if on_progress is not None:
                on_progress(sum(w.evaluations.value for w in busy if w.task is not None))
            now = time.monotonic()
            for index, worker in enumerate(workers):
                if worker.ready_in(ready):
                    task = worker.task
                    result = _collect(workers, index, context)
                    if result is not None:
                        yield task, result
                elif worker.past_deadline(now):
                    task = worker.task
                    worker.process.kill()
                    worker.end()
                    workers[index] = _Worker(context)
                    yield task, _past_timeout(task.key, _timeout(task))
    finally:
        for worker in workers:
            worker.stop()
        for worker in workers:
            worker.end()


def _hand_out(workers, queue, on_start):
    for worker in workers:
        if worker.task is None:
            worker.task = next(queue, None)
            if worker.task is None:
                continue
            worker.evaluations.value = 0
            worker.connection.send(worker.task.to_json())
            timeout = _timeout(worker.task)
            worker.deadline = time.monotonic() + timeout if timeout is not None else None
            on_start(worker.task)


def _collect(workers, index, context):
    """The result of the worker at index, or None where it only said it is
    ready; a worker that died is replaced and its run lost."""
    worker = workers[index]
    result = worker.answer()
    if result == _READY:
        worker.started = True
        return None
    if result is None and not worker.started:
        # Not the run's fault: no run could work here (the error the
        # process printed says why). Nothing is stored for it.
        raise WorkerError("a worker process %s before it could take a run" % _ending(worker.process))
    if result is None:
        workers[index] = _Worker(context)
        _ending(worker.process)  # joined, so that its exit code is known
        return _process_lost(worker.task.key, "its worker process", worker.process.exitcode)
    worker.task = None
    return result


# ---------------------------------------------------------------------- Dask

def _worker_check():
    """Run on each Dask worker before the campaign: can it run runs?"""
    import objeval
    from . import runner  # noqa: F401  (the function the runs call)
    return objeval.version()


_children = threading.local()


def run_in_child(text):
    """What a Dask task runs: the run of the definition in a JSON text
    (RunDefinition.to_json), in a run process of the worker's own
    (child.py), kept for the thread's next runs. A run process that dies
    loses its run (the next task starts another)."""
    definition = RunDefinition.from_json(text)
    child = getattr(_children, "process", None)
    if child is None or child.poll() is not None:
        child = _children.process = subprocess.Popen(
            [sys.executable, "-m", "objeval.bench.runs.child"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            env=numeric_platform.environment(dict(os.environ, PYTHONPATH=os.pathsep.join(
                filter(None, [_package_root(), os.environ.get("PYTHONPATH")])))))
    timeout = _timeout(definition)
    try:
        write_message(child.stdin.fileno(), text)
        if timeout is not None and not select.select([child.stdout], [], [], timeout)[0]:
            child.kill()
            child.wait()
            _children.process = None
            return _past_timeout(definition.key, timeout)
        return read_message(child.stdout.fileno())
    except (EOFError, OSError):
        try:
            code = child.wait(timeout=5)  # its pipe closed: it has ended, or is ending
        except subprocess.TimeoutExpired:
            code = None
        child.kill()
        child.wait()
        _children.process = None
        return _process_lost(definition.key, "its Dask worker's run process", code)


def _package_root():
    """The folder that holds the objeval package this worker imported."""
    import objeval
    return os.path.dirname(os.path.dirname(os.path.abspath(objeval.__file__)))


def run_on_dask(definitions, address, jobs, on_start, say):
    """Runs each definition (a RunDefinition) as a task on a Dask cluster
    (or on one started here for "local"); yields (definition, result) as
    results come, a result being a RunResult, or a LostRun where the
    cluster lost the task. definitions may be any iterable, taken a few at
    a time."""
    try:
        import distributed
    except ImportError:
        raise DaskError("--dask needs Dask's distributed package (Debian: python3-distributed)") from None
    cluster = client = None
    try:
        cluster, client = _connect(distributed, address, jobs, say)
        _check_workers(client, address, say)
        yield from _results(distributed, client, iter(definitions), on_start)
    finally:
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()


def _connect(distributed, address, jobs, say):
    """(the cluster started here or None, a client of it)."""
    if address == "local":
        say("starting a local Dask cluster of %d worker processes" % jobs)
        cluster = distributed.LocalCluster(n_workers=jobs, threads_per_worker=1, processes=True,
                                           dashboard_address=None, silence_logs=logging.ERROR)
        return cluster, distributed.Client(cluster)
    try:
        return None, distributed.Client(address, timeout=30)
    except (OSError, TimeoutError, ValueError) as error:
        raise DaskError("cannot reach the Dask scheduler at %s: %s" % (address, error)) from None


def _check_workers(client, address, say):
    try:
        client.wait_for_workers(1, timeout=60)
    except (TimeoutError, OSError):
        raise DaskError("the Dask scheduler at %s has no workers" % address) from None
    try:
        versions = client.run(_worker_check)
    except Exception as error:
        raise DaskError("the Dask workers cannot run the workbench's runs (install the objeval package "
                        "where they run): %s: %s" % (type(error).__name__, error)) from None
    ours = _worker_check()
    others = sorted({v for v in versions.values() if v != ours})
    if others:
        say("note: Dask workers use objeval %s, this process %s" % (", ".join(others), ours))
    if any(count > 1 for count in client.nthreads().values()):
        say("note: Dask workers with several threads run Python runs one at a time anyway; "
            "start them with --nthreads 1 and more --nworkers")


def _results(distributed, client, queue, on_start):
    # Keep a few runs per worker thread in flight, not the whole campaign:
    # the store's running list then means what it says.
    window = 2 * max(1, sum(client.nthreads().values()))
    futures = {}
    completed = distributed.as_completed()

    def submit():
        definition = next(queue, None)
        if definition is None:
            return
        future = client.submit(run_in_child, definition.to_json(), pure=False)
        futures[future] = definition
        completed.add(future)
        on_start(definition)

    for _ in range(window):
        submit()
    for future in completed:
        definition = futures.pop(future)
        try:
            result = future.result()
        except Exception as error:
            result = LostRun(definition.key, "the cluster lost it: %s: %s" % (type(error).__name__, error))
        future.release()
        yield definition, result
        submit()
