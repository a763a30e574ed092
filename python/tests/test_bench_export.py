"""Exports as the other tools read them: the CSV read back by pandas (every
value of the reference study exact with the documented recipe, keys never
numbers, names never formulas), and the IOH layout parsed as IOHanalyzer's
and iohinspector's readers parse it (their published format: the JSON
meta-data's keys and version, the "evaluations raw_y" header, runs split
where the evaluations start again at 1), the optimum f_L with each problem,
failed runs kept and marked, function numbers from the model's name; an
export into an earlier export's folder replaces it, into any other folder
that holds files is refused."""

import csv
import json
import math
import os
import unittest

import numpy as np

from objeval.bench.study import export, published
from objeval.bench.study.published import load_results

import bench_support as support

REPOSITORY = os.path.dirname(support.PYTHON_DIR)
BASELINE_PUBLISHED = os.path.join(REPOSITORY, "reference", "baseline-1.published.jsonl.xz")

folder = None
SMOKE_DB = None
SMOKE_PUBLISHED = None


def setUpModule():
    global folder, SMOKE_DB, SMOKE_PUBLISHED
    folder = support.Folder()
    SMOKE_DB, SMOKE_PUBLISHED = support.published_smoke(folder)


def tearDownModule():
    folder.cleanup()


def read_rows(path):
    with open(path, newline="") as file:
        return list(csv.reader(file))


def pandas():
    try:
        import pandas as module
    except ImportError:  # scripts/deps.sh --tests installs it
        raise unittest.SkipTest("pandas is not installed (Debian: python3-pandas)") from None
    return module


# -------------------------------------------------------------------- CSV

class Formats(unittest.TestCase):
    def test_the_command_and_its_docs_read_the_table(self):
        # Every format of the table is the command's choice and has its
        # command line in the docs; the command offers no other.
        done = support.bench("export", "--help")
        self.assertIn("{%s}" % ",".join(form.name for form in export.FORMATS), done.stdout)
        with open(os.path.join(support.PYTHON_DIR, "..", "docs", "workbench", "exports.md"), encoding="utf-8") as file:
            docs = file.read()
        for form in export.FORMATS:
            self.assertIn("objeval-bench export DB --format %s --out %s" % (form.name, form.out), docs)
            self.assertIn(form.description.split(",")[0], done.stdout.replace("\n", " ").replace("  ", " "))


