"""Solvers that are programs (library = "command"): the logging stand-in on
its own, the campaign's checks, and runs of the NLopt driver and of a
script optimiser through the files, logged evaluation by evaluation."""

import dataclasses
import json
import os
import select
import socket
import struct
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest

import numpy

import objeval
from objeval.bench.campaigns import campaign as campaigns
from objeval.bench.runs.objective import Objective
from objeval.bench.runs.runner import execute_run
from objeval.bench.runs.solvers import command
from objeval.bench.runs.solvers.channel import Channel
from objeval.locations import logged_program

import bench_support as support

BIN = os.environ.get("OBJEVAL_BIN") or os.path.join(support.PYTHON_DIR, "..", "build", "bin")
DRIVE = os.path.abspath(os.path.join(BIN, "objeval-drive"))
BUDGET_SPENT = "Can not evaluate: the evaluation budget is spent!!!"
NO_WORKBENCH = "Can not reach the workbench!!!"
OTHER_MODEL = "Can not evaluate: the workbench runs another model!!!"

# A random search over the files, as anyone might write one: the start
# first, then uniform points in the box, each made single precision before
# it is written so that the point file holds exactly the point meant. It
# asks for EXTRA evaluations past the budget, and records every point it
# asked for (float32 bits in hexadecimal) and the value text it read, or
# the message it got, in RECORD.
SCRIPT = textwrap.dedent('''\
    import os, random, struct, subprocess, sys
    program, lower, upper, start, budget, extra, seed, record = sys.argv[1:9]
    lower, upper, start = ([float(v) for v in text.split(",")] for text in (lower, upper, start))
    assert len(lower) == int(os.environ["OBJEVAL_N"]) and os.getcwd() == os.environ["OBJEVAL_WORKDIR"]
    single = lambda v: struct.unpack("<f", struct.pack("<f", v))[0]
    rng = random.Random(int(seed))
    with open(record, "w") as out:
        for k in range(int(budget) + int(extra)):
            x = start if k == 0 else [single(rng.uniform(a, b)) for a, b in zip(lower, upper)]
            with open("input.txt", "w") as point:
                point.write(" ".join("%.9g" % v for v in x))
            if os.path.exists("output.txt"):
                os.remove("output.txt")
            said = subprocess.run([program], capture_output=True, text=True).stdout
            bits = " ".join("%08x" % struct.unpack("<I", struct.pack("<f", v))[0] for v in x)
            if said:
                out.write("%s|%s\\n" % (bits, said))
                sys.exit(3)
            with open("output.txt") as value:
                out.write("%s|%s\\n" % (bits, value.read()))
    ''')

folder = None


def setUpModule():
    global folder
    folder = support.Folder()


def tearDownModule():
    folder.cleanup()


def contents(path, mode="r"):
    """The file's content, or None where there is no such file."""
    if not os.path.isfile(path):
        return None
    with open(path, mode) as file:
        return file.read()


def bits(values):
    return numpy.asarray(values, dtype="<f4").view("<u4").tolist()


def solver_table(name, command_text, timeout=None):
    text = '[[solver]]\nname = "%s"\nlibrary = "command"\ncommand = %s\n' % (name, toml_string(command_text))
    return text + ("timeout = %r\n" % timeout if timeout is not None else "")


def toml_string(text):
    return json.dumps(text)  # a JSON string is a TOML basic string


# ------------------------------------------------------------ the stand-in

