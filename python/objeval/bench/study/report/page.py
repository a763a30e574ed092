"""The report's page: HTML only, from the numbers and the plots' names.

The page (DIR/index.html) opens from disk in any browser, without a server:
no scripts, no fonts or styles from elsewhere, only relative links to the
plots. Everything taken from the store is shown as text.shown shows it
(no control or invisible character reaches the page) and escaped for HTML;
names of any length wrap within the page's width.
"""

import html
import json

import objeval

from . import profiles, statistics, targets
from ...base.files import replacing
from ...base.text import readable_value, shown
from ...store.schema import timestamp
from .figures import BY_NAME, at_budget as figures_at_budget, caption, in_section
from .profiles import TOLERANCES, tolerance_text


def write_atomically(path, text):
    """The page appears whole or not at all: a browser open on it never
    shows half a report. OSError where it cannot be written."""
    with replacing(path) as file:
        file.write(text)


STYLE = """
body { font-family: sans-serif; margin: 1.5em auto; max-width: 72em; padding: 0 1em; color: #222; }
h1 { margin-bottom: 0.2em; }
h2 { border-bottom: 1px solid #ccc; margin-top: 2em; }
h4 { margin: 1em 0 0.3em; }
table { border-collapse: collapse; margin: 0.6em 0 1em; font-size: 0.92em; }
th, td { padding: 0.2em 0.7em; border-bottom: 1px solid #e4e4e4; text-align: left; vertical-align: top; }
h1, h3, p, li, td, th, summary { overflow-wrap: anywhere; }
td { max-width: 24em; }  /* a long name wraps, and leaves room for the other columns */
td pre { white-space: pre-wrap; overflow-wrap: anywhere; margin: 0; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
td small { color: #555; }
table.facts th { font-weight: normal; color: #555; }
table.facts td { max-width: 48em; }
tr.reference td:first-child { font-style: italic; }
tr.reference { background: #f3f6fb; }
img { max-width: 100%; height: auto; display: block; margin: 0.5em 0; }
pre { background: #f6f6f6; padding: 0.6em; overflow-x: auto; white-space: pre-wrap; overflow-wrap: anywhere; }
details { margin: 0.4em 0; }
summary { cursor: pointer; color: #135; }
.bad { color: #b00; font-weight: bold; }
.good { color: #070; font-weight: bold; }
.note { color: #555; font-size: 0.92em; }
nav { margin: 0.8em 0; }
nav a { margin-right: 1em; }
ol.contents { columns: 18em; }
"""


def _e(value):
    """Text for the page: shown on one line, escaped for HTML."""
    return html.escape(shown(value), quote=True)


def _block(value):
    """Text of several lines for a <pre> block: its line breaks and tabs
    kept, every other control shown as its code, escaped for HTML."""
    return html.escape(shown(value, keep_lines=True), quote=True)


def _number(value):
    return '<td class="number">%s</td>' % _e(value)


def verification(meta):
    """The store's verification status, as (text, css class). The record
    is written by `objeval-bench verify` (JSON: its time and counts); it is
    read defensively, so any form of it shows."""
    raw = meta.get("verified")
    if raw is None:
        return "not verified", "note"
    try:
        info = json.loads(raw)
    except ValueError:
        return "verification recorded, not readable: %s" % raw, "note"
    if not isinstance(info, dict):
        return "verification recorded: %s" % raw, "note"
    mismatches = next((info[key] for key in ("mismatches", "mismatch_count", "mismatch") if key in info), None)
    counted = mismatches if isinstance(mismatches, int) and not isinstance(mismatches, bool) else \
        len(mismatches) if isinstance(mismatches, list) else None
    ok = info.get("ok")
    if ok is False or (counted or 0) > 0:
        state, css = "verification FAILED", "bad"
    elif ok is True or counted == 0:
        state, css = "verified", "good"
    else:
        state, css = "verification recorded", "note"
    details = ", ".join("%s %s" % (key, value if isinstance(value, str) else json.dumps(value)[:200])
                        for key, value in info.items())
    return "%s (%s)" % (state, details) if details else state, css


def _count(value):
    """An expected running time or a count of evaluations for people."""
    if value is None:
        return "-"
    if value == float("inf"):
        return "\u221e"
    if value >= 1e6:
        return "%.3g" % value
    if value >= 100:
        return "{:,.0f}".format(value)
    return "%.3g" % value


def _targets_name(numbers):
    """What the page's targets are, for people."""
    if numbers.kind == targets.PRECISION:
        return "precision targets eps on f - f_L"
    return "start-relative tolerances tau"


def _target_header(numbers, key):
    symbol = "eps" if numbers.kind == targets.PRECISION else "tau"
    return "%s = %s" % (symbol, statistics.key_text(key))


