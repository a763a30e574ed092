"""verify, replay and record-best on a real store: a fresh one passes, and
each kind of damage is found and named."""

import contextlib
import io
import json
import os
import sqlite3
import subprocess
import unittest

import numpy

import objeval
from objeval.bench.checks import best
from objeval.bench import cli
from objeval.bench.base import digest as digests
from objeval.bench.base.floats import float_text, hex_text
from objeval.bench.runs.definition import RunDefinition
from objeval.bench.runs.runner import execute_run

import bench_support as support

folder = None
REFERENCE = None   # the smoke campaign's store (the test run's, never changed)


def setUpModule():
    global folder, REFERENCE
    folder = support.Folder()
    REFERENCE = support.smoke()[1]


def tearDownModule():
    folder.cleanup()


def copy_of_reference(name):
    return folder.copy(REFERENCE, name)


class Tampering:
    """Changes to a copy of the store, each keeping or breaking what the
    others check."""

    def __init__(self, path):
        self.db = sqlite3.connect(path)

    def run(self, where="1 = 1"):
        """A stored run with at least three improvements after its start."""
        return self.db.execute("""SELECT key, trace, checkpoints, best_evaluation FROM runs
                                  WHERE %s AND (SELECT count(*) FROM improvements WHERE run = key) > 3
                                  ORDER BY key LIMIT 1""" % where).fetchone()

    def improvements(self, key):
        return [row[0] for row in self.db.execute(
            "SELECT evaluation FROM improvements WHERE run = ? ORDER BY evaluation", (key,))]

    def set(self, key, **columns):
        for column, value in columns.items():
            self.db.execute("UPDATE runs SET %s = ? WHERE key = ?" % column, (value, key))

    def point_hashes(self, key):
        """The point hashes of the stored run, made by running it again in
        this process (the store keeps none)."""
        text = self.db.execute("SELECT definition FROM runs WHERE key = ?", (key,)).fetchone()[0]
        definition = RunDefinition.from_json(text)
        return execute_run(definition).point_hashes

    def rechain(self, key, hashes):
        """The digest and checkpoints made to fit the stored trace and these
        point hashes, as if the run had made them."""
        trace = self.db.execute("SELECT trace FROM runs WHERE key = ?", (key,)).fetchone()[0]
        digest, checkpoints = digests.chain(hashes, trace)
        self.set(key, digest=digest, checkpoints=checkpoints)

    def close(self):
        self.db.commit()
        self.db.close()


def ulp_up(trace, evaluation):
    values = numpy.frombuffer(trace, dtype="<u4").copy()
    values[evaluation] += 1
    return values.tobytes()


def narrowed(first, last, improved):
    """Where a difference found in first..last starts, moved on past the
    points both runs keep the same (the improvements from first on)."""
    while first < last and first in improved:
        first += 1
    return first


def tampering_improvements(path, key):
    return {row[0] for row in sqlite3.connect(path).execute("SELECT evaluation FROM improvements WHERE run = ?",
                                                            (key,))}


def verified(path):
    return json.loads(support.count(path, "SELECT value FROM meta WHERE name = 'verified'"))


