"""objeval-bench report: the page of a smoke campaign and of hand-made stores
in a real headless browser (from a file URL: no console error, every image
loaded, a screenshot that is not blank, names of any length within the
page's width), what the page says, plots that are well-formed SVG whatever
the names, its errors (a plot that fails fails the report), and that
campaigns run without matplotlib."""

import contextlib
import glob
import io
import os
import re
import subprocess
import unittest
from unittest import mock
from xml.etree import ElementTree

from objeval.bench import cli
from objeval.bench.study.report import figures, plots, profiles
from objeval.bench.study.report.page import BELOW_MARK, _value_cell, verification

import bench_support as support
from bench_support import HAND_PLANNED, HAND_PROBLEMS, HAND_RUNS, HAND_SOLVERS, hand_store

# Without these Chromium waits for networks this machine does not have.
folder = None
SMOKE_DB = None     # the smoke campaign's store (3 solvers x 2 models x 2 repetitions), a copy
SMOKE_PAGE = None
REFERENCE_PAGE = None  # the smoke store with its own published result drawn as a reference
STUDY_PAGE = None   # the committed small study's published result (a deterministic solver repeats itself)
ODD_PAGE = None     # a hand-made store: a failed run, a verification record, names that need escaping
HOSTILE_DB = None   # a hand-made store: control characters and 5,000 characters in names and a message
HOSTILE_PAGE = None
CONTROLS = "\x1b]0;title\x07\x1b[31m\r\x00\x01\u202e\ufffe--"
LONG_SOLVER = "long-solver-" + "x" * 5000
LONG_PROBLEM = "long-problem-" + "y" * 5000
CONTROL_SOLVER = "ctl" + CONTROLS
CONTROL_PROBLEM = "prob" + CONTROLS
# The plots every page shows first, in the page's order (the ratios to the
# best reference solver's running times only beside a reference).
PLOTS = ["runtime-distributions.svg", "expected-running-times.svg", "running-time-scatter.svg", "data-profiles.svg",
         "performance-profiles.svg"]
REFERENCE_PLOTS = PLOTS[:2] + ["running-time-ratios.svg"] + PLOTS[2:]


def setUpModule():
    global folder, SMOKE_DB, SMOKE_PAGE, REFERENCE_PAGE, STUDY_PAGE, ODD_PAGE, HOSTILE_DB, HOSTILE_PAGE
    folder = support.Folder()
    SMOKE_DB = folder.copy(support.smoke()[1], "smoke.db")
    done = support.bench("report", SMOKE_DB)
    SMOKE_PAGE = folder.file("smoke-report/index.html")
    assert done.stdout == "report of %s: %s\n" % (SMOKE_DB, SMOKE_PAGE), done.stdout
    support.bench("publish", SMOKE_DB)
    REFERENCE_PAGE = folder.file("referenced/index.html")
    support.bench("report", SMOKE_DB, "--out", os.path.dirname(REFERENCE_PAGE), "--reference",
                  folder.file("smoke.published.jsonl.xz"))
    STUDY_PAGE = folder.file("study-report/index.html")
    support.bench("report", os.path.join(support.HERE, "data", "study", "study.published.jsonl.xz"), "--out",
                  os.path.dirname(STUDY_PAGE))
    odd = hand_store(folder.file("odd.db"), [("../<odd> & \"name\" $x^$", "model-odd", 2, 1)] + HAND_PROBLEMS,
                     HAND_SOLVERS, [("../<odd> & \"name\" $x^$", "A", 1, "done", [3, 2, 1], None)] + HAND_RUNS, HAND_PLANNED,
                     meta={"verified": '{"time": "2024-05-01T10:00:00+00:00", "ok": false, "mismatches": 2}'})
    ODD_PAGE = os.path.join(folder.path, "odd report", "index.html")
    support.bench("report", odd, "--out", os.path.dirname(ODD_PAGE))
    problems = [(CONTROL_PROBLEM, "model-c", 1, 2), (LONG_PROBLEM, "model-l", 2, 1)]
    runs = [(problem, solver, repetition, "done", [3, 2, 1 + repetition], None)
            for problem, _, _, repetitions in problems for solver in (CONTROL_SOLVER, LONG_SOLVER)
            for repetition in range(1, repetitions + 1)]
    runs[-1] = runs[-1][:3] + ("failed", [3], "x" * 3000 + CONTROLS + "\n" + "z" * 3000)
    HOSTILE_DB = hand_store(folder.file("hostile.db"), problems, [CONTROL_SOLVER, LONG_SOLVER], runs,
                            meta={"campaign_name": LONG_PROBLEM + CONTROLS})
    HOSTILE_PAGE = folder.file("hostile-report/index.html")
    support.bench("report", HOSTILE_DB)