def _targets_text(numbers):
    """The facts' row on the targets."""
    if numbers.kind == targets.PRECISION:
        return ("precision targets (the default; report --targets start for the start-relative ones): a run reaches "
                "eps at its first value with f - f_L <= eps max(|f_L|, 1), eps = 1e-1 to 1e-7, the relative error "
                "of the DIRECT literature (Gablonsky and Kelley 2001), absolute where |f_L| < 1, so that eps means "
                "the same precision on every model; never finer than f_L's record resolves (one float32 step at "
                "f_L, or the width a certificate leaves open). They set the runtime distributions, expected running "
                "times, simulated restarts, tests and the run tables; the data and performance profiles keep the "
                "start-relative tolerances of More and Wild.")
    return ("start-relative tolerances (report --targets start; the default is precision targets on f - f_L): a run "
            "reaches tau where f(x0) - f(x) >= (1 - tau)(f(x0) - f_L), f(x0) its start value, for the runtime "
            "distributions, expected running times, tests and run tables as for the data and performance profiles. "
            "The same tau asks for very different precision on different models.")


def _row_class(results, solver):
    return ' class="reference"' if solver in _reference_solvers(results) else ""


def _reference_solvers(results):
    return {solver["name"] for solver in results.solvers if solver.get("reference")}


def page(results, bounds, tables, numbers, problem_plots, matplotlib_version, views=()):
    """The page's HTML; views, the runs read at smaller budgets (see
    report.BudgetView), each with a section of its own."""
    meta = results.meta
    out = []
    w = out.append
    name = meta.get("campaign_name", "?")
    w('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
      '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
      '<title>objeval-bench report: %s</title>\n<link rel="icon" href="data:,">\n<style>%s</style>\n</head>\n<body>\n'
      % (_e(name), STYLE))
    w("<h1>Campaign %s</h1>\n" % _e(name))
    _header(w, results, numbers)
    w('<nav><a href="#contents">Problems</a><a href="#distributions">Runtime distributions</a>'
      '<a href="#running-times">Expected running times</a>'
      '<a href="#data">Data profiles</a><a href="#performance">Performance profiles</a>'
      '%s<a href="#failed">Failed runs</a><a href="#method">How the numbers are made</a></nav>\n'
      % ('<a href="#budgets">Smaller budgets</a>' if views else ""))
    _contents(w, results)
    _distribution_section(w, results, numbers)
    _running_time_section(w, results, numbers)
    _data_section(w, results, bounds, tables, numbers)
    _performance_section(w, results, numbers)
    if views:
        _budgets_section(w, results, numbers, views)
    _problem_sections(w, results, bounds, tables, numbers, problem_plots)
    _failed_section(w, results)
    _method_section(w, numbers)
    w('<footer class="note"><p>Made by objeval-bench report on %s with objeval %s and matplotlib %s.</p>'
      '</footer>\n</body>\n</html>\n' % (
          _e(timestamp()), _e(objeval.version()),
          _e(matplotlib_version)))
    return "".join(out)


# ------------------------------------------------------------------ header

def _header(w, results, numbers):
    meta = results.meta
    own = [run for run in results.runs if not run.reference]
    done = sum(run.status == "done" for run in own)
    failed = sum(run.status == "failed" for run in own)
    missing = results.planned - len(own)
    text, css = verification(meta)
    shard = meta.get("shard") or ""
    w('<table class="facts">\n')
    rows = [
        (results.kind, _e(results.path)),
        ("campaign", _e("seed %s, budget %s x (N + 1) evaluations per run, %s repetitions%s" % (
            meta.get("seed", "?"), meta.get("budget", "?"), meta.get("repetitions", "?"),
            ", shard %s" % shard if shard else ""))),
        ("runs", _e("%d planned: %d done, %d failed, %d not stored" % (results.planned, done, failed, missing))
         + ('<br><span class="bad">The campaign is not complete: runs not stored count as unsolved.</span>'
            if missing else "")
         + ("<br>%s stored runs of an earlier campaign text are not shown." % results.outside
            if results.outside else "")),
        ("verification", '<span class="%s">%s</span>' % (css, _e(text))),
        ("targets", _e(_targets_text(numbers))),
        ("significance", _e(_reach_summary(numbers))),
        ("created", _e(meta.get("created", "?"))),
        ("library", _e("objeval %s when the store was made; the runs used %s" % (
            meta.get("library_version", "?"),
            ", ".join(sorted({run.library_version for run in own})) or "-"))),
    ]
    for reference in results.references:
        shared = len(reference.shared)
        cell = _e("%s %s (campaign %s, budget %s x (N + 1) evaluations per run): %d runs on %d of the store's "
                  "problems, drawn dashed and named \"%s: solver\"" % (
                      reference.kind, reference.path, reference.campaign, reference.budget, reference.runs, shared,
                      reference.label))
        if reference.notes:
            cell += "<br>" + "<br>".join('<span class="note">%s</span>' % _e(note) for note in reference.notes)
        rows.append(("reference %s" % _e(reference.label), cell))
    if numbers.common_budget:
        rows.append(("budgets", _e(_budgets_text(numbers))))
    for heading, cell in rows:
        w("<tr><th>%s</th><td>%s</td></tr>\n" % (heading, cell))
    w("</table>\n")
    _solver_table(w, results, numbers)
    if meta.get("campaign_text"):
        w("<details><summary>The campaign file</summary>\n<pre>%s</pre>\n</details>\n"
          % _block(meta["campaign_text"]))


