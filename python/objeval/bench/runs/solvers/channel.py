"""The evaluation channel: how a command solver's logging stand-ins get their
values from the workbench (the stand-ins' side is frame/logged.h).

The workbench listens on a Unix socket in the run's private folder; each
evaluation is one connection: the stand-in sends its model's name and the
point it read, the workbench keeps the point in the box, evaluates it through
the library, counts it against the budget, records it and answers with the
value (or refuses); the stand-in then sends a receipt saying whether the
value reached the value file. Every value answered is recorded and counted,
in the order the answers go, whatever the receipt says or whether one
comes: a command that learns a value has spent an evaluation, so the budget
bounds what it learns, and the store holds every value it was given,
whatever it does to files.

Only the run's own processes are served: a peer must be of this user (the
kernel says who connected, SO_PEERCRED) and carry the run's mark in its
environment (processes.carries_mark), so that a command cannot evaluate on
another run's channel, even one it finds. A process of the same user can
still do what that user can: read another process's environment, take its
mark, or stop the workbench itself; the channel keeps runs apart, not users
from themselves.

Everything here is bounded: a request is a fixed size, a connection that
does not finish its request or receipt in time is dropped, and at most so
many connections are served at once.
"""

import os
import socket
import struct
import time

import numpy as np

import objeval
from objeval import _library

from ..objective import count_in_flight, model_handle
from ..processes import carries_mark

MAGIC = b"OBJEVCH1"
NAME_SIZE = 32
ANSWER_VALUE, ANSWER_BUDGET_SPENT, ANSWER_NOT_THIS_MODEL = 0, 1, 2
CONNECTION_SECONDS = 30.0   # for a stand-in to send its request, or its receipt
MOST_CONNECTIONS = 64       # served at once; more wait to be accepted


class _Connection:
    def __init__(self, sock, deadline):
        self.socket, self.deadline = sock, deadline
        self.buffer = b""
        self.point = None     # the point kept in the box, once answered with a value
        self.value = None