class Csv(unittest.TestCase):
    def test_a_store_has_every_evaluation(self):
        out = folder.file("smoke.csv")
        done = support.bench("export", SMOKE_DB, "--format", "csv", "--out", out)
        self.assertEqual(done.stdout, "exported 12 runs (2,880 rows) of %s to %s\n" % (SMOKE_DB, out))
        rows = read_rows(out)
        self.assertEqual(rows[0], ["run", "problem", "model", "solver", "repetition", "evaluation", "value",
                                   "best_so_far"])
        stored = support.runs(SMOKE_DB)
        by_run = {}
        for row in rows[1:]:
            self.assertTrue(row[0].startswith("k"))
            by_run.setdefault(row[0][1:], []).append(row)
        self.assertEqual(sorted(by_run), sorted(stored))
        for key, found in by_run.items():
            row = stored[key][0]
            trace = np.frombuffer(row["trace"], dtype="<f4")
            with self.subTest(run=key):
                self.assertEqual({tuple(r[1:5]) for r in found},
                                 {(row["problem"], row["problem"], row["solver"], str(row["repetition"]))})
                self.assertEqual([int(r[5]) for r in found], list(range(1, len(trace) + 1)))
                # Read as doubles, the values are the stored float32 widened exactly.
                values = np.array([float(r[6]) for r in found])
                np.testing.assert_array_equal(values, trace.astype(np.float64))
                np.testing.assert_array_equal(np.array([float(r[7]) for r in found]),
                                              np.fmin.accumulate(trace.astype(np.float64)))

    def test_a_published_result_has_its_improvements(self):
        out = folder.file("smoke-published.csv")
        done = support.bench("export", SMOKE_PUBLISHED, "--format", "csv", "--out", out)
        self.assertIn("keeps each run's improvements, not every evaluation: the CSV has one row per improvement",
                      done.stderr)
        rows = read_rows(out)
        improvements = sum(len(found) for _, found in support.runs(SMOKE_DB).values())
        self.assertEqual(len(rows) - 1, improvements)
        self.assertIn("(%s rows)" % "{:,}".format(improvements), done.stdout)
        # NaN is an empty field; a first value that is NaN keeps its row.
        nan_start = support.hand_store(folder.file("nan-csv.db"), [("n", "model-n", 1, 1)], ["A"],
                                       [("n", "A", 1, "done", [float("nan"), 2, 1], None)])
        support.bench("export", nan_start, "--format", "csv", "--out", folder.file("nan.csv"))
        self.assertEqual([row[5:] for row in read_rows(folder.file("nan.csv"))[1:]],
                         [["1", "", ""], ["2", "2.0", "2.0"], ["3", "1.0", "1.0"]])

    def test_every_value_of_the_reference_study_reads_back_exactly(self):
        """The documented recipe (read_csv, or pandas with
        float_precision="round_trip") gets every value of the reference
        study's published result bit for bit, and pandas' default reader
        every key as text; the default converter is as documented."""
        pd = pandas()
        if not os.path.exists(BASELINE_PUBLISHED):
            self.skipTest("the reference study is not published here")
        out = folder.file("baseline.csv")
        support.bench("export", BASELINE_PUBLISHED, "--format", "csv", "--out", out)
        results = load_results(BASELINE_PUBLISHED)
        expected_values = np.concatenate([run.improved_values for run in results.runs])
        expected_best = np.concatenate([np.fmin.accumulate(run.improved_values) for run in results.runs])
        expected_keys = np.concatenate([[run.key] * len(run.improved_values) for run in results.runs])
        frame = export.read_csv(out)
        np.testing.assert_array_equal(frame["value"].to_numpy(), expected_values)
        np.testing.assert_array_equal(frame["best_so_far"].to_numpy(), expected_best)
        self.assertEqual(frame["run"].tolist(), expected_keys.tolist())
        # pandas' default reader: every key is text (some keys alone would
        # read as numbers, 54603213304196e5 among them)...
        default = pd.read_csv(out)
        self.assertEqual(default["run"].dtype, object)
        self.assertTrue(all(isinstance(key, str) and key.startswith("k") for key in default["run"]))
        self.assertTrue(any(_reads_as_number(key) for key in set(expected_keys)))
        # ... and its converter is the one default_reader_value describes:
        # off by a unit in the last place for some values.
        texts = [export.number_text(v) for v in expected_values[:20000]]
        got = default["value"].to_numpy()[:20000]
        emulated = np.array([export.default_reader_value(t) if t else math.nan for t in texts])
        np.testing.assert_array_equal(got, emulated)
        self.assertGreater(np.sum(got != expected_values[:20000]), 0)

    def test_some_values_have_no_text_the_default_converter_reads_right(self):
        """Why the file documents a recipe: -982.1881103515625 (a float32)
        has no decimal text of 15 to 17 significant digits that both rounds
        to it correctly and reads as it with pandas' default converter."""
        value = -982.1881103515625
        self.assertEqual(float(np.float32(value)), value)
        candidates = []
        for digits in (15, 16, 17):
            step = 10.0 ** (2 - digits + 1)
            base = round(value / step)
            for m in range(base - 50, base + 51):
                candidates.append("%de%d" % (m, 2 - digits + 1))
        right = [text for text in candidates if float(text) == value]
        self.assertTrue(right)
        self.assertEqual([text for text in right if export.default_reader_value(text) == value], [])

    def test_names_never_become_formulas_and_the_guard_undoes(self):
        names = ["=1+2", "+A", "-B", "@SUM(1)", "'quoted", "\tTab", "plain", "NA", "1e5"]
        problems = [(name + "-p", "model-x", 1, 1) for name in names]
        runs = [(name + "-p", name, 1, "done", [2, 1], None) for name in names]
        path = support.hand_store(folder.file("formulas.db"), problems, names, runs)
        out = folder.file("formulas.csv")
        support.bench("export", path, "--format", "csv", "--out", out)
        rows = read_rows(out)[1:]
        for row in rows:
            for field in (row[1], row[3]):
                self.assertFalse(field.startswith(("=", "+", "-", "@", "\t", "\r")), field)
        self.assertIn("'=1+2", {row[3] for row in rows})
        self.assertIn("''quoted", {row[3] for row in rows})
        self.assertEqual([export.unguarded(export.guarded(name)) for name in names], names)
        try:
            frame = export.read_csv(out)
        except ImportError:
            self.skipTest("pandas is not installed")
        self.assertEqual(sorted(set(frame["solver"])), sorted(names))
        self.assertEqual(sorted(set(frame["problem"])), sorted(name + "-p" for name in names))