def _solver_table(w, results, numbers):
    settings = {solver["name"]: {k: v for k, v in solver.items()
                                 if k not in ("name", "library", "algorithm", "reference") and v not in ({}, None)}
                for solver in results.solvers}
    with_settings = any(settings.values())
    w("<table>\n<tr><th>solver</th><th>library</th>%s<th>versions</th><th>runs counted once</th></tr>\n"
      % ("<th>settings</th>" if with_settings else ""))
    for solver in results.solvers:
        versions = sorted({run.solver_version for run in results.runs if run.solver == solver["name"]})
        own = settings[solver["name"]]
        w("<tr%s><td>%s</td><td>%s</td>%s<td>%s</td><td>%s</td></tr>\n" % (
            _row_class(results, solver["name"]),
            _e(solver["name"]), _e("%s %s" % (solver.get("library", "?"), solver.get("algorithm", ""))),
            "<td>%s</td>" % _e(json.dumps(own, sort_keys=True) if own else "-") if with_settings else "",
            _e(", ".join(versions) or "-"), _e(_solver_repeats_text(numbers.repeats_by_solver.get(solver["name"])))))
    w("</table>\n")


def _budgets_text(numbers):
    """What the page does where the sides' budgets differ."""
    spread = sorted(set(round(k, 6) for k in numbers.budgets_by_solver.values()))
    return ("the solvers were run with different budgets (%s x (N + 1) evaluations): each curve of the runtime "
            "distributions and data profiles ends at its own solver's budget, nothing drawn past it; the instances "
            "solved and the performance profiles count only what was solved within the budget every solver of a "
            "problem had (%s x (N + 1) evaluations here), so that no side gains by a larger budget" % (
                " and ".join("%g" % k for k in spread), "%g" % spread[0]))


def _solver_repeats_text(repeats):
    """What a solver's row says of its runs that repeat another."""
    if repeats is None or not repeats.stored:
        return "-"
    parts = []
    if repeats.same_digest:
        parts.append("%d repeat another run (same digest)" % repeats.same_digest)
    if repeats.after_start:
        parts.append("%d the same after their start on %d problem%s (the solver ignores its start)" % (
            repeats.after_start, repeats.problems_after_start, "" if repeats.problems_after_start == 1 else "s"))
    return "; ".join(parts) + " of %d" % repeats.stored if parts else "none of %d" % repeats.stored


def _reach_summary(numbers):
    """What the page's rank-sum tests can show, in one sentence."""
    reaches = [reach for reach in numbers.reach.values() if reach.pairs]
    if not reaches:
        return "no problem has two solvers to compare"
    cannot = [reach for reach in reaches if not reach.can_differ]
    if not cannot:
        return ("on every problem a pair of solvers can differ significantly with the runs at hand (rank-sum tests, "
                "Holm's correction at %g)" % statistics.ALPHA)
    worst = max(cannot, key=lambda reach: reach.smallest_adjusted)
    needed = max((reach.needed for reach in cannot if reach.needed), default=None)
    text = ("on %d of %d problems no pair of solvers can differ significantly with the runs at hand: the smallest "
            "p-value a rank-sum test can reach there is %.3g or more, which Holm's correction over %d pairs makes at "
            "least %.3g, not below %g" % (len(cannot), len(reaches), min(r.smallest for r in cannot), worst.pairs,
                                          worst.smallest_adjusted, statistics.ALPHA))
    if needed:
        text += "; %d distinct runs a solver would let a difference show" % needed
    return text


def _image(w, figure, file=None, alt=None):
    """A figure of the table (figures.FIGURES) on the page: its file (or
    the one drawn), its title as the image's alternative text (or alt,
    HTML already)."""
    w('<img src="%s" alt="%s">\n' % (_e(file or figure.file), figure.title if alt is None else alt))


def _contents(w, results):
    w('<h2 id="contents">Problems</h2>\n<ol class="contents">\n')
    for index, problem in enumerate(results.problems, 1):
        w('<li><a href="#problem-%d">%s</a> <span class="note">%s, N = %d</span></li>\n'
          % (index, _e(problem.name), _e(problem.model), problem.n))
    w("</ol>\n")


# ------------------------------------------------------------ aggregates

def _aggregated_text(results):
    if results.aggregated is None or len(results.aggregated) == len(results.problems):
        return "all %d problems" % len(results.problems)
    return "the %d problems the store and its references share (%s)" % (
        len(results.aggregated), ", ".join(results.aggregated) or "none")