def tearDownModule():
    folder.cleanup()


def read(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


class InTheBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = support.chromium(folder.path)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()

    def check_page(self, page, images):
        support.check_page_in_browser(self, self.browser, page, images)

    def test_the_smoke_campaigns_report(self):
        self.check_page(SMOKE_PAGE, PLOTS + ["problem-1.svg", "problem-2.svg"])

    def test_control_characters_and_long_names(self):
        """Every plot loads, the names are shown escaped and whole, and the
        page stays within the window's width: nothing to scroll sideways."""
        self.check_page(HOSTILE_PAGE, PLOTS + ["problem-1.svg", "problem-2.svg"])
        browser = self.browser
        self.assertEqual([heading.text for heading in browser.find_elements("css selector", "h3")],
                         ["prob\\x1b]0;title\\x07\\x1b[31m\\r\\x00\\x01\\u202e\\ufffe--", LONG_PROBLEM])
        page_width, window_width = browser.execute_script(
            "return [document.documentElement.scrollWidth, document.documentElement.clientWidth]")
        self.assertLessEqual(page_width, window_width, "the page is wider than the window")
        widest = browser.execute_script(
            "return Math.max(...Array.from(document.querySelectorAll('body *')).map("
            "e => e.getBoundingClientRect().right))")
        self.assertLessEqual(widest, window_width, "something reaches past the window's right edge")

    def test_a_reference_drawn_beside_the_store(self):
        self.check_page(REFERENCE_PAGE, REFERENCE_PLOTS + ["problem-1.svg", "problem-2.svg"])
        rows = self.browser.find_elements("css selector", "tr.reference td:first-child")
        self.assertTrue(rows)
        self.assertEqual({row.text.split(": ")[0] for row in rows if row.text}, {"smoke"})

    def test_a_store_with_a_failed_run_and_odd_names(self):
        self.check_page(ODD_PAGE, PLOTS + ["problem-%d.svg" % i for i in range(1, 6)])
        title = self.browser.find_element("css selector", "h3").text
        self.assertEqual(title, "../<odd> & \"name\" $x^$")
        failed = self.browser.find_element("css selector", "#failed + table pre").text
        self.assertEqual(failed, "ValueError: <b>boom</b> & more")


class ThePage(unittest.TestCase):
    def test_what_the_smoke_report_says(self):
        page = read(SMOKE_PAGE)
        self.assertIn("<h1>Campaign smoke</h1>", page)
        self.assertIn('<span class="note">not verified</span>', page)
        self.assertIn("12 planned: 12 done, 0 failed, 0 not stored", page)
        # Both problems keep their models' boxes, so the proven minima are f_L.
        # plovane's is exact over the whole box (its one rounding to single
        # precision is monotone): its own floor, the lowest value of the box.
        self.assertRegex(page, r"<tr><td>plovane</td><td>plovane</td><td class=\"number\">12</td>"
                               r"<td class=\"number\">-0.0807211027</td><td>proven minimum \(exact over the box\)</td>"
                               r"<td class=\"number\">-0.0807211027</td><td class=\"number\">[-0-9.]+</td>"
                               r"<td>the lowest value of the whole box</td>")
        self.assertRegex(page, r"<tr><td>mirrowen</td><td>mirrowen</td><td class=\"number\">10</td>"
                               r"<td class=\"number\">587.767883</td><td>proven minimum \(exact over the box\)</td>")
        self.assertIn("36 of 36 models carry a proven minimum", page)
        # Precision targets by default, named; the data profiles' tolerances beside them.
        self.assertIn("<tr><th>targets</th><td>precision targets (the default;", page)
        for tau in ("1e-01", "1e-03", "1e-05", "1e-07"):
            self.assertIn("<th>to eps = %s</th>" % tau, page)
            self.assertIn("<th>tau = %s</th>" % tau, page)
        self.assertEqual(len(re.findall(r"<tr><td>(crs|de|random)</td><td class=\"number\">[12]</td><td>done", page)), 12)
        self.assertIn("NLopt", page)

    def test_values_below_f_L_are_marked(self):
        # f_L proven at the vertices only, with a floor over the box: a value
        # between the two is marked (it counts as solved), one below the
        # floor is flagged as impossible.
        bound = profiles.Bound(0.0, "exact", "by hand", -1e-7, floor=-1e-6, at_vertices=True)
        self.assertIn(BELOW_MARK, _value_cell(bound, -1e-7))
        self.assertNotIn(BELOW_MARK, _value_cell(bound, 0.0))
        self.assertNotIn("impossible", _value_cell(bound, -1e-6))
        self.assertIn('<span class="bad">below the floor: impossible', _value_cell(bound, -1e-5))
        self.assertEqual(_value_cell(bound, None), '<td class="number">-</td>')
        self.assertEqual(_value_cell(bound, float("nan")), '<td class="number">nan</td>')
        # Where f_L is not proven nothing is marked: it is the best found.
        found = profiles.Bound(-1.0, "found", "by hand", -1.0)
        self.assertNotIn(BELOW_MARK, _value_cell(found, -2.0))

    def test_the_tables_and_what_the_page_says_of_them(self):
        page = read(SMOKE_PAGE)
        # A table of contents per problem, and per problem the expected
        # running times, then folded the fixed budgets, tests and runs.
        self.assertIn('<li><a href="#problem-1">plovane</a> <span class="note">plovane, N = 12</span></li>', page)
        self.assertIn('<li><a href="#problem-2">mirrowen</a>', page)
        self.assertEqual(page.count("<h4>Expected running time</h4>"), 2)
        self.assertEqual(page.count("<details><summary>Fixed budgets: the best value reached after 13, 130, 260 "
                                    "evaluations</summary>"), 1)
        self.assertEqual(page.count("<details><summary>Every run (6)</summary>"), 2)
        self.assertRegex(page, r"<details><summary>Rank-sum tests: \d of 3 pairs of solvers differ significantly")
        self.assertIn("<b>Correction for many comparisons:</b> Holm's step-down procedure (Holm, 1979) over the pairs "
                      "of each problem, keeping the family-wise error of each problem's tests at 0.05; 6 tests on this "
                      "page.", page)
        self.assertIn("no run here repeats another", page)
        # A published result reads as a store; the deterministic solver's
        # two runs from the record's start are one.
        study = read(STUDY_PAGE)
        self.assertIn("<tr><th>published result</th>", study)
        self.assertIn("1 of the 12 stored runs here repeat another run (the solvers&#x27; table says whose).", study)
        self.assertIn("<td>1 repeat another run (same digest) of 4</td>", study)
        # What the tests can show, said where they cannot show anything.
        self.assertIn("<tr><th>significance</th><td>on 2 of 2 problems no pair of solvers can differ significantly "
                      "with the runs at hand", study)
        self.assertIn("(none could: the smallest p these runs can give is 0.333, at least 1 after Holm&#x27;s "
                      "correction over 3 pairs; 5 distinct runs a side could show a difference)", study)
        # The simulated restarts, a view of their own.
        self.assertEqual(study.count("<details><summary>Simulated restarts: the runtimes of each solver restarted "
                                     "until it succeeds</summary>"), 2)
        self.assertIn('<td class="number">1 of 2</td>', study)
        self.assertIn("<td>roundoff limited</td><td>#1</td></tr>", study)

    def test_a_reference_is_marked(self):
        page = read(REFERENCE_PAGE)
        self.assertIn("<tr><th>reference smoke</th><td>published result %s (campaign smoke, budget 20 x (N + 1) "
                      "evaluations per run): 12 runs on 2 of the "
                      "store&#x27;s problems, drawn dashed and named &quot;smoke: solver&quot;</td></tr>"
                      % folder.file("smoke.published.jsonl.xz"), page)
        # Its rows: the solvers, the instances solved, and per problem the
        # running times, the simulated restarts, the fixed budgets and its two runs.
        self.assertEqual(page.count('<tr class="reference"><td>smoke: crs</td>'), 1 + 1 + 2 * (1 + 1 + 1 + 2))

    def test_nothing_comes_from_elsewhere(self):
        for page in (SMOKE_PAGE, ODD_PAGE):
            folder_of_page = os.path.dirname(page)
            text = read(page)
            self.assertNotIn("<script", text)
            links = re.findall(r'(?:src|href)="([^"]*)"', text)
            self.assertTrue(links)
            for link in links:
                self.assertRegex(link, r"^(#[\w-]+|[\w-]+\.svg|data:,)$")
                if link.endswith(".svg"):
                    svg = read(os.path.join(folder_of_page, link))
                    self.assertNotRegex(svg, r"(href|src)=\"(?!#)|@import|url\((?!#)|<text")

    def test_every_plot_is_well_formed_whatever_the_names(self):
        for page in (SMOKE_PAGE, ODD_PAGE, HOSTILE_PAGE):
            for svg in sorted(glob.glob(os.path.join(os.path.dirname(page), "*.svg"))):
                with self.subTest(svg=os.path.relpath(svg, folder.path)):
                    ElementTree.parse(svg)

    def test_names_and_messages_are_shown_escaped(self):
        page = read(HOSTILE_PAGE)
        self.assertIsNone(re.search("[\x00-\x08\x0b-\x1f\x7f\u202e\ufffe]", page))
        shown = "\\x1b]0;title\\x07\\x1b[31m\\r\\x00\\x01\\u202e\\ufffe--"
        self.assertIn("<h3 id=\"problem-1\">prob%s</h3>" % shown, page)
        self.assertIn("<h3 id=\"problem-2\">%s</h3>" % LONG_PROBLEM, page)
        self.assertIn("<h1>Campaign %s%s</h1>" % (LONG_PROBLEM, shown), page)
        # A message keeps its lines in its block.
        self.assertIn("<pre>%s%s\n%s</pre>" % ("x" * 3000, shown, "z" * 3000), page)

    def test_odd_names_are_escaped_and_the_verification_shown(self):
        page = read(ODD_PAGE)
        self.assertIn("<h3 id=\"problem-1\">../&lt;odd&gt; &amp; &quot;name&quot; $x^$</h3>", page)
        self.assertIn("<pre>ValueError: &lt;b&gt;boom&lt;/b&gt; &amp; more</pre>", page)
        self.assertIn('<span class="bad">verification FAILED (time 2024-05-01T10:00:00+00:00, ok false, '
                      'mismatches 2)</span>', page)
        self.assertIn("16 planned: 14 done, 1 failed, 1 not stored", page)
        self.assertIn("runs not stored count as unsolved", page)
        # Files are named by position: nothing is written outside the folder.
        self.assertEqual(sorted(os.listdir(os.path.dirname(ODD_PAGE))),
                         ["data-profiles.svg", "expected-running-times.svg", "index.html", "performance-profiles.svg"] +
                         ["problem-%d.svg" % i for i in range(1, 6)] +
                         ["running-time-scatter.svg", "runtime-distributions.svg"])

    def test_every_figure_comes_from_the_table(self):
        # The files drawn and the images the page shows are the table's
        # figures, in the page's order; a figure the table does not name
        # is drawn nowhere.
        for page in (SMOKE_PAGE, REFERENCE_PAGE):
            with self.subTest(page=page):
                shown = re.findall(r'<img src="([^"]+)"', read(page))
                drawn = sorted(name for name in os.listdir(os.path.dirname(page)) if name.endswith(".svg"))
                self.assertEqual(sorted(shown), drawn)
                named = {figure.file for figure in figures.FIGURES if not figure.per_problem}
                problem = figures.BY_NAME["problem"]
                self.assertEqual(set(drawn), {name for name in drawn if name in named} |
                                 {problem.file_of(i) for i in (1, 2)})
        self.assertEqual(len(figures.BY_NAME), len(figures.FIGURES))
        self.assertEqual({figure.section for figure in figures.FIGURES} - set(re.findall(r'<h2 id="([^"]+)"',
                                                                                        read(SMOKE_PAGE))), set())

    def test_verification_records(self):
        cases = [
            ({}, ("not verified", "note")),
            ({"verified": '{"time": "T", "ok": true, "mismatches": 0}'}, ("verified (time T, ok true, mismatches 0)", "good")),
            ({"verified": '{"time": "T", "mismatch_count": 3}'}, ("verification FAILED (time T, mismatch_count 3)", "bad")),
            ({"verified": '{"mismatches": ["run a", "run b"]}'},
             ('verification FAILED (mismatches ["run a", "run b"])', "bad")),
            ({"verified": '{"time": "T"}'}, ("verification recorded (time T)", "note")),
            ({"verified": "yes"}, ("verification recorded, not readable: yes", "note")),
            ({"verified": "[1]"}, ("verification recorded: [1]", "note")),
        ]
        for meta, expected in cases:
            with self.subTest(meta=meta):
                self.assertEqual(verification(meta), expected)


class SmallerBudgets(unittest.TestCase):
    def test_a_cut_store_reads_as_a_campaign_at_that_budget(self):
        # The hand store (budget 3) cut at 1 x (N + 1) evaluations gives the
        # numbers of the store a campaign with budget 1 would have made from
        # the same evaluations: each trace cut, nothing else changed.
        from objeval.bench.study import report
        from objeval.bench.study.published import load_results
        here = support.Folder()
        self.addCleanup(here.cleanup)
        sizes = {name: n + 1 for name, _, n, _ in HAND_PROBLEMS}
        long = hand_store(here.file("long.db"), HAND_PROBLEMS, HAND_SOLVERS, HAND_RUNS, HAND_PLANNED, budget=3)
        short_runs = [(p, s, r, status, values[:sizes[p]], message) for p, s, r, status, values, message in HAND_RUNS]
        short = hand_store(here.file("short.db"), HAND_PROBLEMS, HAND_SOLVERS, short_runs, HAND_PLANNED, budget=1)
        cut = report.cut_results(load_results(long), 1)
        cut_bounds, cut_tables, cut_numbers = report.analyse(cut, "precision")
        bounds, tables, numbers = report.analyse(load_results(short), "precision")
        self.assertEqual(cut_tables, tables)
        self.assertEqual({name: bound.value for name, bound in cut_bounds.items()},
                         {name: bound.value for name, bound in bounds.items()})
        for what in ("data_profiles", "performance_profiles", "distributions", "running_times", "fixed", "ert_curves"):
            self.assertEqual(getattr(cut_numbers, what), getattr(numbers, what), what)
        # By hand, tau = 0.1 on p (N + 1 = 2): A's 0.5 and 1 reach no target within two evaluations, B's
        # and C's second values do.
        self.assertEqual(tables[0.1]["p", 1], {"A": None, "B": 2, "C": 2})
        self.assertEqual(tables[0.1]["p", 2], {"A": None, "B": 2, "C": 2})
        # A failed run that went past the cut had not failed by then.
        failing = [("q", "C", 1, "failed", [5, 4, 3, 2, 1], "boom")]
        late = hand_store(here.file("late.db"), [("q", "model-q", 3, 1)], ["C"], failing, budget=3)
        run, = report.cut_results(load_results(late), 1).runs
        self.assertEqual((run.status, run.evaluations, run.best_value, run.stop_reason), ("done", 4, 2.0, "budget"))

    def test_the_page_gives_each_budget(self):
        here = support.Folder()
        self.addCleanup(here.cleanup)
        out = here.file("cut")
        support.bench("report", SMOKE_DB, "--budgets", "10,1", "--out", out)
        page = read(os.path.join(out, "index.html"))
        self.assertLess(page.index('<h3 id="budget-1">Budget 1 x (N + 1) evaluations</h3>'),
                        page.index('<h3 id="budget-10">Budget 10 x (N + 1) evaluations</h3>'))
        self.assertIn("solved within 10 x (N + 1) evaluations, of 4", page)
        for budget in (1, 10):
            self.assertTrue(os.path.exists(os.path.join(out, "performance-profiles-budget-%d.svg" % budget)))
        for wrong, message in (("0", "not a list of whole numbers above 0"), ("21", "21 is not a budget from 1 to "
                                                                             "the campaign's 20")):
            done = support.bench("report", SMOKE_DB, "--budgets", wrong, "--out", out, check=False)
            self.assertEqual(done.returncode, 2 if wrong == "0" else 1, done.stderr)
            self.assertIn(message, done.stderr)


class LeftOut(unittest.TestCase):
    def test_a_cell_left_out_is_said_never_failed_or_missing(self):
        # "random" is left off plovane (N = 12): status, the report of the
        # store and of its published result say "not run: too slow" there,
        # count no run as missing, and reproduce asks for none of it.
        here = support.Folder()
        self.addCleanup(here.cleanup)
        text = support.campaign_text(budget=2, repetitions=1, solvers=support.CRS + support.RANDOM).replace(
            'library = "builtin"', 'library = "builtin"\nmax_n = 11\nreason = "too slow"')
        campaign = support.write(here.path, "cut.toml", text)
        support.bench("run", campaign, "--quiet")
        db = here.file("cut.db")
        status = support.bench("status", db).stdout
        self.assertIn("3 planned: 3 done, 0 failed", status)
        row = next(line for line in status.splitlines() if line.startswith("plovane"))
        self.assertIn("not run: too slow", row)
        support.bench("publish", db)
        published = here.file("cut.published.jsonl.xz")
        for source in (db, published):
            with self.subTest(source=source):
                out = here.file(os.path.basename(source) + "-page")
                support.bench("report", source, "--out", out)
                page = read(os.path.join(out, "index.html"))
                self.assertIn("3 planned: 3 done, 0 failed, 0 not stored", page)
                self.assertIn('<td colspan="6" class="note">not run: too slow</td>', page)
                self.assertIn("<td>random<br><small>of 1; not run on plovane (not run: too slow)</small></td>", page)
                self.assertIn("Left out of the performance profiles, which compare the solvers run on every "
                              "instance: random (not run: too slow on 1 of 2 problems).", page)
                self.assertNotIn("not complete", page)
        done = support.bench("reproduce", campaign, "--published", published)
        self.assertIn("3 of 3", done.stdout + done.stderr)


class TheCommand(unittest.TestCase):
    def test_errors(self):
        a_file = support.write(folder.path, "a-file", "not a folder\n")
        cases = [(("report", folder.file("none.db")), "no store at"),
                 (("report", SMOKE_DB, "--out", a_file), "a-file"),
                 (("report", support.write(folder.path, "notes.db", "notes\n")), "is not a workbench store")]
        for args, message in cases:
            with self.subTest(args=args):
                done = support.bench(*args, check=False)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(message, done.stderr)
        self.assertEqual(support.bench("report", check=False).returncode, 2)
        self.assertIn("--out DIR", support.bench("report", "--help").stdout)

    def test_a_plot_that_fails_fails_the_report(self):
        """As plots were drawn before names were shown escaped (a control
        character in a name made the SVG ill-formed), and a plot whose
        drawing raises: the report fails, naming the plot."""
        def raw(text, limit=plots.LEGEND_NAME):
            return str(text).replace("$", r"\$")

        def broken(*arguments):
            raise ValueError("no room for the legend")

        cases = [("raw names", mock.patch.object(plots, "_matplotlib_text", raw),
                  "data-profiles.svg is not well-formed SVG"),
                 ("a plot that raises", mock.patch.object(plots.Plots, "problem", broken),
                  "problem-1.svg could not be drawn: ValueError: no room for the legend")]
        for label, patch, message in cases:
            with self.subTest(label), patch:
                out = folder.file("failing-report-%d" % len(label))
                errors = io.StringIO()
                with contextlib.redirect_stderr(errors):
                    status = cli.main(["report", HOSTILE_DB, "--out", out])
                self.assertEqual(status, 1, errors.getvalue())
                self.assertIn("the report of %s is not complete: %s" % (HOSTILE_DB, message), errors.getvalue())
                self.assertFalse(os.path.exists(os.path.join(out, "index.html")))

    def test_campaigns_run_without_matplotlib(self):
        blocked = os.path.join(folder.path, "no-matplotlib")
        os.makedirs(os.path.join(blocked, "matplotlib"), exist_ok=True)
        support.write(blocked, "matplotlib/__init__.py", "raise ImportError('matplotlib is blocked')\n")
        campaign = support.write(folder.path, "tiny.toml", support.campaign_text(
            budget=2, repetitions=1, problems=support.PLOVANE, solvers=support.RANDOM))
        env = support.environment()
        env["PYTHONPATH"] = blocked + os.pathsep + env["PYTHONPATH"]
        run = subprocess.run(support.command("run", campaign, "--quiet"), env=env, capture_output=True, text=True)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        made = subprocess.run(support.command("report", folder.file("tiny.db")), env=env, capture_output=True, text=True)
        self.assertEqual(made.returncode, 1)
        self.assertIn("apt-get install python3-matplotlib", made.stderr)


if __name__ == "__main__":
    unittest.main()