def _reads_as_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


# -------------------------------------------------------------------- IOH

REQUIRED = ("version", "suite", "function_id", "function_name", "maximization", "algorithm", "attributes",
            "scenarios")


def version_at_least(version, least):
    return [int(part) for part in version.split(".")] >= [int(part) for part in least.split(".")]


def parse_ioh(test, out):
    """{(algorithm, function name, instance): run} of an IOH export, read
    as the published readers read it: iohinspector (the JSON's required
    keys; the data file's columns named by its first line; rows that are
    not numbers dropped; runs numbered where "evaluations" is 1) and
    IOHanalyzer (a "version" from 0.3.3 on; columns named by the first
    line, and "evaluations" and "raw_y" among them; runs between header
    lines, one per meta-data run in order). Both must agree."""
    found = {}
    for folder_name in sorted(os.listdir(out)):
        if folder_name == export.MARK:
            continue
        for name in sorted(os.listdir(os.path.join(out, folder_name))):
            if not name.endswith(".json"):
                continue
            test.assertRegex(name, r"^IOHprofiler_f\d+_[\w.-]+\.json$")
            with open(os.path.join(out, folder_name, name)) as file:
                meta = json.load(file)
            for key in REQUIRED:
                test.assertIn(key, meta)
            test.assertTrue(version_at_least(meta["version"], "0.3.3"))
            test.assertIs(meta["maximization"], False)
            test.assertEqual(meta["attributes"], ["evaluations", "raw_y"])
            test.assertIsInstance(meta["function_id"], int)
            test.assertTrue(0 <= meta["function_id"] < 2 ** 16)  # iohinspector's UInt16
            attributes = dict(pair for item in meta.get("experiment_attributes", []) for pair in item.items())
            for scenario in meta["scenarios"]:
                data = os.path.join(out, folder_name, scenario["path"])
                test.assertRegex(scenario["path"], r"^data_f%d_[\w.-]+/IOHprofiler_f%d_DIM%d\.dat$"
                                 % (meta["function_id"], meta["function_id"], scenario["dimension"]))
                with open(data) as file:
                    lines = file.read().splitlines()
                header = lines[0].split()
                test.assertEqual(header, ["evaluations", "raw_y"])
                # iohinspector: numbers only, a run starts at evaluation 1.
                inspector_runs = []
                for line in lines:
                    fields = line.split(" ")
                    try:
                        evaluation, value = float(fields[0]), float(fields[1])
                    except ValueError:
                        continue
                    if evaluation == 1:
                        inspector_runs.append([])
                    inspector_runs[-1].append((int(evaluation), value))
                # IOHanalyzer: a header line (no digit in its first field) opens a run.
                analyzer_runs = []
                for line in lines:
                    first, second = line.split(" ")
                    if not any(c.isdigit() for c in first):
                        test.assertEqual([first, second], header)
                        analyzer_runs.append([])
                    else:
                        analyzer_runs[-1].append((int(first), float(second)))
                test.assertEqual(inspector_runs, analyzer_runs)
                test.assertEqual(len(analyzer_runs), len(scenario["runs"]))
                for run, records in zip(scenario["runs"], analyzer_runs):
                    test.assertEqual(set(run["best"]), {"evals", "x", "y"})  # iohinspector's Solution
                    evaluations = [e for e, _ in records]
                    values = [v for _, v in records]
                    test.assertEqual(evaluations[0], 1)
                    test.assertEqual(evaluations, sorted(set(evaluations)))
                    test.assertEqual(values, sorted(values, reverse=True))
                    test.assertEqual(evaluations[-1], run["evals"])
                    test.assertEqual(values[-1], run["best"]["y"])
                    test.assertIn(run["failed"], (0, 1))
                    found[meta["algorithm"]["name"], meta["function_name"], run["instance"]] = {
                        "evals": run["evals"], "best": run["best"]["y"], "records": records,
                        "failed": run["failed"], "id": meta["function_id"],
                        "optimum": attributes.get("optimum"), "optimum_kind": attributes.get("optimum_kind")}
    return found