def _distribution_section(w, results, numbers):
    if numbers.kind == targets.PRECISION:
        what = ("for %d precision targets eps from 1e-1 to 1e-7 (every half decade; f - f_L <= eps max(|f_L|, 1), "
                "see the facts above)" % len(statistics.TARGETS))
    else:
        what = ("for %d targets tau from 1e-1 to 1e-7 (every half decade), a run reaching tau as it solves its "
                "instance to tau (see the data profiles)" % len(statistics.TARGETS))
    w('<h2 id="distributions">Runtime distributions</h2>\n'
      "<p>For each solver, the share of (run, target) pairs whose target the run reached within k (N + 1) "
      "evaluations, %s, over %s, over the problems of each family of models, and by their number of inputs N (below "
      "40, 40 to 159, 160 and more, where the problems span more than one group). Every problem weighs the same, "
      "and within a problem every distinct run; a planned run not stored, and a failed run, reach nothing.</p>\n"
      % (_e(what), _e(_aggregated_text(results))))
    w('<p class="note">%s</p>\n' % _e(_repeats_text(numbers)))
    _image(w, BY_NAME["runtime-distributions"])
    w("<table>\n<tr><th>problems</th><th>count</th><th>of them</th></tr>\n")
    for what, problems, _ in numbers.distributions:
        w("<tr><td>%s</td>%s<td>%s</td></tr>\n" % (_e(what), _number(len(problems)), _e(", ".join(problems))))
    w("</table>\n")


def _running_time_section(w, results, numbers):
    figures = numbers.figures
    w('<h2 id="running-times">Expected running times</h2>\n')
    if not any(figure.name in figures for figure in in_section("running-times")):
        w("<p>No run here has an expected running time to draw.</p>\n")
    for figure in in_section("running-times"):
        if figure.name in figures:
            w("<p>%s</p>\n" % caption(figure, results, numbers))
            _image(w, figure, figures[figure.name])


def _repeats_text(numbers):
    alike = sum(r.after_start for r in numbers.repeats_by_solver.values())
    if not numbers.repeats:
        return ("Runs of one solver on one problem that made the same evaluations would be counted once: those with "
                "the same digest, and those that differ only in their start (the same evaluations after the first): "
                "no run here repeats another.")
    return ("Runs of one solver on one problem that made the same evaluations are counted once: those with the same "
            "digest (a deterministic solver from one start, repeated), and those that made the same evaluations "
            "after their first, from different starts (a solver that ignores its start); each group is counted "
            "once, in the runtime distributions, data profiles, expected running times, fixed-budget tables, tests "
            "and convergence plots. %d of the %d stored runs here repeat another run%s (the solvers' table says "
            "whose)." % (numbers.repeats, numbers.stored,
                         ", %d of them only after their start" % alike if alike else ""))


def _data_section(w, results, bounds, tables, numbers):
    w('<h2 id="data">Data profiles</h2>\n'
      "<p>A run solves its instance to tolerance tau at the first evaluation x with f(x0) - f(x) &ge; "
      "(1 - tau) (f(x0) - f_L), f(x0) being its start value. A solver's curve is the share of its runs solved "
      "within k (N + 1) evaluations, over %s, every problem weighing the same and its distinct runs sharing its "
      "weight. A start value at or below f_L solves at the first evaluation; NaN values never count; failed runs "
      "and runs not stored solve nothing. No target is finer than f_L's record can resolve: where the record "
      "proves f_L only at the vertices of the box, or certifies it, it proves a floor instead (no point of the box "
      "gives less), and a value within f_L &minus; floor of f_L reaches every target; values between the floor and "
      "f_L count as solved and are marked %s, a value below the floor would be impossible and is flagged.</p>\n"
      % (_e(_aggregated_text(results)), BELOW_MARK))
    _image(w, BY_NAME["data-profiles"])
    _solved_table(w, results, tables, numbers)
    proven, models = profiles.proven_count()
    w("<p>f_L, per problem: the model's proven minimum where the problem keeps the model's box (exact over the "
      "box: the lowest value any point of the box gives; exact at the vertices: the lowest value any vertex gives, "
      "with a floor over the whole box; certified: the model's value at a point where its real minimum is proven "
      "to lie within the bounds given, with a floor), else a recorded best known value unless a run here went "
      "below it, else the best value any completed run found. The floor: no point of the box gives less. %d of %d "
      "models carry a proven minimum.</p>\n<table>" % (
          proven, models) + "\n<tr><th>problem</th><th>model</th><th>N</th><th>f_L</th><th>which</th>"
      "<th>floor</th><th>best found</th><th>what f_L covers</th><th>where it comes from</th></tr>\n")
    for problem in results.problems:
        bound = bounds[problem.name]
        w("<tr><td>%s</td><td>%s</td>%s%s<td>%s</td>%s%s<td>%s</td><td>%s</td></tr>\n" % (
            _e(problem.name), _e(problem.model), _number(problem.n),
            _number(readable_value(bound.value) if bound.value is not None else "-"), _e(bound.kind_text),
            _number(readable_value(bound.floor) if bound.floor is not None else "-"),
            _value_cell(bound, bound.found), _e(bound.covers()), _e(bound.note)))
    w("</table>\n")