class Channel:
    """The workbench's end of one run's channel: listening at `path`, made by
    the caller in a folder only it can enter; with run_folder, serving only
    processes that carry that run's mark."""

    def __init__(self, path, model, n, lower, upper, budget_evaluations, run_folder=None):
        self.path, self.model, self.n, self.budget_evaluations = path, model, n, budget_evaluations
        self.run_folder = run_folder
        self.lower = np.ascontiguousarray(lower, dtype="<f4")
        self.upper = np.ascontiguousarray(upper, dtype="<f4")
        self.request_size = len(MAGIC) + NAME_SIZE + 4 + 4 * n
        self.points, self.values = [], []   # the recorded evaluations, in order
        self.refused = 0
        self.connections = {}               # socket's descriptor -> _Connection
        library = objeval.c_library()
        self._keep_in_box, self._evaluate = library.objeval_keep_in_box, library.objeval_evaluate_strided
        self._handle = model_handle(model)
        self._record = np.zeros(n + 1, dtype="<f4")  # the point, then the value the library writes
        values = self.values
        count_in_flight(lambda: len(values))
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(MOST_CONNECTIONS)
        self.listener.setblocking(False)

    def close(self):
        for connection in self.connections.values():
            connection.socket.close()
        self.connections.clear()
        self.listener.close()
        try:
            os.unlink(self.path)
        except OSError:
            pass

    # ------------------------------------------------------------ waiting

    def descriptors(self):
        """What to wait on: the listener while there is room, and every connection."""
        waiting = list(self.connections)
        if len(self.connections) < MOST_CONNECTIONS:
            waiting.append(self.listener.fileno())
        return waiting

    def next_deadline(self):
        return min((c.deadline for c in self.connections.values()), default=None)

    def serve(self, ready):
        """Handles what the descriptors in ready have, and drops the
        connections past their deadline."""
        if self.listener.fileno() in ready:
            self._accept()
        for descriptor in [d for d in ready if d in self.connections]:
            self._read(self.connections[descriptor])
        now = time.monotonic()
        for connection in [c for c in self.connections.values() if c.deadline <= now]:
            self._drop(connection)

    def _accept(self):
        while len(self.connections) < MOST_CONNECTIONS:
            try:
                sock, _ = self.listener.accept()
            except (BlockingIOError, InterruptedError):
                return
            sock.setblocking(False)
            self.connections[sock.fileno()] = _Connection(sock, time.monotonic() + CONNECTION_SECONDS)

    def _drop(self, connection):
        """Ends a connection (a value it was given stays recorded)."""
        self.connections.pop(connection.socket.fileno(), None)
        connection.socket.close()

    def _read(self, connection):
        wanted = self.request_size if connection.point is None else 4
        try:
            data = connection.socket.recv(wanted - len(connection.buffer))
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if not data:
            self._drop(connection)
            return
        connection.buffer += data
        if len(connection.buffer) < wanted:
            return
        if connection.point is None:
            self._answer(connection)
        else:
            self._take_receipt(connection)

    # ------------------------------------------------------- the evaluation

    def _answer(self, connection):
        request, connection.buffer = connection.buffer, b""
        name = request[len(MAGIC):len(MAGIC) + NAME_SIZE].rstrip(b"\0")
        n = struct.unpack_from("<I", request, len(MAGIC) + NAME_SIZE)[0]
        if request[:len(MAGIC)] != MAGIC or name != self.model.encode() or n != self.n \
                or not self._of_this_run(connection.socket):
            self._send(connection, struct.pack("<I", ANSWER_NOT_THIS_MODEL))
            self._drop(connection)
            return
        if len(self.values) >= self.budget_evaluations:
            self.refused += 1
            self._send(connection, struct.pack("<I", ANSWER_BUDGET_SPENT))
            self._drop(connection)
            return
        point = self._record[:self.n]
        asked = np.frombuffer(request, dtype="<f4", count=self.n, offset=len(request) - 4 * self.n)
        address = self._record.ctypes.data
        # Kept in the box as the workbench keeps its own solvers' points.
        if self._keep_in_box(asked.ctypes.data, _library.FLOAT32, 4, self.n, self.lower.ctypes.data,
                             self.upper.ctypes.data, address) or \
                self._evaluate(self._handle, address, _library.FLOAT32, 1, 0, 4, address + 4 * self.n):
            self._drop(connection)
            return
        connection.point, connection.value = point.tobytes(), self._record[self.n:].tobytes()
        self.points.append(connection.point)
        self.values.append(connection.value)
        connection.deadline = time.monotonic() + CONNECTION_SECONDS
        if not self._send(connection, struct.pack("<I", ANSWER_VALUE) + connection.value):
            self._drop(connection)

    def _take_receipt(self, connection):
        """The receipt ends the evaluation; what it says changes nothing (the
        value was recorded when it was answered)."""
        self._drop(connection)

    def _of_this_run(self, sock):
        """Whether the peer is this user's process carrying the run's mark
        (asked while it waits for its answer, so it is still there)."""
        if self.run_folder is None:
            return True
        try:
            pid, uid, _ = struct.unpack("3i", sock.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                                               struct.calcsize("3i")))
        except OSError:
            return False
        return uid == os.getuid() and carries_mark(pid, self.run_folder)

    @staticmethod
    def _send(connection, data):
        """Sends a short answer whole, or not at all (a socket whose buffer
        cannot take eight bytes is not a stand-in's)."""
        try:
            return connection.socket.send(data) == len(data)
        except OSError:
            return False

    # ---------------------------------------------------------------- result

    def evaluations(self):
        """The recorded evaluations: points (count x N float32) and values."""
        count = len(self.values)
        points = np.frombuffer(b"".join(self.points), dtype="<f4").reshape(count, self.n)
        values = np.frombuffer(b"".join(self.values), dtype="<f4")
        return points, values