class Verify(unittest.TestCase):
    def test_a_fresh_store_verifies_and_the_result_is_recorded(self):
        path = copy_of_reference("fresh.db")
        done = support.bench("verify", path, "--seed", 5)
        self.assertRegex(done.stdout, r"^verified 12 runs \([0-9,]+ evaluations\): every digest agrees with its "
                                      r"stored checkpoints, and \d+ improving points give their stored values bit "
                                      r"for bit through the library \(objeval [0-9.]+\), 50 through the programs "
                                      r"\(sample seed 5\); no digest is made again from its evaluations, as the "
                                      r"store keeps no point of an evaluation that did not improve: replay checks "
                                      r"the digests, every value included, by running the runs again\n$")
        record = verified(path)
        self.assertEqual((record["runs"], record["mismatches"], record["program_points"], record["seed"]),
                         (12, 0, 50, 5))
        self.assertEqual(record["library_version"], objeval.version())
        self.assertEqual(record["library_points"], support.count(path, "SELECT count(*) FROM improvements"))
        self.assertEqual(support.runs(path), support.runs(REFERENCE), "verify writes nothing else")

    def test_each_damage_is_found_with_its_run_and_evaluation(self):
        # (what, change(tampering, key, trace, checkpoints, best) -> the evaluation changed,
        #  what the lines say of it). A value changed where nothing
        # improves is not among them: the store keeps no point of it, so
        # only replay can find it (see Replay).
        cases = [
            ("the best value one ulp up",
             lambda t, key, trace, checkpoints, best: self.change_trace(t, key, trace, best),
             [r"evaluation EVALUATION: the improvement's value .* is not the trace's",
              r"evaluation EVALUATION: the library gives .* at the stored point, the store holds"]),
            ("the digest altered",
             lambda t, key, trace, checkpoints, best: t.set(key, digest="0" * 64),
             ["its last checkpoint [0-9a-f]{16} is not the start of its digest 0{64}"]),
            ("a checkpoint lost",
             lambda t, key, trace, checkpoints, best: t.set(key, checkpoints=checkpoints[8:]),
             [r"the run has \d+ evaluations, but its checkpoints hold (\d+) bytes, not (\d+)"]),
            ("a value below every earlier one with no improvement stored",
             lambda t, key, trace, checkpoints, best: self.lower_unrecorded(t, key, trace, best),
             [r"evaluation EVALUATION: the trace's value .* improves on every value before it, but no improvement"]),
        ]
        for what, change, patterns in cases:
            with self.subTest(what):
                path = copy_of_reference("damaged.db")
                tampering = Tampering(path)
                key, trace, checkpoints, best = tampering.run()
                evaluation = change(tampering, key, trace, checkpoints, best)
                tampering.close()
                done = support.bench("verify", path, "--programs", 0, check=False)
                self.assertEqual(done.returncode, 1, done.stdout)
                lines = done.stdout.splitlines()
                for pattern in patterns:
                    self.assertRegex(done.stdout, r"mismatch: run %s \(.*" % key +
                                     pattern.replace("EVALUATION", str(evaluation)))
                self.assertRegex(lines[-1], r"^\d+ mismatch(es)? in 12 stored runs")
                self.assertTrue(all(key in line for line in lines[:-1]), "only the damaged run is named")
                self.assertEqual(verified(path)["mismatches"], len(lines) - 1)

    @staticmethod
    def change_trace(tampering, key, trace, evaluation):
        tampering.set(key, trace=ulp_up(trace, evaluation))
        return evaluation

    @staticmethod
    def lower_unrecorded(tampering, key, trace, best):
        """The value after the best made lower than the best: an improvement
        the store does not have."""
        values = numpy.frombuffer(trace, dtype="<f4").copy()
        values[best + 1] = values[best] - 1
        tampering.set(key, trace=values.tobytes())
        return best + 1

    def test_the_programs_read_a_wrong_value_as_the_library_does(self):
        """A value changed well beyond the text's six decimals, with the
        store's own records made to fit: only the models can tell."""
        path = copy_of_reference("wrong-value.db")
        tampering = Tampering(path)
        key, trace, _, best = tampering.run()
        values = numpy.frombuffer(trace, dtype="<f4").copy()
        true_value = float(values[best])
        values[best] -= 1
        tampering.set(key, trace=values.tobytes(), best_value=float(values[best]))
        tampering.db.execute("UPDATE improvements SET value = ? WHERE run = ? AND evaluation = ?",
                             (float(values[best]), key, best))
        tampering.close()
        done = support.bench("verify", path, "--programs", 100000, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn(", evaluation %d: the program " % best, done.stdout)
        self.assertIn(" wrote %r; the stored value " % objeval.format_value(true_value), done.stdout)
        self.assertIn(" reads %r\n" % objeval.format_value(float(values[best])), done.stdout)
        self.assertRegex(done.stdout, r"evaluation %d: the library gives" % best)
        self.assertEqual(len(done.stdout.splitlines()), 3, done.stdout)

    def test_stores_and_programs_it_cannot_use(self):
        old = copy_of_reference("old-schema.db")
        db = sqlite3.connect(old)
        db.execute("UPDATE meta SET value = '1' WHERE name = 'schema'")
        db.commit()
        db.close()
        empty = os.path.join(folder.path, "no-programs")
        os.makedirs(empty, exist_ok=True)
        cases = [((folder.file("none.db"),), "no store at"),
                 ((old,), "has store schema 1; this workbench reads schema 5"),
                 ((REFERENCE, "--bin", empty), "holds no program mirrowen, plovane")]
        for args, message in cases:
            with self.subTest(message):
                done = support.bench("verify", *args, check=False)
                self.assertEqual(done.returncode, 1)
                self.assertIn(message, done.stderr)


class Replay(unittest.TestCase):
    def test_every_run_gives_its_stored_digest(self):
        done = support.bench("replay", REFERENCE, "--jobs", 2)
        self.assertEqual(done.stdout, "replayed 12 of 12 runs: every run gave its stored digest\n")

    def test_a_sample_is_a_share_of_the_runs_picked_by_the_seed(self):
        done = support.bench("replay", REFERENCE, "--sample", 0.25, "--seed", 11, "--jobs", 2)
        self.assertEqual(done.stdout, "replayed 3 of 12 runs (sample 0.25, seed 11): every run gave its stored "
                                      "digest\n")
        unseeded = support.bench("replay", REFERENCE, "--sample", 0.1, "--jobs", 1)
        self.assertRegex(unseeded.stdout, r"^replayed 1 of 12 runs \(sample 0.1, seed \d+\)")

    def test_a_diverging_run_is_named_at_its_first_differing_evaluation(self):
        # A value is found exactly; a point to its block of 16 evaluations
        # between two checkpoints, or exactly where an improvement keeps it.
        path = copy_of_reference("diverging.db")
        tampering = Tampering(path)
        value_key, trace, _, best = tampering.run("solver = 'crs'")
        tampering.set(value_key, trace=ulp_up(trace, best))
        tampering.rechain(value_key, tampering.point_hashes(value_key))
        point_key, point_trace, _, _ = tampering.run("solver = 'de'")
        improved = set(tampering.improvements(point_key))
        plain = next(e for e in range(16, 10 ** 6) if not improved & set(range(16 * (e // 16), e + 1)))
        hashes = bytearray(tampering.point_hashes(point_key))
        hashes[16 * plain] ^= 1
        tampering.rechain(point_key, bytes(hashes))
        pinned_key, _, _, pinned_best = tampering.run("solver = 'de' AND key != '%s'" % point_key)
        n = tampering.db.execute("SELECT n FROM runs WHERE key = ?", (pinned_key,)).fetchone()[0]
        tampering.db.execute("UPDATE improvements SET point = ? WHERE run = ? AND evaluation = ?",
                             (bytes(4 * n), pinned_key, pinned_best))
        hashes = bytearray(tampering.point_hashes(pinned_key))
        hashes[16 * pinned_best] ^= 1
        tampering.rechain(pinned_key, bytes(hashes))
        short_key, trace, _, _ = tampering.run("solver = 'random'")
        count = len(trace) // 4
        tampering.set(short_key, trace=trace[:-8], evaluations=count - 2)
        tampering.rechain(short_key, tampering.point_hashes(short_key)[:-32])
        stale_key, trace, _, _ = tampering.run("solver = 'crs' AND key != '%s'" % value_key)
        tampering.set(stale_key, trace=ulp_up(trace, 2))  # the digest left as the run made it
        tampering.close()
        done = support.bench("replay", path, "--jobs", 2, check=False)
        self.assertEqual(done.returncode, 1)
        lines = done.stdout.splitlines()
        self.assertEqual(len(lines), 6, done.stdout)
        self.assertIn("divergence: run %s (crs on " % value_key, done.stdout)
        block = 16 * (plain // 16)
        value_from = narrowed(16 * (best // 16), best, tampering_improvements(path, value_key))
        pinned_from = narrowed(16 * (pinned_best // 16), pinned_best, tampering_improvements(path, pinned_key))
        said = {value_key: r"diverges at evaluation %d: the value \S+ stored, \S+ replayed \(the %d before agree\)\n"
                           % (best, best) if value_from == best else
                           r"diverges at evaluation %d at the latest: the value \S+ stored, \S+ replayed; a point "
                           r"from evaluation %d on may differ first \(the %d before agree\)\n"
                           % (best, value_from, value_from),
                point_key: r"diverges at an evaluation from %d to %d: another point, the values agreeing there "
                           r"\(the %d before agree\)\n" % (block, min(block + 16, len(point_trace) // 4) - 1, block),
                pinned_key: r"diverges at evaluation %d: another point \(the %d before agree\)\n"
                            % (pinned_best, pinned_best) if pinned_from == pinned_best else
                            r"diverges at an evaluation from %d to %d: another point, the values agreeing there "
                            r"\(the %d before agree\)\n" % (pinned_from, pinned_best, pinned_from),
                short_key: r"the replay ends after %d evaluations, the stored run after %d; the values of the first %d "
                           r"agree, and the points of the first %d \(a point is compared at the digest's "
                           r"checkpoints, every 16 evaluations\); stored done \(budget, %d evaluations\), "
                           r"replayed done \(budget, %d evaluations\)\n"
                           % (count, count - 2, count - 2, 16 * ((count - 3) // 16), count - 2, count),
                stale_key: r"diverges at evaluation 2: the value .*; the replay gives the stored digest: the stored "
                           r"evaluations are not the ones it was made from"}
        for key, pattern in said.items():
            self.assertRegex(done.stdout, r"run %s .*: %s" % (key, pattern))
        self.assertEqual(lines[-1], "replayed 12 of 12 runs: 5 diverged")

    def test_a_run_recorded_on_another_platform_is_named_not_counted_as_a_divergence(self):
        path = copy_of_reference("platform.db")
        tampering = Tampering(path)
        here = tampering.db.execute("SELECT platform FROM runs LIMIT 1").fetchone()[0]
        older = json.dumps(dict(json.loads(here), numpy="1.21.5"), sort_keys=True, separators=(",", ":"))
        # Another NumPy, and a run that differs: it cannot be compared digest for digest.
        other_key, trace, _, best = tampering.run("solver = 'crs'")
        tampering.set(other_key, trace=ulp_up(trace, best), platform=older)
        tampering.rechain(other_key, tampering.point_hashes(other_key))
        # Another NumPy, and the same run: nothing to say.
        same_key = tampering.run("solver = 'de'")[0]
        tampering.set(same_key, platform=older)
        tampering.close()
        done = support.bench("replay", path, "--jobs", 2, check=False)
        self.assertEqual(done.returncode, 3, done.stdout + done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(len(lines), 2, done.stdout)
        self.assertRegex(lines[0], r"^another platform: run %s \(crs on \S+ #\d\) differs, and ran here on another "
                                   r"numeric platform than it recorded \(numpy 1.21.5 stored, %s here\): the two "
                                   r"cannot be compared digest for digest$" % (other_key, json.loads(here)["numpy"]))
        self.assertEqual(lines[1], "replayed 12 of 12 runs: no run diverged on its own platform; 1 run on another "
                                   "platform, not compared")

        # The same run on its own platform still diverges, beside it.
        tampering = Tampering(path)
        key, trace, _, best = tampering.run("solver = 'random'")
        tampering.set(key, trace=ulp_up(trace, best))
        tampering.rechain(key, tampering.point_hashes(key))
        tampering.close()
        done = support.bench("replay", path, "--jobs", 2, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("divergence: run %s" % key, done.stdout)
        self.assertTrue(done.stdout.endswith("replayed 12 of 12 runs: 1 diverged; 1 run on another platform, not "
                                             "compared\n"), done.stdout)


class RecordBest(unittest.TestCase):
    """Every model of the suite carries a proven minimum, so record-best
    offers nothing for them: the cases run the command in this process with
    mirrowen's record withheld, as for a model without one."""

    MINIMA = os.path.join(support.PYTHON_DIR, "..", "models", "minima.tsv")

    def setUp(self):
        record = objeval.model("mirrowen")
        saved = record.minimum
        record.minimum = None
        self.addCleanup(setattr, record, "minimum", saved)

    def record_best(self, *args):
        """What `objeval-bench record-best ARGS` prints (its exit status must be 0)."""
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = cli.main(["record-best"] + [str(a) for a in args])
        self.assertEqual(status, 0, err.getvalue())
        return out.getvalue()

    def lowest_in_box(self, path, model):
        record = objeval.model(model)
        found = []
        db = sqlite3.connect(path)
        for value, point in db.execute("""SELECT improvements.value, improvements.point FROM improvements
                                          JOIN runs ON runs.key = improvements.run WHERE runs.model = ?""", (model,)):
            numbers = numpy.frombuffer(point, dtype="<f4")
            if value is not None and all(lo <= x <= hi for x, lo, hi in zip(numbers, record.lower, record.upper)):
                found.append((value, numbers))
        db.close()
        return min(found, key=lambda item: item[0])

    def test_nothing_is_offered_where_every_model_is_proven(self):
        done = subprocess.run(support.command("record-best", REFERENCE), capture_output=True, text=True,
                              env=support.environment())
        self.assertEqual((done.returncode, done.stdout), (0, ""))
        self.assertIn("nothing to offer: every model of the store has a proven minimum", done.stderr)

    def test_a_row_for_each_model_without_a_proven_minimum(self):
        path = copy_of_reference("named.db")
        db = sqlite3.connect(path)
        db.execute("UPDATE meta SET value = ? WHERE name = 'campaign_name'", ('smoke; "quoted"\\\ttab',))
        db.commit()
        db.close()
        rows = self.record_best(path).splitlines()
        self.assertEqual(len(rows), 1, "plovane's minimum is proven: only mirrowen's row")
        fields = rows[0].split("\t")
        self.assertEqual(len(fields), 7)
        model, status, value, text, point, source, run = fields
        self.assertEqual((model, status), ("mirrowen", "best_known"))
        best, numbers = self.lowest_in_box(path, "mirrowen")
        self.assertEqual(float.fromhex(value), best)
        self.assertEqual(value, hex_text(best))
        self.assertEqual(text, objeval.format_value(best))
        self.assertEqual(point, " ".join(float_text(x) for x in numbers))
        self.assertEqual(objeval.evaluate("mirrowen", numpy.array(point.split(), dtype=numpy.float32)), best)
        self.assertRegex(source, r"^run [0-9a-f]{16} of campaign smoke_ _quoted___tab, \d{4}-\d\d-\d\d$")
        self.assertRegex(run, r"^run=[0-9a-f]{16}$")
        self.assertNotIn(";", rows[0])

    def test_points_outside_the_models_box_are_not_offered(self):
        text = support.campaign_text(budget=10, repetitions=1, solvers=support.RANDOM, problems="""
[[problem]]
model = "mirrowen"
lower = 0
upper = 20
start = 5
""")
        path = folder.file("wide.db")
        support.bench("run", support.write(folder.path, "wide.toml", text), "--db", path, "--jobs", 1, "--quiet")
        row = self.record_best(path).split("\t")
        best, numbers = self.lowest_in_box(path, "mirrowen")
        self.assertEqual(float.fromhex(row[2]), best)
        self.assertEqual(row[4], " ".join(float_text(x) for x in numbers))
        self.assertTrue(all(float(x) <= 10 for x in row[4].split()))
        self.assertGreater(support.count(path, "SELECT count(*) FROM improvements"), 1,
                           "the wider box gave improvements outside the model's own")

    def test_write_adds_or_lowers_best_known_rows_and_keeps_the_rest(self):
        with open(self.MINIMA) as file:
            original = [line for line in file.read().splitlines() if not line.startswith("mirrowen\t")]
        offered = self.record_best(REFERENCE).rstrip("\n")
        found = float.fromhex(offered.split("\t")[2])
        bounds = "lower=%s\tupper=%s\tallowance=0x1p-10" % (hex_text(found / 4), hex_text(found * 3))
        higher = "mirrowen\tbest_known\t%s\t%s\t%s\tan earlier run\t%s" % (
            hex_text(found * 2), objeval.format_value(found * 2), offered.split("\t")[4], bounds)
        lower = higher.replace(hex_text(found * 2), hex_text(found / 2))
        exact = "\t".join(lower.replace("best_known", "exact").split("\t")[:6])
        # (what, the file's mirrowen row or None, what is printed, the row after)
        cases = [("no row yet", None, "added " + offered, offered),
                 ("a higher best_known row, its bounds kept", higher, "lowered mirrowen from",
                  offered + "\t" + bounds),
                 ("a lower best_known row", lower, "kept mirrowen: ", lower),
                 ("an exact row", exact, "kept mirrowen: its row is exact", exact)]
        for what, existing, printed, after in cases:
            with self.subTest(what):
                lines = list(original)
                if existing is not None:
                    lines.insert(len(lines) - 1, existing)
                path = support.write(folder.path, "minima.tsv", "".join(line + "\n" for line in lines))
                self.assertIn(printed, self.record_best(REFERENCE, "--write", path))
                with open(path) as file:
                    written = file.read().splitlines()
                row = [line for line in written if line.startswith("mirrowen\t")]
                self.assertEqual(row, [after])
                self.assertEqual([line for line in written if not line.startswith("mirrowen\t")],
                                 [line for line in lines if not line.startswith("mirrowen\t")],
                                 "comments and other rows are kept as they were")
                names = [line.split("\t")[0] for line in written if not line.startswith("#")]
                if existing is None:
                    self.assertEqual(names, sorted(names), "a new row goes where its name sorts")


    def test_the_minima_files_writer_takes_only_best_known_rows(self):
        """objeval-certify writes what record-best offers; a row it cannot
        keep leaves the file as it was, and a file it writes keeps its mode."""
        offered = self.record_best(REFERENCE).rstrip("\n")
        fields = offered.split("\t")
        last = "zz\tbest_known\t0x1p+0\t1.000000\t0\ts\trun=x"
        path = support.write(folder.path, "writer.tsv", "# a comment\n%s\n" % last)
        os.chmod(path, 0o640)
        writer = [best._writer(), "--record-best", path]
        cases = [("a semicolon", offered.replace("campaign", "camp;aign")),
                 ("another status", offered.replace("best_known", "exact")),
                 ("no such model", "\t".join(["nomodel"] + fields[1:])),
                 ("no value", "\t".join(fields[:2] + ["x"] + fields[3:])),
                 ("six fields", "\t".join(fields[:6])),
                 ("two rows of one model", offered + "\n" + offered)]
        for what, rows in cases:
            with self.subTest(what):
                done = subprocess.run(writer, input=rows + "\n", capture_output=True, text=True)
                self.assertEqual((done.returncode, done.stdout), (1, ""), done.stderr)
                self.assertIn("objeval-certify: the row offered ", done.stderr)
                with open(path) as file:
                    self.assertEqual(file.read(), "# a comment\n%s\n" % last)
        done = subprocess.run(writer, input=offered + "\n", capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout), (0, "added %s\n" % offered), done.stderr)
        with open(path) as file:
            self.assertEqual(file.read().splitlines(), ["# a comment", offered, last])
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)
        self.assertEqual([name for name in os.listdir(folder.path) if name.startswith(".writer")], [])

if __name__ == "__main__":
    unittest.main()