def _solved_table(w, results, tables, numbers, budget=None):
    """The instances each solver solved, per tolerance: within the whole
    budget, or, with budget, every run read at that budget (units of N + 1)."""
    solvers = results.solver_names
    paired = [instance for instance in results.instances if instance[0] not in results.unpaired]
    total = len(paired)
    w("<p>Instances (problem and repetition) solved within %s, of %d%s:</p>\n<table>\n"
      "<tr><th>solver</th>%s</tr>\n" % (
          "%d x (N + 1) evaluations" % budget if budget is not None else
          "the budget every solver had" if numbers.common_budget else "the whole budget", total,
          " (the problems a reference holds on other instances left out: %s)" % ", ".join(sorted(results.unpaired))
          if results.unpaired else "",
          "".join("<th>tau = %s</th>" % tolerance_text(tau) for tau in TOLERANCES)))
    left_out = results.left_out
    for solver in solvers:
        cells = []
        # A cell the campaign leaves out is no instance of the solver's: its
        # share is of the instances it was run on, and the row says so.
        own = [instance for instance in paired if (instance[0], solver) not in left_out]
        for tau in TOLERANCES:
            solved = sum(tables[tau][instance][solver] is not None for instance in own)
            cells.append(_number("%d (%.0f%%)" % (solved, 100.0 * solved / len(own) if own else 0)))
        note = ""
        if len(own) < total:
            note = "<br><small>of %d; not run on %s</small>" % (len(own), _e("; ".join(
                "%s (%s)" % (problem.name, _not_run(left_out[problem.name, solver])) for problem in results.problems
                if (problem.name, solver) in left_out)))
        w("<tr%s><td>%s%s</td>%s</tr>\n" % (_row_class(results, solver), _e(solver), note, "".join(cells)))
    w("</table>\n")


def _budgets_section(w, results, numbers, views):
    w('<h2 id="budgets">Smaller budgets</h2>\n'
      "<p>Every run read at smaller budgets as well as at the campaign's own (%s x (N + 1) evaluations, the budget "
      "of every other table on this page): a run cut at B (N + 1) evaluations, its best value within them, solved "
      "or not by then; a failed run that went past the cut counts as completed there. For a solver whose runs do "
      "not read their budget this is what a campaign run with budget B would give; a solver that sets a "
      "population or a schedule from its budget would have run otherwise: its numbers here are the fixed-budget "
      "view of its longer runs. f_L, where it is the best value found, is the best found within the cut.</p>\n"
      % _e(results.meta.get("budget", "?")))
    for view in views:
        w('<h3 id="budget-%d">Budget %d x (N + 1) evaluations</h3>\n' % (view.budget, view.budget))
        _solved_table(w, view.results, view.tables, view.numbers, view.budget)
        _profile_note(w, view.numbers)
        for figure in figures_at_budget(view.budget):
            _image(w, figure)


def _performance_section(w, results, numbers):
    w('<h2 id="performance">Performance profiles</h2>\n'
      '<p>For each instance (a problem and repetition, over %s) the fewest evaluations any solver needed to solve '
      'it; a solver\'s curve is the share of instances it solves within r times that. At r = 1: how often it was '
      '(one of) the fastest. Instances no solver solves stay in the denominator. These curves count every '
      'repetition as an instance, identical ones too; a reference\'s run counts on an instance it started as the '
      'store\'s did.</p>\n' % _e(_aggregated_text(results)))
    _profile_note(w, numbers)
    _image(w, BY_NAME["performance-profiles"])


def _profile_note(w, numbers):
    """What the performance profiles leave out and why: the solvers not run
    on every instance, or, where no solver was, the problems not every
    solver was run on."""
    if numbers.profile_solvers_left_out:
        w('<p class="note">Left out of the performance profiles, which compare the solvers run on every instance: '
          '%s.</p>\n' % _e("; ".join("%s (%s)" % pair for pair in numbers.profile_solvers_left_out.items())))
    if numbers.profile_left_out:
        w('<p class="note">No solver was run on every instance: these profiles compare the solvers on the instances '
          'all of them were run on, leaving out %s.</p>\n' % _e("; ".join(
              "%s (%s)" % (problem, ", ".join("%s: %s" % pair for pair in solvers))
              for problem, solvers in numbers.profile_left_out.items())))


# -------------------------------------------------------------- problems

def _problem_sections(w, results, bounds, tables, numbers, problem_plots):
    w('<h2 id="problems">Each problem</h2>\n')
    for index, (problem, plot) in enumerate(zip(results.problems, problem_plots), 1):
        bound = bounds[problem.name]
        w('<h3 id="problem-%d">%s</h3>\n' % (index, _e(problem.name)))
        w('<p class="note">model %s, N = %d, budget %s evaluations, start: %s; f_L = %s (%s: %s)</p>\n' % (
            _e(problem.model), problem.n,
            _e(", ".join(sorted({str(run.budget_evaluations) for run in results.runs if run.problem == problem.name},
                                key=int)) or "-"),
            _e(problem.start), _e(readable_value(bound.value) if bound.value is not None else "none"),
            _e(bound.kind_text), _e(bound.covers())))
        if numbers.kind == targets.PRECISION:
            w('<p class="note">%s</p>\n' % _e(_problem_targets_text(numbers.targets.get(problem.name))))
        others = [reference.label for reference in results.references if problem.name in reference.unpaired]
        if others:
            w('<p class="note">%s</p>\n' % _e(
                "%s: runs on other instances of this problem (other random starts of the same box and rule), "
                "compared with the store's as distributions, not instance by instance" % ", ".join(others)))
        if plot:
            _image(w, BY_NAME["problem"], plot, _e(BY_NAME["problem"].title.format(problem=problem.name)))
        else:
            w('<p class="note">No run of this problem evaluated anything.</p>\n')
        _running_time_table(w, results, numbers, problem)
        _fixed_budget_table(w, results, numbers, problem)
        _test_table(w, numbers, problem)
        _run_table(w, results, numbers, bound, problem)


