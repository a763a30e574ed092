"""What the workbench shows on a terminal: names and a command's output
escaped (no control reaches the terminal), standard output and error that
are closed pipes or closed descriptors, the words of the run line and of
status, and the time left."""

import argparse
import os
import re
import sqlite3
import subprocess
import unittest

from objeval.bench.commands.run import _where
from objeval.bench.runs.progress import Progress
from objeval.bench.store.access import release_lock, take_lock
from objeval.bench.base.text import count, shortened, shown

import bench_support as support

folder = None

# What may not reach a terminal: C0 controls but the line break, DEL, C1
# controls (as UTF-8), and Unicode's invisible characters that act on text.
TERMINAL_CONTROL = re.compile("[\x00-\x09\x0b-\x1f\x7f\x80-\x9f\u061c\u200b-\u200f\u2028-\u202e\u2066-\u2069\ufeff]")

HOSTILE = "A\x1b]0;title\x07\x1b[31mred\r\x00\u202eB"
HOSTILE_SHOWN = "A\\x1b]0;title\\x07\\x1b[31mred\\r\\x00\\u202eB"


def setUpModule():
    global folder
    folder = support.Folder()


def tearDownModule():
    folder.cleanup()


class Shown(unittest.TestCase):
    def test_what_stays_and_what_is_escaped(self):
        cases = [
            ("plain text, 1.5 (x) [y] {z} ~!", "plain text, 1.5 (x) [y] {z} ~!"),
            ("back\\slash", "back\\\\slash"),
            ("tab\tline\ncarriage\r", "tab\\tline\\ncarriage\\r"),
            ("nul\x00 bell\x07 escape\x1b[2J delete\x7f", "nul\\x00 bell\\x07 escape\\x1b[2J delete\\x7f"),
            ("C1 \x9b31m and \x85", "C1 \\x9b31m and \\x85"),
            # Letters, marks and symbols of any script are fine to show.
            ("Gödel Ελλάδα 中文 e\u0301 \u00a0 \u03c0 \u2264 \U0001f600",
             "Gödel Ελλάδα 中文 e\u0301 \u00a0 \u03c0 \u2264 \U0001f600"),
            # Bidirectional overrides and isolates, zero-width and format characters, separators.
            ("a\u202eb\u2066c\u2069d\u200be\u200df\ufeffg\u00adh",
             "a\\u202eb\\u2066c\\u2069d\\u200be\\u200df\\ufeffg\\xadh"),
            ("line\u2028para\u2029end", "line\\u2028para\\u2029end"),
            ("tag \U000e0041, private \ue000, none \uffff", "tag \\U000e0041, private \\ue000, none \\uffff"),
            # A byte that was not UTF-8 (surrogateescape) is shown as that byte.
            (b"bad \xff byte".decode("utf-8", "surrogateescape"), "bad \\xff byte"),
            ("", ""),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(shown(text), expected)
                self.assertIsNone(TERMINAL_CONTROL.search(shown(text)))

    def test_blocks_keep_their_lines(self):
        self.assertEqual(shown("a\n\tb\r\x1b[0m\n", keep_lines=True), "a\n\tb\\r\\x1b[0m\n")

    def test_shortened_keeps_both_ends(self):
        for text, limit, expected in [("short", 10, "short"), ("0123456789", 10, "0123456789"),
                                      ("solver-variant-long-name-a", 12, "solver-v\u2026e-a"),
                                      ("x" * 5000, 40, "x" * 26 + "\u2026" + "x" * 13)]:
            with self.subTest(text=text[:30], limit=limit):
                self.assertEqual(shortened(text, limit), expected)
                self.assertLessEqual(len(shortened(text, limit)), limit)


class WhatCommandsPrint(unittest.TestCase):
    def assert_terminal_safe(self, text):
        self.assertIsNone(TERMINAL_CONTROL.search(text), repr(text))

    def test_status_shows_names_and_messages_escaped(self):
        path = support.hand_store(folder.file("hostile-hand.db"), [("p" + HOSTILE, "model-p", 1, 1)], [HOSTILE, "B"],
                                  [("p" + HOSTILE, HOSTILE, 1, "failed", [1, 0.5], "boom\x1b[2J\r\x00"),
                                   ("p" + HOSTILE, "B", 1, "done", [1, 0.5], None)])
        done = support.bench("status", path)
        self.assert_terminal_safe(done.stdout)
        self.assertIn("\n%s  builtin random" % HOSTILE_SHOWN, done.stdout)
        self.assertIn("\np%s  " % HOSTILE_SHOWN, done.stdout)
        self.assertIn("): boom\\x1b[2J\\r\\x00\n", done.stdout)

    def test_a_run_shows_names_and_a_commands_output_escaped(self):
        solvers = support.RANDOM.replace('name = "random"', 'name = "rand\\u001b[31mom"') + """
[[solver]]
name = "cmd\\u0000x"
library = "command"
command = "/bin/sh -c 'printf \\"\\\\033]0;pwned\\\\007\\\\033[2Jcleared\\\\r\\\\n\\"; exit 3'"
"""
        problems = support.PLOVANE + 'name = "plo\\u202evane"\n'
        text = support.campaign_text(budget=2, repetitions=1, problems=problems, solvers=solvers,
                                     name="ev\\u001b]0;title\\u0007il")
        campaign = support.write(folder.path, "hostile.toml", text)
        done = support.bench("run", campaign, "--jobs", 2)
        for output in (done.stdout, done.stderr):
            self.assert_terminal_safe(output)
        self.assertIn("campaign ev\\x1b]0;title\\x07il: 2 runs", done.stderr)
        self.assertIn("rand\\x1b[31mom on plo\\u202evane #1: ", done.stderr)
        self.assertRegex(done.stderr, r"cmd\\x00x on plo\\u202evane #1: FAILED: .*\\x1b\]0;pwned\\x07\\x1b\[2Jcleared")
        self.assertRegex(done.stdout, r"\(key [0-9a-f]+\): .*\\x1b\]0;pwned\\x07\\x1b\[2Jcleared\n")


class ClosedPipes(unittest.TestCase):
    """A reader that went away (`objeval-bench status DB | head`) ends the
    command quietly with status 141, whatever the command; a standard
    stream closed from the start is no stream to write to."""

    @classmethod
    def setUpClass(cls):
        cls.campaign, smoke = support.smoke()
        cls.store = folder.copy(smoke, "pipes.db")

    def commands(self, stream):
        """(arguments, exit status with that stream a closed pipe): 141 where
        the command writes to it, as it does to standard output but for an
        error, and to standard error while running a campaign or for an error."""
        out = folder.file("merged-%s.db" % stream)
        on_stdout = stream == "stdout"
        return [(("status", self.store), 141 if on_stdout else 0),
                (("verify", self.store, "--programs", 0), 141 if on_stdout else 0),
                (("replay", self.store, "--sample", 0.1, "--seed", 1, "--jobs", 1), 141 if on_stdout else 0),
                (("merge", out, self.store), 141 if on_stdout else 0),
                (("slurm", self.campaign, "--shards", 2, "--db", folder.file("slurm-%s.db" % stream)),
                 141 if on_stdout else 0),
                (("run", self.campaign, "--db", folder.file("pipes-%s.db" % stream), "--jobs", 1), 141),
                (("--help",), 141 if on_stdout else 0),
                (("status", folder.file("none.db")), 1 if on_stdout else 141)]

    def run_into_closed_pipe(self, args, stream):
        """Runs the command with `stream` ("stdout" or "stderr") a pipe whose
        reader has gone; returns (exit status, what the other stream got)."""
        reader, writer = os.pipe()
        os.close(reader)
        other = "stderr" if stream == "stdout" else "stdout"
        try:
            done = subprocess.run(support.command(*args), env=support.environment(), timeout=300,
                                  **{stream: writer, other: subprocess.PIPE})
        finally:
            os.close(writer)
        return done.returncode, getattr(done, other).decode()

    def test_a_closed_pipe_ends_the_command_without_a_traceback(self):
        for stream in ("stdout", "stderr"):
            for args, expected in self.commands(stream):
                with self.subTest(args=args[0], stream=stream):
                    status, other = self.run_into_closed_pipe(args, stream)
                    self.assertNotIn("Traceback", other)
                    self.assertEqual(status, expected, other)
        self.assertEqual(support.runs(self.store), support.runs(support.smoke()[1]))

    def test_closed_standard_streams(self):
        """Standard output or error closed from the start (>&-): the command
        does its work, and no output lands in a file it opens."""
        before = support.runs(self.store)
        for redirection in (">&-", "2>&-", "<&- >&- 2>&-"):
            with self.subTest(redirection):
                done = subprocess.run(["sh", "-c", 'exec "$@" %s' % redirection, "sh"] +
                                      support.command("status", self.store),
                                      env=support.environment(), capture_output=True, text=True, timeout=300)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertEqual(support.runs(self.store), before)
                self.assertEqual(support.bench("status", self.store).returncode, 0)


class Words(unittest.TestCase):
    def test_counts(self):
        for number, expected in [(0, "0 runs"), (1, "1 run"), (2, "2 runs")]:
            self.assertEqual(count(number, "run"), expected)
        self.assertEqual(count(1, "worker process", "worker processes"), "1 worker process")
        self.assertEqual(count(3, "worker process", "worker processes"), "3 worker processes")

    def test_where_the_runs_go(self):
        cases = [((1, 5, None), "1 worker process"), ((2, 1, None), "1 worker process"),
                 ((2, 0, None), "1 worker process"), ((4, 3, None), "3 worker processes"),
                 ((8, 20, None), "8 worker processes"), ((1, 5, "local"), "a local Dask cluster of 1 worker"),
                 ((3, 5, "local"), "a local Dask cluster of 3 workers"),
                 ((3, 5, "tcp://10.0.0.1:8786"), "a Dask cluster at tcp://10.0.0.1:8786")]
        for (jobs, pending, dask), expected in cases:
            with self.subTest(jobs=jobs, pending=pending, dask=dask):
                self.assertEqual(_where(argparse.Namespace(jobs=jobs, dask=dask), pending), expected)

    def test_a_campaign_of_one_run(self):
        campaign = support.write(folder.path, "one.toml", support.campaign_text(
            budget=2, repetitions=1, problems=support.PLOVANE, solvers=support.RANDOM, name="one"))
        done = support.bench("run", campaign, "--jobs", 2)
        self.assertIn("campaign one: 1 run (1 problem x 1 solver x 1 repetition), 0 stored, 1 to run on "
                      "1 worker process; store ", done.stderr)
        self.assertIn("1 repetition\n", done.stdout)

    def test_status_calls_runs_in_flight_one_thing(self):
        """Runs handed to a worker and not stored are running while a writer
        holds the store, interrupted when none does: the runs line and the
        table's column say the same."""
        path = support.hand_made(folder.file("in-flight.db"))
        db = sqlite3.connect(path)
        db.execute("INSERT INTO running VALUES ('s-C-1', '2024-01-01T00:00:00+00:00')")  # planned, not stored
        db.commit()
        db.close()
        for holds, word in ((False, "interrupted"), (True, "running")):
            with self.subTest(writer=holds):
                lock = take_lock(path) if holds else None
                try:
                    out = support.bench("status", path).stdout
                finally:
                    if lock is not None:
                        release_lock(path, lock)
                self.assertRegex(out, r"runs       15 planned: 13 done, 1 failed, 1 %s[ ,]" % word)
                self.assertRegex(out, r"\nsolver +library +runs +done +failed +%s +to run +evaluations\n" % word)


class TimeLeft(unittest.TestCase):
    """The time left goes by evaluations: the budgets still to run, at the
    rate and with the share of their budgets that the runs so far used."""

    class Result:
        def __init__(self, key, evaluations):
            self.key, self.evaluations = key, evaluations
            self.status, self.best_value, self.stop_reason, self.message, self.seconds = "done", 0.0, "", None, 0.0

    def test_estimates(self):
        # (budgets of the runs to run, the runs that ended as (key, evaluations used), seconds so far, expected)
        cases = [
            # One long run ended in 10 s; three short ones remain: 30 evaluations at 100 a second.
            ({"long": 1000, "a": 10, "b": 10, "c": 10}, [("long", 1000)], 10.0, 0.3),
            # The runs so far used half their budgets: the rest are expected to, too.
            ({"a": 100, "b": 100, "c": 200}, [("a", 50)], 1.0, 3.0),
            ({"a": 100, "b": 100}, [("a", 100), ("b", 100)], 4.0, 0.0),
            ({"a": 100}, [], 1.0, None),
        ]
        for budgets, ended, elapsed, expected in cases:
            with self.subTest(budgets=budgets, ended=ended):
                progress = Progress(None, "quiet", len(budgets), 0, budget_evaluations_left=sum(budgets.values()))
                for key, evaluations in ended:
                    progress.run_ended(key, self.Result(key, evaluations), budgets[key])
                left = progress.time_left(elapsed)
                if expected is None:
                    self.assertIsNone(left)
                else:
                    self.assertAlmostEqual(left, expected)


if __name__ == "__main__":
    unittest.main()
