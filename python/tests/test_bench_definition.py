"""A run's definition and its JSON form: the text the store keeps and a
worker is handed, read back byte for byte; a text that is not a definition
refused with what is wrong with it."""

import contextlib
import dataclasses
import hashlib
import json
import os
import shutil
import sqlite3
import unittest

from objeval.bench.campaigns import campaign as campaigns
from objeval.bench.runs.definition import DefinitionError, RunDefinition
from objeval.bench.runs.runner import execute_run_safely

import bench_support as support

ROOT = os.path.dirname(support.PYTHON_DIR)
# The SHA-256 of the canonical JSON of every planned run's definition (one
# line each, in the plan's order), as the workbench has stored them since
# the store's first schema: a store made from these campaigns holds these
# texts, and a form that changed by a byte would change them.
PINNED = {
    os.path.join(support.HERE, "data", "study", "study.toml"):
        "4822b7dd68fd2868e8e1dff2ccbde7bef6031a3543a412d87f82a3093c9e2725",
    os.path.join(ROOT, "reference", "baseline-1.toml"):
        "23731e3fccaf6cc5b5acf881f5691c393c554fc588857cd262cebd24a9375caf",
}


def plan_texts(campaign):
    return [run.definition.to_json() for run in campaign.iter_runs()]


class JsonForm(unittest.TestCase):

    def assert_round_trip(self, text):
        definition = RunDefinition.from_json(text)
        self.assertEqual(definition.to_json(), text)
        self.assertEqual(RunDefinition.from_json(definition.to_json()), definition)
        return definition

    def test_the_committed_campaigns_give_the_pinned_texts_and_read_back_byte_for_byte(self):
        for path, digest in PINNED.items():
            with self.subTest(os.path.basename(path)):
                texts = plan_texts(campaigns.load(path))
                self.assertEqual(hashlib.sha256("\n".join(texts).encode()).hexdigest(), digest)
                for text in texts:
                    self.assert_round_trip(text)

    def test_every_stored_definition_of_the_smoke_store_reads_back_byte_for_byte(self):
        with contextlib.closing(sqlite3.connect(support.smoke()[1])) as db:
            rows = db.execute("SELECT key, definition FROM runs ORDER BY key").fetchall()
            meta = dict(db.execute("SELECT name, value FROM meta"))
        self.assertEqual(len(rows), 12)
        planned = {run.key: run for run in campaigns.from_store(meta).iter_runs()}
        for key, text in rows:
            with self.subTest(key):
                definition = self.assert_round_trip(text)
                self.assertEqual(definition.key, key)
                self.assertEqual(definition, planned[key].definition, "the plan's definition, field for field")
                self.assertEqual(json.dumps(json.loads(text), sort_keys=True, separators=(",", ":")), text)
                self.assertEqual(definition.budget_evaluations, definition.budget_units * (definition.problem["n"] + 1))

    def test_a_python_solvers_source_path_is_in_the_form_and_nowhere_else(self):
        folder = support.Folder()
        self.addCleanup(folder.cleanup)
        shutil.copy(os.path.join(ROOT, "docs", "examples", "one_plus_one.py"), folder.file("es.py"))
        path = support.write(folder.path, "own.toml", support.campaign_text(
            budget=3, repetitions=1, problems='[[problem]]\nmodel = "mirrowen"\n',
            solvers='[[solver]]\nname = "es"\nlibrary = "python"\nfile = "es.py"\n' + support.RANDOM))
        own, builtin = [run.definition for run in campaigns.load(path).runs]
        self.assertEqual(own.source_path, folder.file("es.py"))
        self.assertEqual(json.loads(self.assert_round_trip(own.to_json()).to_json())["source_path"], own.source_path)
        self.assertIsNone(builtin.source_path)
        self.assertNotIn("source_path", json.loads(self.assert_round_trip(builtin.to_json()).to_json()))

    def test_the_budget_keeps_its_keys_and_the_identity_makes_the_key(self):
        from objeval.bench.base.identity import run_key
        definition = campaigns.load("c.toml", text=support.campaign_text(budget=7)).runs[0].definition
        form = json.loads(definition.to_json())
        self.assertEqual((form["budget"], form["evaluations"]), (7, 7 * 13))
        self.assertEqual((definition.budget_units, definition.budget_evaluations), (7, 7 * 13))
        self.assertEqual(run_key(definition.identity()), definition.key)


class Malformed(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.good = json.loads(campaigns.load("c.toml", text=support.campaign_text()).runs[0].definition.to_json())

    def changed(self, **changes):
        form = dict(self.good)
        for key, value in changes.items():
            if value is None:
                del form[key]
            else:
                form[key] = value
        return json.dumps(form)

    def test_a_text_that_is_not_a_definition_is_refused_saying_why(self):
        problem_without_n = {k: v for k, v in self.good["problem"].items() if k != "n"}
        cases = [
            ("not JSON", "{not json", "not JSON: Expecting property name"),
            ("not a text", None, "not JSON: the JSON object must be str"),
            ("an array", "[1, 2]", "not a run's definition: a JSON array, not an object"),
            ("a key missing", self.changed(seed=None), "it lacks 'seed'"),
            ("keys missing", self.changed(key=None, evaluations=None), "it lacks 'evaluations', 'key'"),
            ("an unknown key", self.changed(budget_units=20), "it holds 'budget_units', which a definition has not"),
            ("a repetition as text", self.changed(repetition="1"), "its 'repetition' must be a whole number, not \"1\""),
            ("a budget as a truth value", self.changed(budget=True), "its 'budget' must be a whole number, not true"),
            ("a fractional seed", self.changed(seed=1.5), "its 'seed' must be a whole number, not 1.5"),
            ("a key as a number", self.changed(key=12), "its 'key' must be a text, not 12"),
            ("a start point of text", self.changed(start_point=["0.5"]), "its 'start_point' must be a list of numbers"),
            ("a start point of NaN", self.changed(start_point=[float("nan")]), "not JSON: NaN is not a number"),
            ("a source path as a number", self.changed(source_path=3), "its 'source_path' must be a text, not 3"),
            ("a problem as a list", self.changed(problem=[1]), "its 'problem' must be an object, not [1]"),
            ("a problem without N", self.changed(problem=problem_without_n),
             "its problem's 'n' must be a whole number, not absent"),
            ("a solver without a library", self.changed(solver={"name": "crs"}),
             "its solver's 'library' must be a text, not absent"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                with self.assertRaises(DefinitionError) as raised:
                    RunDefinition.from_json(text)
                self.assertIn(message, str(raised.exception))
                self.assertIsInstance(raised.exception, ValueError)

    def test_a_worker_handed_one_fails_the_run_and_goes_on(self):
        result = execute_run_safely(self.changed(seed=None))
        self.assertEqual((result.key, result.status, result.stop_reason), ("?", "failed", "error"))
        self.assertIn("the run could not be carried out: DefinitionError: not a run's definition: it lacks 'seed'",
                      result.message)

    def test_a_definition_is_frozen(self):
        definition = RunDefinition.from_json(json.dumps(self.good))
        with self.assertRaises(dataclasses.FrozenInstanceError):
            definition.seed = 1
        self.assertIsInstance(definition.start_point, tuple)


if __name__ == "__main__":
    unittest.main()