def _problem_targets_text(found):
    """A problem's precision targets as gaps above f_L, for people."""
    if found is None or found.floor is None:
        return "Precision targets: none (no f_L)."
    parts = []
    for eps in TOLERANCES:
        gap = found.gaps[eps]
        parts.append("%s: %s%s" % (statistics.key_text(eps), readable_value(gap), " (floor)" if eps in found.raised else ""))
    return ("Precision targets, the largest f - f_L that reaches each: %s; the floor, %s, is %s."
            % ("; ".join(parts), readable_value(found.floor), found.why))


def _not_run(reason):
    """A cell the campaign leaves out, for people: never a failure, never a
    run not stored."""
    return "not run: %s" % reason


def _left_out_rows(w, results, problem, columns):
    """The rows of a problem's table for the solvers the campaign leaves
    off it, after the solvers that ran."""
    for solver in results.solver_names:
        reason = results.left_out.get((problem.name, solver))
        if reason is not None:
            w('<tr%s><td>%s</td><td colspan="%d" class="note">%s</td></tr>\n'
              % (_row_class(results, solver), _e(solver), columns, _e(_not_run(reason))))


def _solvers_of(results, numbers, problem):
    return [solver for solver in results.solver_names if (problem.name, solver) in numbers.samples]


def _running_time_table(w, results, numbers, problem):
    better = {}
    for comparison in numbers.tests.get(problem.name, []):
        if comparison.better:
            loser = comparison.second if comparison.better == comparison.first else comparison.first
            better.setdefault(comparison.better, []).append(loser)
    w("<h4>Expected running time</h4>\n<table>\n<tr><th>solver</th><th>distinct runs</th>%s"
      "<th>significantly better than</th></tr>\n"
      % "".join("<th>to %s</th>" % _target_header(numbers, key) for key in numbers.shown))
    for solver in _solvers_of(results, numbers, problem):
        found = numbers.samples[problem.name, solver]
        stored = [sample for sample in found if sample.stored]
        runs = sum(len(sample.repetitions) for sample in stored)
        cells = []
        for key in numbers.shown:
            ert = numbers.running_times.get((problem.name, solver, key))
            if ert is None:
                cells.append(_number("-"))
            elif ert.successes == 0:
                cells.append('<td class="number">%s<br><small>0/%d</small></td>' % (_count(ert.expected),
                                                                                  ert.samples))
            else:
                cells.append('<td class="number">%s<br><small>[%s, %s] %d/%d</small></td>' % (
                    _e(_count(ert.expected)), _e(_count(ert.low)), _e(_count(ert.high)), ert.successes,
                    ert.samples))
        w("<tr%s><td>%s</td>%s%s<td>%s</td></tr>\n" % (
            _row_class(results, solver), _e(solver), _number("%d of %d" % (len(stored), runs)), "".join(cells),
            _e(", ".join(better.get(solver, [])) or "-")))
    _left_out_rows(w, results, problem, len(numbers.shown) + 2)
    w("</table>\n<p class=\"note\">Evaluations: the expected running time, below it its %d%% bootstrap interval "
      "and the distinct runs that reached the target. Significantly better: by the rank-sum test to %s "
      "below, after Holm's correction over this problem's pairs of solvers.</p>\n"
      % (round(100 * statistics.LEVEL), _e(_target_header(numbers, numbers.shown[-1]))))
    _restarts_table(w, results, numbers, problem)


def _fixed_budget_table(w, results, numbers, problem):
    budgets = numbers.budgets[problem.name]
    w("<details><summary>Fixed budgets: the best value reached after %s evaluations</summary>\n<table>\n"
      "<tr><th>solver</th>%s</tr>\n" % (", ".join("{:,}".format(b) for b in budgets),
                                       "".join("<th>%s</th>" % _e("{:,}".format(b)) for b in budgets)))
    for solver in _solvers_of(results, numbers, problem):
        cells = []
        for spread in numbers.fixed.get((problem.name, solver), []):
            if spread is None:
                cells.append(_number("-"))
            else:
                cells.append('<td class="number">%s<br><small>%s to %s (%d)</small></td>' % (
                    _e(readable_value(spread.median)), _e(readable_value(spread.low)),
                    _e(readable_value(spread.high)), spread.runs))
        w("<tr%s><td>%s</td>%s</tr>\n" % (_row_class(results, solver), _e(solver), "".join(cells)))
    w("</table>\n<p class=\"note\">The median of the distinct completed runs' best values so far, below it the "
      "quartiles and the runs counted; a run that stopped sooner keeps its last best value; - where no run had "
      "that budget.</p>\n</details>\n")


