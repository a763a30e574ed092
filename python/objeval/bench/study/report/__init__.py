"""objeval-bench report: a store (or a published result) as a static HTML
page with SVG plots, optionally with reference studies drawn beside it.

The numbers come from profiles.py (f_L, solving) and statistics.py (runtime
distributions, expected running times, fixed budgets, tests), the reference
studies from references.py, the pictures from plots.py (matplotlib,
imported only when a report is made), the HTML from page.py.
"""

import os
from dataclasses import dataclass, replace

import objeval

from . import figures, profiles, statistics, targets
from ...base.errors import BenchError
from ...store.results import after_start_digests, cut_run, prefix_digests
from ..published import load_results
from .page import page, write_atomically
from .references import add_references


class ReportError(BenchError):
    """A report that cannot be made, with the reason."""


def family_of(model):
    """The family of a problem's model ("unknown" for a model this library
    does not have: a store made with another set of models)."""
    try:
        return objeval.model(model).family
    except objeval.ObjevalError:
        return "unknown"


def write(db_path, out_dir, references=(), kind=targets.DEFAULT, reference_solvers=None, budgets=()):
    """Writes the report of the store (or published result) at db_path into
    out_dir, with the reference studies named drawn beside it; kind names
    the targets (targets.PRECISION, the default, or START);
    reference_solvers, the references' solvers to draw (None: all);
    budgets, smaller budgets (in units of N + 1) to read every run at as
    well (see cut_results); returns the page's path. Raises StoreError (the
    store), ReportError, or references.ReferenceError."""
    results = load_results(db_path)
    if references:
        add_references(results, references, reference_solvers)
    try:
        from . import plots
        import matplotlib  # noqa: F401  (plots draws with it)
    except ImportError:
        raise ReportError("the report draws its plots with matplotlib, which this Python does not have "
                          "(on Debian: apt-get install python3-matplotlib)") from None
    cuts = [(budget, cut_results(results, budget)) for budget in checked_budgets(results, budgets)]
    bounds, tables, numbers = analyse(results, kind)
    _make_folder(out_dir)
    try:
        problem_plots, matplotlib_version = plots.draw(results, bounds, numbers, out_dir)
        views = []
        for budget, cut in cuts:
            cut_bounds, cut_tables, cut_numbers = analyse(cut, kind)
            plots.draw(cut, cut_bounds, cut_numbers, out_dir, figures.at_budget(budget))
            views.append(BudgetView(budget, cut, cut_tables, cut_numbers))
    except OSError as error:
        raise ReportError("cannot write the plots into %s: %s" % (out_dir, error)) from None
    except plots.PlotError as error:
        raise ReportError("the report of %s is not complete: %s" % (db_path, error)) from None
    path = os.path.join(out_dir, "index.html")
    try:
        write_atomically(path, page(results, bounds, tables, numbers, problem_plots, matplotlib_version, views))
    except OSError as error:
        raise ReportError("cannot write %s: %s" % (path, error.strerror or error)) from None
    return path


@dataclass
class BudgetView:
    """The report's numbers with every run read at a smaller budget (in
    units of N + 1): the cut results, their solve tables and Numbers."""
    budget: int
    results: object
    tables: dict
    numbers: object


def checked_budgets(results, budgets):
    """The budgets asked for, in increasing order, each a whole number from
    1 to the campaign's budget (in units of N + 1); ReportError otherwise."""
    if not budgets:
        return []
    try:
        campaign_budget = int(results.meta["budget"])
    except (KeyError, TypeError, ValueError):
        raise ReportError("%s does not say its campaign's budget: it cannot be read at smaller ones"
                          % results.path) from None
    wrong = [budget for budget in budgets if not 1 <= budget <= campaign_budget]
    if wrong:
        raise ReportError("--budgets: %s is not a budget from 1 to the campaign's %d (in units of N + 1)"
                          % (wrong[0], campaign_budget))
    return sorted(set(budgets))


def cut_results(results, budget):
    """The results as a campaign with a budget of `budget` x (N + 1)
    evaluations would have given them, for solvers whose runs do not read
    their budget: every run cut at that many evaluations of its problem
    (results.cut_run), which a run's stored values allow, since every value
    is stored in order. Where the store's whole traces are at hand, runs
    that made the same evaluations up to the cut are told by the digests
    of those evaluations, as the shorter campaign's digests would tell
    them; a published result (or a reference) keeps no whole traces, so
    there a run cut short repeats no other."""
    sizes = {problem.name: problem.n + 1 for problem in results.problems}
    prefixes = {}
    if results.kind == "store":
        for size in sorted(set(sizes.values())):
            keys = [run.key for run in results.runs if not run.reference and sizes.get(run.problem) == size]
            if keys:
                prefixes.update(prefix_digests(results.path, keys, budget * size))
    runs = [cut_run(run, budget * sizes.get(run.problem, 1),
                    None if run.reference or run.key not in prefixes else prefixes[run.key][0])
            for run in results.runs]
    cut = replace(results, meta=dict(results.meta, budget=str(budget)), runs=runs, kind="cut")
    cut.prefix_after_start = {key: after for key, (_, after) in prefixes.items()}
    return cut


def analyse(results, kind):
    """(f_L per problem, the solve tables per tolerance, the Numbers) of
    the results: everything the page and the plots show."""
    bounds = profiles.lower_bounds(results)
    taus = statistics.all_taus()
    reached = profiles.reach(results, bounds, taus)
    budgets_by_solver, common_budget = statistics.side_budgets(results)
    tables = statistics.limit_tables(
        {tau: profiles.solve_table(results, bounds, tau, reached=reached) for tau in profiles.TOLERANCES}, common_budget)
    families = {problem.name: family_of(problem.model) for problem in results.problems}
    precision = {problem.name: targets.precision_targets(problem, bounds[problem.name], taus)
                 for problem in results.problems}
    if kind == targets.PRECISION:
        for key, found in targets.reach(results, bounds, precision).items():
            reached[key].update({statistics.precision_key(eps): count for eps, count in found.items()})
    numbers = statistics.analyse(results, bounds, tables, families, reached, alike_after_start(results), kind)
    numbers.targets = precision
    numbers.reached = reached
    numbers.budgets_by_solver, numbers.common_budget = budgets_by_solver, common_budget
    return bounds, tables, numbers


def alike_after_start(results):
    """The runs alike after their start (statistics.alike_after_start),
    confirmed by the whole traces where the store is at hand (the store's
    own runs; a reference's, and a published result's, by their
    improvement traces)."""
    alike = statistics.alike_after_start(results.runs)
    if results.kind not in ("store", "cut") or not alike:
        return alike
    own = [key for reference, key in alike if not reference]
    if not own:
        return alike
    if results.kind == "cut":  # the digests of the evaluations up to the cut, where the store was at hand
        prefix = getattr(results, "prefix_after_start", {})
        if not all(key in prefix for key in own):
            return alike
        digests = {key: prefix[key] for key in own}
    else:
        digests = after_start_digests(results.path, own)
    confirmed = statistics.alike_after_start([run for run in results.runs if not run.reference], digests)
    theirs = statistics.alike_after_start([run for run in results.runs if run.reference])
    theirs.update(confirmed)
    return theirs


def _make_folder(out_dir):
    try:
        os.makedirs(out_dir, exist_ok=True)
    except OSError as error:
        raise ReportError("cannot make the folder %s: %s" % (out_dir, error.strerror)) from None
    if not os.path.isdir(out_dir):
        raise ReportError("%s is not a folder" % out_dir)
