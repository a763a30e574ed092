"""Solvers of one's own (library = "python"): found without running them,
held to the source they were defined with in run, replay and reproduce."""

import contextlib
import hashlib
import json
import os
import shutil
import sqlite3
import sys
import unittest

from objeval.bench.runs import solvers

import bench_support as support

ROOT = os.path.dirname(support.PYTHON_DIR)
EXAMPLE = os.path.join(ROOT, "docs", "examples", "one_plus_one.py")
CAMPAIGN = support.campaign_text(budget=3, repetitions=2, name="own", problems='[[problem]]\nmodel = "mirrowen"\n',
                                 solvers='[[solver]]\nname = "es"\nlibrary = "python"\nfile = "es.py"\n'
                                         'options = { sigma = 0.3 }\n')


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def stored(db, columns):
    with contextlib.closing(sqlite3.connect(db)) as store:
        return store.execute("SELECT %s FROM runs ORDER BY key" % columns).fetchall()


class OwnSolver(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = support.Folder()
        shutil.copy(EXAMPLE, cls.folder.file("es.py"))
        with open(cls.folder.file("own.toml"), "w") as file:
            file.write(CAMPAIGN)
        cls.db = cls.folder.file("own.db")
        support.bench("run", cls.folder.file("own.toml"), "--jobs", 1, "--quiet")
        # A package whose __init__ would leave a mark if it ran, holding the
        # same solver, declared as an entry point by an installed package.
        package = cls.folder.file("site/ownpkg")
        os.makedirs(package)
        with open(os.path.join(package, "__init__.py"), "w") as file:
            file.write("open(%r, 'w').close()\n" % cls.folder.file("package-ran"))
        shutil.copy(EXAMPLE, os.path.join(package, "es.py"))
        info = cls.folder.file("site/own_solvers-1.0.dist-info")
        os.makedirs(info)
        with open(os.path.join(info, "METADATA"), "w") as file:
            file.write("Metadata-Version: 2.1\nName: own-solvers\nVersion: 1.0\n")
        with open(os.path.join(info, "entry_points.txt"), "w") as file:
            file.write("[objeval.solvers]\none-plus-one = ownpkg.es:minimise\n")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @contextlib.contextmanager
    def changed_source(self):
        path = self.folder.file("es.py")
        with open(path) as file:
            text = file.read()
        with open(path, "a") as file:
            file.write("# tuned\n")
        try:
            yield
        finally:
            with open(path, "w") as file:
                file.write(text)

    def test_faults_are_named_by_their_key(self):
        cases = [
            ({}, None, "needs one of file"),
            ({"file": "es.py", "module": "ownpkg.es"}, "module", "needs one of file"),
            ({"file": "missing.py"}, "file", "no file"),
            ({"file": "es.py", "function": "not a name"}, "function", "the name of a function"),
            ({"file": "es.py", "algorithm": "cma"}, "algorithm", "takes no algorithm"),
            ({"file": "es.py", "options": {"maxeval": 5}}, "options", "from the campaign's budget"),
            ({"module": "no_such_module_of_ours"}, "module", "no Python source file"),
            ({"entry_point": "no-such-solver"}, "entry_point", "no installed package declares"),
        ]
        for table, key, text in cases:
            with self.subTest(table=table):
                with self.assertRaises(solvers.SolverError) as caught:
                    solvers.resolve(dict(table, library="python"), self.folder.path)
                self.assertEqual(caught.exception.key, key)
                self.assertIn(text, str(caught.exception))

    def test_a_module_and_an_entry_point_are_found_without_running_them(self):
        sys.path.insert(0, self.folder.file("site"))
        try:
            by_module = solvers.resolve({"library": "python", "module": "ownpkg.es"})
            by_entry = solvers.resolve({"library": "python", "entry_point": "one-plus-one"})
        finally:
            sys.path.remove(self.folder.file("site"))
        self.assertFalse(os.path.exists(self.folder.file("package-ran")), "the package's __init__ did not run")
        self.assertNotIn("ownpkg", sys.modules)
        self.assertEqual(by_module["source_sha256"], sha256(EXAMPLE))
        self.assertEqual({key: by_entry[key] for key in ("module", "function", "package", "source_sha256")},
                         {"module": "ownpkg.es", "function": "minimise", "package": "own-solvers 1.0",
                          "source_sha256": sha256(EXAMPLE)})

    def test_a_run_records_its_source_and_replays_only_when_named(self):
        definitions = [json.loads(text) for text, in stored(self.db, "definition")]
        self.assertEqual(len(definitions), 2)
        for definition in definitions:
            solver = definition["solver"]
            self.assertEqual((solver["file"], solver["function"], solver["source_sha256"], solver["options"]),
                             ("es.py", "minimise", sha256(EXAMPLE), {"sigma": 0.3}))
            self.assertEqual(definition["source_path"], os.path.realpath(self.folder.file("es.py")))
        self.assertEqual({row for row in stored(self.db, "status, stop_reason, evaluations")}, {("done", "budget", 33)})
        left_out = support.bench("replay", self.db)
        self.assertIn("2 runs of command solvers left out (replay them with --commands es)", left_out.stdout)
        named = support.bench("replay", self.db, "--commands", "es")
        self.assertIn("running the command of solver es, as the store names it: Python file es.py, function minimise",
                      named.stdout)
        self.assertIn("every run gave its stored digest", named.stdout)

    def test_a_changed_source_is_refused_plainly_and_runs_none_of_it(self):
        support.bench("publish", self.db)
        with self.changed_source():
            replayed = support.bench("replay", self.db, "--commands", "es", check=False)
            self.assertEqual(replayed.returncode, 1, replayed.stdout + replayed.stderr)
            self.assertIn("is not the one its runs were defined with", replayed.stdout)
            self.assertIn("SHA-256 %s" % sha256(self.folder.file("es.py")), replayed.stdout)
            for command in (("run", self.folder.file("own.toml"), "--db", self.db),
                            ("reproduce", self.folder.file("own.toml"), "--commands", "es")):
                with self.subTest(command[0]):
                    done = support.bench(*command, check=False)
                    self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                    self.assertRegex(done.stderr, r"solvers\[1\]\.source_sha256: .* \(from the solver's source file\)")
        reproduced = support.bench("reproduce", self.folder.file("own.toml"), "--commands", "es")
        self.assertIn("es", reproduced.stdout)