def _restarts_table(w, results, numbers, problem):
    w("<details><summary>Simulated restarts: the runtimes of each solver restarted until it succeeds</summary>\n"
      "<table>\n<tr><th>solver</th>%s</tr>\n" % "".join("<th>to %s</th>" % _target_header(numbers, key)
                                                      for key in numbers.shown))
    for solver in _solvers_of(results, numbers, problem):
        cells = []
        for key in numbers.shown:
            ert = numbers.running_times.get((problem.name, solver, key))
            if ert is None or ert.restarts is None:
                cells.append(_number("-" if ert is None else "\u221e"))
            else:
                low, median, high = ert.restarts
                cells.append('<td class="number">%s<br><small>%s to %s</small></td>' % (
                    _e(_count(median)), _e(_count(low)), _e(_count(high))))
        w("<tr%s><td>%s</td>%s</tr>\n" % (_row_class(results, solver), _e(solver), "".join(cells)))
    w("</table>\n<p class=\"note\">The median runtime of the solver restarted from its runs drawn at random until "
      "one reaches the target, below it the %d%% and %d%% percentiles (COCO's simulated restarts: the spread of "
      "one restarted run's runtime, whose mean is the expected running time; not an interval of the expected "
      "running time, which is the bootstrap's above).</p>\n</details>\n" % (
          statistics.RESTART_PERCENTILES[0], statistics.RESTART_PERCENTILES[-1]))


def _test_table(w, numbers, problem):
    comparisons = numbers.tests.get(problem.name, [])
    if not comparisons:
        return
    significant = sum(1 for c in comparisons if c.better)
    reach = numbers.reach.get(problem.name)
    could = ""
    if reach is not None and reach.pairs and not reach.can_differ:
        could = (" (none could: the smallest p these runs can give is %.3g, at least %.3g after Holm's correction "
                 "over %d pairs%s)" % (reach.smallest, reach.smallest_adjusted, reach.pairs,
                                       "; %d distinct runs a side could show a difference" % reach.needed
                                       if reach.needed else ""))
    w("<details><summary>Rank-sum tests: %d of %d pairs of solvers differ significantly%s</summary>\n<table>\n"
      "<tr><th>solver</th><th>solver</th><th>p</th><th>p, Holm</th><th>better</th></tr>\n"
      % (significant, len(comparisons), _e(could)))
    for c in comparisons:
        w("<tr><td>%s</td><td>%s</td>%s%s<td>%s</td></tr>\n" % (
            _e(c.first), _e(c.second), _number("%.3g" % c.p), _number("%.3g" % c.adjusted), _e(c.better or "-")))
    w("</table>\n</details>\n")


# The mark of a value below a proven f_L but not below its floor.
BELOW_MARK = "&darr;"


def _value_cell(bound, value):
    """A best value's cell: marked where it lies below a proven f_L (it
    counts as solved), flagged where it lies below the floor."""
    if value is None:
        return _number("-")
    text = _e(readable_value(value if value == value else None))
    if bound.impossible(value):
        return '<td class="number">%s <span class="bad">below the floor: impossible (the record or the store is ' \
               'wrong)</span></td>' % text
    if bound.below(value):
        return '<td class="number">%s <span title="below f_L, not below the floor: counts as solved">%s</span>' \
               '</td>' % (text, BELOW_MARK)
    return '<td class="number">%s</td>' % text


def _run_table(w, results, numbers, bound, problem):
    runs = [run for run in results.runs if run.problem == problem.name]
    w("<details><summary>Every run (%d)</summary>\n<table>\n<tr><th>solver</th><th>#</th><th>status</th>"
      "<th>evaluations</th><th>f(x0)</th><th>best value</th>%s<th>stop</th><th>repeats</th></tr>\n" % (
          len(runs), "".join("<th>to %s</th>" % _target_header(numbers, key) for key in numbers.shown)))
    first_of, first_alike = {}, {}
    for run in runs:
        same = first_of.setdefault((run.reference, run.solver, run.digest), run.repetition)
        group = numbers.alike.get(statistics.run_id(run))
        alike = first_alike.setdefault(group, run.repetition) if group is not None else run.repetition
        start = readable_value(run.start_value) if run.start_value is not None else "-"
        best = run.best_value
        mine = run.status == "done" and (not run.reference or run.instance == results.fingerprints.get(
            (run.problem, run.repetition)))
        found = numbers.reached.get(id(run), {})
        reached = [_number(found.get(key) if found.get(key) is not None and mine else "-") for key in numbers.shown]
        status = '<span class="bad">failed</span>' if run.status == "failed" else "done"
        repeats = "#%d" % same if same != run.repetition else \
            "#%d after its start" % alike if alike != run.repetition else ""
        w("<tr%s><td>%s</td>%s<td>%s</td>%s%s%s%s<td>%s</td><td>%s</td></tr>\n" % (
            _row_class(results, run.solver), _e(run.solver), _number(run.repetition), status,
            _number(run.evaluations), _number(start), _value_cell(bound, best), "".join(reached), _e(run.stop_reason),
            repeats))
    w("</table>\n")
    if any(bound.below(run.best_value) for run in runs):
        w('<p class="note">%s below f_L, not below the floor (rounding between the vertices): counts as solved.</p>\n'
          % BELOW_MARK)
    w("</details>\n")