class Ioh(unittest.TestCase):
    def test_layout_parses_as_the_readers_parse_it(self):
        path = support.hand_made(folder.file("ioh.db"))
        support.bench("publish", path)
        for source in (path, published.default_path(path)):
            out = folder.file("ioh-" + os.path.basename(source))
            done = support.bench("export", source, "--format", "ioh", "--out", out)
            with self.subTest(source=os.path.basename(source)):
                # The failed run is kept, marked; nothing is left out.
                self.assertIn("1 failed run kept with their values and marked", done.stderr)
                self.assertNotIn("left out", done.stderr)
                self.assertIn("14 runs", done.stdout)
                runs = parse_ioh(self, out)
                self.assertEqual(len(runs), 14)
                self.assertEqual(runs[("C", "q", 1)]["failed"], 1)
                self.assertEqual(runs[("C", "q", 1)]["records"], [(1, 5.0), (2, -10.0)])
                self.assertEqual(runs[("A", "p", 2)]["failed"], 0)
                self.assertEqual(runs[("A", "p", 2)]["records"], [(1, 2.0), (2, 1.0), (4, -2.0 ** -24)])
                # A block that stagnated ends with the run's last evaluation.
                self.assertEqual(runs[("B", "p", 2)]["records"], [(1, 2.0), (2, 0.125), (3, 0.125)])
                # A NaN after the start is no improvement.
                self.assertEqual(runs[("C", "r", 1)]["records"], [(1, 0.0), (2, 0.0)])
                # The optimum is the report's f_L (these models have no record):
                # the best value found, p's -2^-24, q's -3 (not the failed run's -10).
                self.assertEqual((runs[("A", "p", 1)]["optimum"], runs[("A", "p", 1)]["optimum_kind"]),
                                 (repr(-2.0 ** -24), "found"))
                self.assertEqual((runs[("A", "q", 1)]["optimum"], runs[("A", "q", 1)]["optimum_kind"]),
                                 ("-3.0", "found"))
                # Problems of models the suite does not have still get distinct numbers.
                self.assertEqual(len({run["id"] for (_, problem, _), run in runs.items()}), 4)

    def test_a_nan_start_is_no_value_yet(self):
        path = support.hand_store(folder.file("nan-ioh.db"), [("n", "model-n", 1, 1)], ["A"],
                                  [("n", "A", 1, "done", [float("nan"), 2, 1], None)])
        out = folder.file("nan-ioh")
        support.bench("export", path, "--format", "ioh", "--out", out)
        self.assertEqual(parse_ioh(self, out)[("A", "n", 1)]["records"], [(1, math.inf), (2, 2.0), (3, 1.0)])

    def test_function_numbers_come_from_the_model(self):
        """The smoke campaign's problems are numbered by their models, as
        the suite's fixed order of its models has them, whatever their place in the
        campaign, so that studies agree: mirrowen from random starts in its
        own box is function 1; plovane from a start of its own is plovane
        (8) plus 100 times a variant drawn from its definition."""
        out = folder.file("smoke-ioh")
        support.bench("export", SMOKE_DB, "--format", "ioh", "--out", out)
        runs = parse_ioh(self, out)
        ids = {problem: run["id"] for (_, problem, _), run in runs.items()}
        self.assertEqual(ids["mirrowen"], 1)
        self.assertEqual(ids["plovane"] % 100, 8)
        self.assertGreaterEqual(ids["plovane"], 200)
        self.assertEqual((export.MODEL_IDS["mirrowen"], export.MODEL_IDS["plovane"], export.MODEL_IDS["dravolt"]),
                         (1, 8, 36))
        import objeval
        self.assertEqual(set(export.MODEL_IDS), set(objeval.models()))
        self.assertEqual(len(set(export.MODEL_IDS.values())), len(export.MODEL_IDS))
        problems = {problem.name: problem for problem in load_results(SMOKE_DB).problems}
        plovane, mirrowen = problems["plovane"], problems["mirrowen"]
        # The same problem under another name is the same function.
        renamed = type(plovane)("another name", plovane.model, plovane.n, plovane.lower, plovane.upper,
                                plovane.start, dict(plovane.settings, name="another name"))
        self.assertEqual(export.function_id(renamed), ids["plovane"])
        # The model's own box from its standard start: the model's number plus 100.
        record = objeval.model("plovane")
        standard = type(plovane)("p", "plovane", plovane.n, list(record.lower), list(record.upper), "standard",
                                 dict(plovane.settings, name="p", start="standard",
                                      start_point=[float(x) for x in record.start]))
        self.assertEqual(export.function_id(standard), 108)
        # Another box: another function of the model, the same in every study.
        boxed = type(mirrowen)("boxed", "mirrowen", mirrowen.n, [0.0] * mirrowen.n, [0.5] * mirrowen.n, "random",
                               dict(mirrowen.settings, name="boxed", upper=[0.5] * mirrowen.n))
        self.assertEqual(export.function_id(boxed) % 100, 1)
        self.assertGreaterEqual(export.function_id(boxed), 200)

    def test_an_earlier_export_is_replaced_and_other_folders_refused(self):
        out = folder.file("again-ioh")
        support.bench("export", support.hand_made(folder.file("first.db")), "--format", "ioh", "--out", out)
        # Another study into the same folder: the first one's files are gone.
        support.bench("export", SMOKE_DB, "--format", "ioh", "--out", out)
        names = {problem for (_, problem, _) in parse_ioh(self, out)}
        self.assertEqual(names, {"plovane", "mirrowen"})
        listed = set()
        for root, _, files in os.walk(out):
            listed.update(os.path.relpath(os.path.join(root, f), out) for f in files)
        with open(os.path.join(out, export.MARK)) as file:
            self.assertEqual(set(file.read().splitlines()[1:]) | {export.MARK}, listed)
        # A folder holding anything else is refused, and left as it was.
        solver_folder = sorted(name for name in os.listdir(out) if name != export.MARK)[0]
        for extra in ("notes.txt", os.path.join(solver_folder, "mine.json")):
            with self.subTest(extra=extra):
                other = folder.file("other-" + os.path.basename(extra))
                support.bench("export", SMOKE_DB, "--format", "ioh", "--out", other)
                with open(os.path.join(other, extra), "w") as file:
                    file.write("mine\n")
                before = sorted(os.walk(other))
                done = support.bench("export", SMOKE_DB, "--format", "ioh", "--out", other, check=False)
                self.assertEqual(done.returncode, 1)
                self.assertIn("holds files that are not an earlier IOH export of objeval-bench (%s)" % extra,
                              done.stderr)
                self.assertEqual(sorted(os.walk(other)), before)
        plain = folder.file("plain-folder")
        os.mkdir(plain)
        with open(os.path.join(plain, "data.csv"), "w") as file:
            file.write("x\n")
        done = support.bench("export", SMOKE_DB, "--format", "ioh", "--out", plain, check=False)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(os.listdir(plain), ["data.csv"])

    def test_files_are_named_safely_whatever_the_names(self):
        odd = "../<odd> & \"name\"\n$x"
        path = support.hand_store(folder.file("odd-ioh.db"), [(odd, "model-o", 2, 1)], [odd],
                                  [(odd, odd, 1, "done", [3, 2, 1], None)])
        out = folder.file("odd-ioh")
        before = set(os.listdir(folder.path))
        support.bench("export", path, "--format", "ioh", "--out", out)
        self.assertEqual(set(os.listdir(folder.path)) - before, {"odd-ioh"})
        self.assertEqual(sorted(os.listdir(out)), ["01-__odd_____name___x", export.MARK])
        number = parse_ioh(self, out)[(odd, odd, 1)]["id"]
        self.assertEqual(sorted(os.listdir(os.path.join(out, "01-__odd_____name___x"))),
                         ["IOHprofiler_f%d___odd_____name___x.json" % number, "data_f%d___odd_____name___x" % number])
        # The names themselves are the meta-data's, whole.
        found = parse_ioh(self, out)[(odd, odd, 1)]
        self.assertEqual((found["evals"], found["best"], found["records"]), (3, 1.0, [(1, 3.0), (2, 2.0), (3, 1.0)]))


if __name__ == "__main__":
    unittest.main()