class ServedChannel:
    """The workbench's end of a channel (solvers/channel.py), served by a
    thread as a command solver's run serves it, for a test to use."""

    def __init__(self, folder, budget, lower=0.0, upper=1.0, model="plovane", n=12):
        self.channel = Channel(os.path.join(folder, "channel"), model, n, numpy.broadcast_to(lower, n),
                               numpy.broadcast_to(upper, n), budget)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.serve)
        self.thread.start()

    def serve(self):
        while not self.stopping.is_set():
            ready = select.select(self.channel.descriptors(), [], [], 0.01)[0]
            self.channel.serve(set(ready))

    def settle(self):
        """Waits until every connection made so far is answered (a stand-in's
        receipt may still be on its way when it ends)."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and (self.channel.connections or select.select(
                [self.channel.listener], [], [], 0)[0]):
            time.sleep(0.005)

    def close(self):
        self.stopping.set()
        self.thread.join()
        self.channel.close()


class StandIn(unittest.TestCase):
    """The stand-in of plovane run as an optimiser runs it, with a channel
    the test serves: the budget, the box, a channel that is missing or of
    another model, evaluations in parallel, and what a command might try on
    the channel itself."""

    N = 12

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="objeval-stand-in-")
        self.program = logged_program("plovane")
        self.served = None

    def tearDown(self):
        if self.served is not None:
            self.served.close()
        self.scratch.cleanup()

    def serve(self, budget, **box):
        if self.served is not None:
            self.served.close()
        self.served = ServedChannel(self.scratch.name, budget, **box)
        return self.served.channel

    def evaluate(self, point, work=None, channel=None):
        """Runs the stand-in on point (text or numbers) in work (a fresh
        folder by default) holding an earlier output.txt; what it printed,
        and the value file's text or None."""
        work = work or tempfile.mkdtemp(dir=self.scratch.name)
        with open(os.path.join(work, "input.txt"), "w") as file:
            file.write(point if isinstance(point, str) else " ".join("%.9g" % v for v in point))
        with open(os.path.join(work, "output.txt"), "w") as file:
            file.write("earlier")
        environment = {} if channel is False else {"OBJEVAL_CHANNEL": channel or self.served.channel.path}
        said = subprocess.run([self.program], cwd=work, env=environment, capture_output=True, text=True, check=True,
                              timeout=60)
        self.served.settle()
        return said.stdout, contents(os.path.join(work, "output.txt"))

    def assert_library_values(self, points, values):
        self.assertEqual(bits(values), bits(objeval.evaluate_batch("plovane", points)))

    def test_past_the_budget_it_refuses_and_leaves_no_value(self):
        channel = self.serve(budget=3)
        rng = numpy.random.default_rng(1)
        points = rng.uniform(0, 1, size=(5, self.N)).astype(numpy.float32)
        answers = [self.evaluate(point) for point in points]
        for point, (said, value) in zip(points[:3], answers[:3]):
            self.assertEqual((said, value), ("", objeval.value_text("plovane", point)))
        self.assertEqual(answers[3:], [(BUDGET_SPENT, None)] * 2, "refused; the earlier value file is removed")
        recorded, values = channel.evaluations()
        self.assertEqual((len(values), channel.refused), (3, 2))
        self.assertEqual(recorded.tobytes(), points[:3].tobytes())
        self.assert_library_values(recorded, values)

    def test_without_the_workbench_it_evaluates_nothing(self):
        cases = (
            ("no OBJEVAL_CHANNEL", False, NO_WORKBENCH),
            ("a channel that does not exist", os.path.join(tempfile.gettempdir(), "no-such-objeval-channel"),
             NO_WORKBENCH),
            ("a file, not a channel", support.write(self.scratch.name, "a-file", "not a socket\n"), NO_WORKBENCH),
        )
        self.serve(budget=5)
        for name, channel, message in cases:
            with self.subTest(name):
                self.assertEqual(self.evaluate([0.5] * self.N, channel=channel), (message, None))
        other = self.serve(budget=5, model="mirrowen", n=10)
        self.assertEqual(self.evaluate([0.5] * self.N), (OTHER_MODEL, None))
        self.assertEqual(len(other.evaluations()[1]), 0)

    def test_a_point_that_cannot_be_read_fails_as_in_the_program(self):
        channel = self.serve(budget=1)
        self.assertEqual(self.evaluate("1 2 x"), ("Can not read the input file!!!", "earlier"))
        self.assertEqual(len(channel.evaluations()[1]), 0, "nothing evaluated, nothing recorded, the budget untouched")

    def test_points_are_kept_in_the_box_as_the_workbench_keeps_them(self):
        lower = numpy.array([0.0, -0.0] + [0.25] * 10, dtype=numpy.float32)
        upper = numpy.array([1.0, 1.0] + [0.75] * 10, dtype=numpy.float32)
        channel = self.serve(budget=2, lower=lower, upper=upper)
        asked = ["-0 0 0.1 0.9 -5 5 0.25 0.75 0.5 nan -inf inf", "0.3 -0 0.2 0.8 0.6 0.4 1e30 -1e30 0.5 0.5 0.5 0.5"]
        texts = [self.evaluate(point)[1] for point in asked]
        recorded, values = channel.evaluations()
        objective = Objective("plovane", self.N, lower, upper, limit=2)
        objective.evaluate_many(numpy.array([numpy.array(p.split(), dtype=numpy.float32) for p in asked]))
        kept = numpy.array([numpy.frombuffer(p, "<f4") for _, _, p in objective.improvements])
        self.assertEqual(len(kept), 2, "both points are improvements (the second's value is below the NaN)")
        self.assertEqual(bits(recorded), bits(kept))
        self.assertEqual(bits(values), bits(objective.values[:2]))
        self.assertEqual(texts, [objeval.format_value(v) for v in values])
        self.assertEqual(bits(recorded[0][:2]), bits([0.0, -0.0]), "a zero at a limit of zero becomes the limit")

    def test_evaluations_in_parallel_folders_share_one_channel_and_its_budget(self):
        channel = self.serve(budget=30)
        said = []

        def optimiser(seed):
            work = tempfile.mkdtemp(dir=self.scratch.name)
            rng = numpy.random.default_rng(seed)
            for point in rng.uniform(0, 1, size=(12, self.N)):
                said.append(self.evaluate(point, work=work)[0])

        threads = [threading.Thread(target=optimiser, args=(seed,)) for seed in range(4)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(sorted(set(said)), ["", BUDGET_SPENT])
        self.assertEqual(said.count(""), 30)
        recorded, values = channel.evaluations()
        self.assertEqual((len(values), channel.refused), (30, 18))
        self.assert_library_values(recorded, values)

    def test_what_a_command_sends_itself_gives_it_no_more(self):
        """A command may speak the channel's protocol without the stand-in:
        it gets what a stand-in gets, no more. Each case: what it sends, and
        what is recorded (the budget is 2)."""
        point = numpy.full(self.N, 0.5, dtype="<f4")
        request = b"OBJEVCH1" + b"plovane".ljust(32, b"\0") + struct.pack("<I", self.N) + point.tobytes()
        cases = (
            ("five requests with receipts: two values, three refusals", [request + struct.pack("<I", 0)] * 5, 2),
            # Every value answered is spent, receipt or not: withholding
            # receipts, or saying the value was not handed over, gets no more.
            ("a request without its receipt: recorded", [request], 1),
            ("a receipt of a failed hand-over: recorded", [request + struct.pack("<I", 1)], 1),
            ("five requests without receipts: two values, three refusals", [request] * 5, 2),
            ("five receipts of failed hand-overs: two values, three refusals",
             [request + struct.pack("<I", 1)] * 5, 2),
            ("half a request, then silence", [request[:20]], 0),
            ("another N", [request[:40] + struct.pack("<I", 11) + request[44:]], 0),
            ("a megabyte of noise", [bytes(1 << 20)], 0),
        )
        for name, messages, recorded in cases:
            with self.subTest(name):
                channel = self.serve(budget=2)
                for message in messages:
                    with socket.socket(socket.AF_UNIX) as sock:
                        sock.settimeout(5)
                        sock.connect(channel.path)
                        try:
                            sock.sendall(message)
                            sock.recv(8)
                        except OSError:
                            pass  # dropped by the workbench: what it sent was not a request
                points, values = channel.evaluations()
                self.assertEqual(len(values), recorded)
                self.assert_library_values(points, values)
                self.assertEqual(self.evaluate(point)[0], "" if recorded < 2 else BUDGET_SPENT,
                                 "the channel still serves a stand-in")


# ---------------------------------------------------------- the campaign

class CampaignChecks(unittest.TestCase):
    def problems(self, solvers):
        with self.assertRaises(campaigns.CampaignError) as caught:
            campaigns.load("c.toml", text=support.campaign_text(problems=support.PLOVANE, solvers=solvers))
        return "\n".join(caught.exception.problems)

    def test_faults_are_named(self):
        cases = (
            (solver_table("s", "/bin/true {nope}"), "command: unknown placeholder {nope}"),
            (solver_table("s", "/bin/true {program"), "command: a lone '{'"),
            (solver_table("s", "/bin/true \"{program}"), "command: cannot split the command into words"),
            (solver_table("s", "   "), "needs command"),
            (solver_table("s", "bin/opt {program}"), "give the program's absolute path or a name on PATH"),
            (solver_table("s", "no-such-optimiser-here {program}"), "no program 'no-such-optimiser-here'"),
            (solver_table("s", "/bin/true", timeout=0), "timeout: timeout must be a number of seconds above 0"),
            (solver_table("s", "/bin/true") + 'timeout = "1h"\n', "timeout: timeout must be a number"),
            (solver_table("s", "/bin/true") + 'algorithm = "x"\n', "algorithm: a command solver is its command"),
            (solver_table("s", "/bin/true") + "options = { seed = 1 }\n", "options: unknown option 'seed'"),
            ('[[solver]]\nname = "s"\nlibrary = "builtin"\ncommand = "/bin/true"\n',
             'command: only a solver with library = "command" takes command'),
        )
        for solvers, expected in cases:
            with self.subTest(expected):
                self.assertIn(expected, self.problems(solvers))

    def test_a_command_resolves_to_its_words_label_and_timeout(self):
        text = support.campaign_text(problems=support.PLOVANE, solvers=solver_table(
            "s", "%s {{literal}} /opt/x/search.py --seed {seed}" % sys.executable, timeout=5))
        solver = campaigns.load("c.toml", text=text).solvers[0]
        self.assertEqual((solver["library"], solver["timeout"]), ("command", 5.0))
        self.assertEqual(solver["algorithm"], os.path.basename(sys.executable))
        self.assertEqual(command.substitute("{{literal}}-{seed}", {"seed": "7"}), "{literal}-7")


# ----------------------------------------------------- optimisers as programs

def drive_command(max_evals="{budget}", workdir=True):
    """The driver's command; without workdir it evaluates in a temporary
    folder of its own, not in the run's."""
    return "%s {model} --bin {program_dir}%s --max-evals %s --seed {seed} --quiet" % (
        DRIVE, " --workdir {workdir}" if workdir else "", max_evals)


def script_command(extra):
    return "%s %s {program} {lower} {upper} {start} {budget} %d {seed} %s" % (
        sys.executable, folder.file("search.py"), extra, folder.file("asked-{seed}.txt"))


# The models' own boxes and starts, which the driver takes by default.
PROBLEMS = '[[problem]]\nmodel = "plovane"\n[[problem]]\nmodel = "mirrowen"\n'


@unittest.skipUnless(os.access(DRIVE, os.X_OK), "objeval-drive is not built")
class ExternalOptimisers(unittest.TestCase):
    """A campaign of the NLopt driver over files and of a script random
    search that asks for five evaluations past its budget, each on two
    problems, run by the objeval-bench command."""

    @classmethod
    def setUpClass(cls):
        support.write(folder.path, "search.py", SCRIPT)
        solvers = solver_table("drive", drive_command()) + solver_table("script", script_command(extra=5))
        cls.path = support.write(folder.path, "external.toml",
                                 support.campaign_text(budget=2, repetitions=1, problems=PROBLEMS, solvers=solvers))
        cls.db = folder.file("external.db")
        support.bench("run", cls.path, "--db", cls.db, "--jobs", 2, "--quiet")
        cls.campaign = campaigns.load(cls.path)
        cls.stored = support.runs(cls.db)

    def runs_of(self, solver):
        found = [(run, self.stored[run.key]) for run in self.campaign.runs if run.solver == solver]
        self.assertEqual(len(found), 2)
        return found

    def assert_improvements_are_the_library_values(self, run, row, improvements):
        trace = numpy.frombuffer(row["trace"], dtype="<f4")
        points = numpy.array([numpy.frombuffer(point, dtype="<f4") for _, _, point in improvements])
        indices = [i for i, _, _ in improvements]
        self.assertEqual(indices[0], 0, "the first evaluation is recorded")
        self.assertEqual(bits(objeval.evaluate_batch(run.model, points)), bits(trace[indices]))

    def test_the_script_is_logged_evaluation_by_evaluation_and_held_to_its_budget(self):
        for run, (row, improvements) in self.runs_of("script"):
            with self.subTest(run.problem):
                self.assertEqual((row["status"], row["stop_reason"], row["message"]), ("done", "budget", None))
                self.assertEqual(row["evaluations"], run.budget_evaluations, "exactly the budget is stored")
                with open(folder.file("asked-%d.txt" % run.seed)) as file:
                    lines = [line.rstrip("\n").split("|") for line in file]
                self.assertEqual(len(lines), run.budget_evaluations + 1,
                                 "it asked once more and was refused, then stopped")
                self.assertEqual(lines[-1][1], BUDGET_SPENT)
                asked = numpy.array([[int(b, 16) for b in point.split()] for point, _ in lines[:-1]],
                                    dtype="<u4").view("<f4")
                trace = numpy.frombuffer(row["trace"], dtype="<f4")
                self.assertEqual(bits(trace), bits(objeval.evaluate_batch(run.model, asked)),
                                 "every stored value is the library's at the point asked, in order")
                self.assertEqual([text for _, text in lines[:-1]], [objeval.format_value(v) for v in trace],
                                 "and the text the script read is that value's")
                self.assertEqual(bits(asked[0]), bits(run.definition.start_point), "it started at {start}")
                for index, value, point in improvements:
                    self.assertEqual(point, asked[index].tobytes())
                self.assertEqual(row["best_value"], float(trace.min()))

    def test_the_driver_is_logged_as_it_runs_in_process(self):
        for run, (row, improvements) in self.runs_of("drive"):
            with self.subTest(run.problem):
                self.assertEqual(row["status"], "done", row["message"])
                self.assert_improvements_are_the_library_values(run, row, improvements)
                self.assertEqual(improvements[0][2], numpy.array(run.definition.start_point, "<f4").tobytes())
                # The same driver in-process sees the same run: its count,
                # its start, its best and where it found it.
                summary = subprocess.run(
                    [DRIVE, run.model, "--mode", "library", "--max-evals", str(run.budget_evaluations),
                     "--seed", str(run.seed), "--quiet"], capture_output=True, text=True, check=True).stdout
                shown = {line[:15].strip(): line[15:].strip() for line in summary.splitlines()}
                trace = numpy.frombuffer(row["trace"], dtype="<f4")
                self.assertEqual(shown["evaluations"], str(row["evaluations"]))
                self.assertEqual(shown["start value"], objeval.format_value(trace[0]))
                self.assertEqual(shown["best value"], objeval.format_value(row["best_value"]))
                self.assertEqual(shown["best found at"], "evaluation %d" % (row["best_evaluation"] + 1))

    def test_a_run_gives_the_same_evaluations_every_time(self):
        for run in self.campaign.runs:
            with self.subTest(run.solver + " on " + run.problem):
                again = execute_run(run.definition)
                row = self.stored[run.key][0]
                self.assertEqual((again.digest, again.trace), (row["digest"], row["trace"]))

    def test_the_driver_asking_past_the_budget_in_a_folder_of_its_own_is_stopped_there(self):
        run = self.campaign.runs[0]
        definition = dataclasses.replace(run.definition, solver=dict(run.definition.solver,
                                                                     command=drive_command(1000, workdir=False)))
        result = execute_run(definition)
        self.assertEqual((result.status, result.stop_reason, result.evaluations),
                         ("done", "budget", run.budget_evaluations))


# ---------------------------------------------------------------- failures

class Failures(unittest.TestCase):
    """Runs whose command fails: each a failed run with its message."""

    def run_with(self, command_text, timeout=60.0, problem=support.PLOVANE):
        text = support.campaign_text(budget=1, repetitions=1, problems=problem,
                                     solvers=solver_table("s", command_text, timeout))
        return execute_run(campaigns.load("c.toml", text=text).runs[0].definition)

    def test_a_command_that_fails_is_a_failed_run_with_its_message(self):
        cases = (
            ("/bin/sh -c 'echo no luck >&2; exit 3'", "the command ended with status 3: no luck"),
            ("/bin/sh -c 'kill -9 $$'", "the command was ended by signal 9"),
            ("/bin/true {program}", "the command made no evaluation"),
        )
        for command_text, message in cases:
            with self.subTest(command_text):
                result = self.run_with(command_text)
                self.assertEqual((result.status, result.stop_reason), ("failed", "error"))
                self.assertIn(message, result.message)

    def test_the_evaluations_before_a_failure_are_kept(self):
        result = self.run_with("%s -c 'import subprocess, sys; open(\"input.txt\", \"w\").write(\"0.5 \" * 12); "
                               "subprocess.run([sys.argv[1]]); sys.exit(5)' {program}" % sys.executable)
        self.assertEqual((result.status, result.evaluations), ("failed", 1))
        self.assertIn("ended with status 5", result.message)
        self.assertEqual(bits(numpy.frombuffer(result.trace, "<f4")),
                         bits([objeval.evaluate("plovane", [0.5] * 12)]))

    def test_a_command_past_its_timeout_is_stopped_with_what_it_started(self):
        pid_file = folder.file("helper.pid")
        result = self.run_with("/bin/sh -c 'sleep 60 & echo $! > %s; wait'" % pid_file, timeout=0.5)
        self.assertEqual(result.status, "failed")
        self.assertIn("ran past its timeout of 0.5 s", result.message)
        self.assertLess(result.seconds, 30)
        self.assertFalse(support.alive(int(contents(pid_file))), "the helper it started is gone too")

    def test_helpers_left_behind_by_a_finished_command_are_ended(self):
        pid_file = folder.file("left.pid")
        result = self.run_with("/bin/sh -c 'sleep 60 & echo $! > %s; \"$0\"' {program}" % pid_file)
        self.assertEqual(result.message, "the command made no evaluation (did it run {program}?)")
        self.assertFalse(support.alive(int(contents(pid_file))))

    def test_substituted_values_are_single_words_however_they_read(self):
        odd = os.path.join(folder.path, "a b;$(touch pwned)'\"*")
        os.mkdir(odd)
        checker = support.write(folder.path, "checker.py", textwrap.dedent('''\
            import os, subprocess, sys
            assert sys.argv[1:4] == [os.getcwd(), os.environ["OBJEVAL_WORKDIR"], "plovane"], sys.argv
            open("input.txt", "w").write("0.5 " * 12)
            subprocess.run([sys.argv[4]], check=True)
            '''))
        previous = tempfile.tempdir
        tempfile.tempdir = odd
        try:
            result = self.run_with("%s %s {workdir} {workdir} {model} {program}" % (sys.executable, checker))
        finally:
            tempfile.tempdir = previous
        self.assertEqual((result.status, result.evaluations), ("done", 1), result.message)
        self.assertEqual(os.listdir(odd), [], "nothing ran in the shell's way, and the run's folder is removed")

    def test_without_stand_ins_the_run_fails_and_says_where_it_looked(self):
        empty = tempfile.mkdtemp(dir=folder.path)
        previous = os.environ.get("OBJEVAL_LOGGED_BIN")
        os.environ["OBJEVAL_LOGGED_BIN"] = empty
        try:
            result = self.run_with("/bin/true {program}")
        finally:
            if previous is None:
                del os.environ["OBJEVAL_LOGGED_BIN"]
            else:
                os.environ["OBJEVAL_LOGGED_BIN"] = previous
        self.assertEqual(result.status, "failed")
        self.assertIn("no logging stand-in of plovane (looked in %s" % empty, result.message)


class KilledCampaign(unittest.TestCase):
    def test_an_optimiser_ends_with_the_campaign_killed_under_it(self):
        pid_file = folder.file("optimiser.pid")
        text = support.campaign_text(budget=1, repetitions=1, problems=support.PLOVANE, solvers=solver_table(
            "s", "/bin/sh -c 'echo $$ > %s; exec sleep 60'" % pid_file))
        campaign = support.write(folder.path, "killed.toml", text)
        environment = dict(support.environment(), TMPDIR=folder.path)  # the killed run's folder stays behind
        process = subprocess.Popen(support.command("run", campaign, "--jobs", 1, "--db", folder.file("killed.db")),
                                   env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not contents(pid_file) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        process.kill()
        process.wait()
        self.assertFalse(support.alive(int(contents(pid_file))), "the optimiser outlived the campaign")


if __name__ == "__main__":
    unittest.main()