def _failed_section(w, results):
    w('<h2 id="failed">Failed runs</h2>\n')
    failed = [run for run in results.runs if run.status == "failed"]
    if not failed:
        w("<p>None.</p>\n")
        return
    w("<table>\n<tr><th>solver</th><th>problem</th><th>#</th><th>key</th><th>evaluations</th><th>message</th></tr>\n")
    for run in failed:
        w("<tr%s><td>%s</td><td>%s</td>%s<td><code>%s</code></td>%s<td><pre>%s</pre></td></tr>\n" % (
            _row_class(results, run.solver), _e(run.solver), _e(run.problem), _number(run.repetition), _e(run.key),
            _number(run.evaluations), _block(run.message)))
    w("</table>\n")


def _distribution_targets(numbers):
    if numbers.kind == targets.PRECISION:
        return ("the precision targets below, relative to max(|f_L|, 1), since the suite's models differ in scale by "
                "orders of magnitude")
    return ("the targets are relative to each run's start value and f_L, the tolerances of the data profiles of "
            "More and Wild, \"Benchmarking derivative-free optimization algorithms\" (SIAM J. Optim. 20, 2009)")


def _method_section(w, numbers):
    tests = sum(len(c) for c in numbers.tests.values())
    w('<h2 id="method">How the numbers are made</h2>\n<ul>\n'
      "<li><b>Distinct runs.</b> %s</li>\n"
      "<li><b>Runtime distributions</b> are the empirical distributions of runtimes aggregated over targets and "
      "problems of Hansen, Auger, Brockhoff, Tu&scaron;ar and Tu&scaron;ar, &ldquo;COCO: Performance "
      "Assessment&rdquo; (arXiv:1605.03560, 2016), which takes absolute targets f_opt + 10^(2..-8); here %s.</li>\n"
      "<li><b>Targets.</b> %s</li>\n"
      "<li><b>Expected running time</b> (ERT): the evaluations of all distinct runs of a solver on a problem, each "
      "counted up to the evaluation that reached the target or, where none did, all it made (its budget, for a run "
      "stopped by its budget), over the runs that reached it (Auger and Hansen, CEC 2005; COCO's average "
      "runtime): the expected evaluations of the solver restarted until it succeeds. Failed runs count as "
      "unsuccessful, runs not stored not at all. The interval is the %d%% bootstrap percentile interval "
      "(Efron and Tibshirani, 1993) of the runs resampled with replacement: exact, over every distinct resample "
      "with its probability, where there are at most %s of them (eight unlike runs, or many alike), else of "
      "%s resamples drawn with a seed made of the runs themselves, so that the same runs always give the same "
      "interval; &infin; where too many resamples hold no success.</li>\n"
      "<li><b>Simulated restarts</b> (folded under each problem): the runtimes of the solver restarted from its "
      "runs drawn at random until one succeeds, as COCO's post-processing simulates them (its tables show their "
      "10th and 90th percentiles beside the ERT): the spread of a restarted run's runtime, whose mean is the "
      "ERT; %s draws, seeded by the runs.</li>\n"
      "<li><b>Fixed budgets</b>: the median and quartiles of the best value so far after 1, 10, 100, ... (N + 1) "
      "evaluations and after the whole budget.</li>\n"
      "<li><b>Rank-sum tests</b>: every pair of solvers on each problem, by the two-sided Wilcoxon rank-sum "
      "(Mann&ndash;Whitney U) test. A run that reached %s ranks by the evaluations it needed, ahead of every "
      "run that did not; those rank by their best value after the fewest evaluations any of them made, and failed "
      "runs rank last (as the BBOB tables rank trials: Hansen, Auger, Finck and Ros, INRIA RR-6828, 2009). "
      "The p-value is exact for up to eight runs a side (every split of the pooled runs, ties at their mid-ranks: "
      "the permutation distribution), else the normal approximation with the ties' correction. "
      "<b>Correction for many comparisons:</b> Holm's step-down procedure (Holm, 1979) over the pairs of each "
      "problem, keeping the family-wise error of each problem's tests at %g; %d tests on this page. "
      "<b>What they can show:</b> with n and m runs, no split is more extreme than the two that set the samples "
      "wholly apart, so no p-value is below 2 / C(n + m, n) (0.00794 for five a side), and Holm multiplies the "
      "smallest of k p-values by k: the page says where no difference could be significant (%s).</li>\n"
      "</ul>\n" % (_e(_repeats_text(numbers)), _e(_distribution_targets(numbers)), _e(_targets_text(numbers)),
                   round(100 * statistics.LEVEL), "{:,}".format(statistics.EXACT_RESAMPLES),
                   "{:,}".format(statistics.DRAWS), "{:,}".format(statistics.DRAWS),
                   _e(_target_header(numbers, numbers.shown[-1])), statistics.ALPHA, tests,
                   _e(_reach_summary(numbers))))
