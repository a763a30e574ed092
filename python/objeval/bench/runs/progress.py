"""What a running campaign shows: a bar on a terminal, plain lines otherwise.

Names and messages are shown through text.shown: a solver's or a
command's text cannot act on the terminal.
"""

import shutil
import time

from ..base.text import readable_value, shown


# In lines (no terminal), how long without a line before one says how far
# the runs in flight have come.
QUIET_LINES_SECONDS = 60.0


def _clock(seconds):
    seconds = int(round(seconds))
    hours, rest = divmod(seconds, 3600)
    return "%d:%02d:%02d" % (hours, rest // 60, rest % 60) if hours else "%d:%02d" % (rest // 60, rest % 60)


class Progress:
    """Reports each run as it ends. mode is "bar" (a line redrawn in place,
    for a terminal), "lines" (one line per run) or "quiet".
    budget_evaluations_left is the budgets (in evaluations) of the runs
    still to run, in all: the time left is estimated from it and each ending
    run's budget (without, from the runs' count)."""

    def __init__(self, stream, mode, total, stored, budget_evaluations_left=None):
        self.stream, self.mode = stream, mode
        self.total, self.done = total, stored
        self.started = time.monotonic()
        self.finished_here = 0
        self.evaluations = 0
        self.by_budget = budget_evaluations_left is not None
        self.budget_evaluations_left = budget_evaluations_left or 0
        self.budget_evaluations_ended = 0
        self.last = ""
        self.drawn = False
        self.in_flight_evaluations = 0
        self.said = time.monotonic()  # when a line was last written (lines mode)
        if mode == "bar" and total > stored:
            self._draw()

    def run_ended(self, label, result, budget_evaluations=0):
        """A run ended: label names it ("solver on problem #repetition"),
        result is its RunResult, budget_evaluations its budget."""
        self.done += 1
        self.finished_here += 1
        self.evaluations += result.evaluations
        self.budget_evaluations_left -= budget_evaluations
        self.budget_evaluations_ended += budget_evaluations
        label = shown(label)
        if result.status == "failed":
            self.last = "%s failed" % label
        else:
            self.last = "%s best %s" % (label, readable_value(result.best_value))
        if self.mode == "lines":
            if result.status == "failed":
                line = "%d/%d  %s: FAILED: %s" % (self.done, self.total, label, shown(result.message))
            else:
                line = "%d/%d  %s: %d evaluations, best %s, %s, %.2f s" % (
                    self.done, self.total, label, result.evaluations, readable_value(result.best_value),
                    shown(result.stop_reason), result.seconds)
            self.stream.write(line + "\n")
            self.stream.flush()
            self.said = time.monotonic()
        elif self.mode == "bar":
            self._draw()

    def run_lost(self, label, lost):
        """A run gave no result (a LostRun): it stays to be run (its budget
        is not counted as ended)."""
        self.done += 1
        self.last = "%s lost" % shown(label)
        if self.mode == "lines":
            self.stream.write("%d/%d  %s: LOST: %s; it is not stored and runs again next time\n"
                              % (self.done, self.total, shown(label), shown(lost.message)))
            self.stream.flush()
        elif self.mode == "bar":
            self._draw()

    def in_flight(self, evaluations):
        """The runs in flight have made this many evaluations so far: on a
        terminal the bar says so as it goes; in lines, a line says so where
        no run has ended for a while (a long run is not taken for a hang)."""
        self.in_flight_evaluations = evaluations
        if self.mode == "bar":
            self._draw()
        elif self.mode == "lines" and evaluations and time.monotonic() - self.said >= QUIET_LINES_SECONDS:
            self.stream.write("%d/%d  runs in flight: %d evaluations so far\n" % (self.done, self.total,
                                                                                   evaluations))
            self.stream.flush()
            self.said = time.monotonic()

    def time_left(self, elapsed):
        """Seconds still to go, or None before any run ended. The runs of a
        campaign differ in length by far (budgets grow with N; some solvers
        stop early), so the estimate goes by evaluations: those the runs
        still to run can be expected to make (their budgets, times the share
        of their budgets the runs ended so far used) at the rate of
        evaluations so far."""
        if not self.finished_here:
            return None
        if not self.by_budget:
            return elapsed / self.finished_here * (self.total - self.done)
        if not self.budget_evaluations_ended or not self.evaluations:
            return None
        expected = self.budget_evaluations_left * self.evaluations / self.budget_evaluations_ended
        return expected / (self.evaluations / elapsed)

    def _draw(self):
        elapsed = max(time.monotonic() - self.started, 1e-9)
        rate = self.evaluations / elapsed
        left = self.time_left(elapsed)
        width = shutil.get_terminal_size((80, 24)).columns
        counts = " %d/%d runs  %s evals/s  %s left  " % (self.done, self.total, _rate(rate),
                                                        "?" if left is None else _clock(left))
        if self.in_flight_evaluations:
            counts += "%s evals in flight  " % _count(self.in_flight_evaluations)
        bar_width = max(10, min(30, width // 4))
        filled = bar_width * self.done // max(self.total, 1)
        line = "[" + "#" * filled + "." * (bar_width - filled) + "]" + counts + self.last
        self.stream.write("\r\x1b[K" + line[:width - 1])
        self.stream.flush()
        self.drawn = True

    def close(self):
        if self.drawn:
            self.stream.write("\n")
            self.stream.flush()
            self.drawn = False


def _count(number):
    return "%.1fM" % (number / 1e6) if number >= 1e6 else "%.0fk" % (number / 1e3) if number >= 1e4 else str(number)


def _rate(rate):
    if rate >= 1e6:
        return "%.1fM" % (rate / 1e6)
    if rate >= 1e4:
        return "%.0fk" % (rate / 1e3)
    return "%.0f" % rate
