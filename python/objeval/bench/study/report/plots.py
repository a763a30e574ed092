"""The report's plots: SVG files drawn with matplotlib, and nothing else.

Text is drawn as paths (the page needs no font), a fixed salt and no date
give the same SVG for the same store, and files are named by position,
never by a problem's name. matplotlib is imported only when a report is
made, so that running campaigns does not need it.

Every plot keeps its legend in a band of its own to the right of the axes,
so that no legend covers a curve, and the figure grows taller with the
legend's entries. A reference study's solvers are drawn dashed (their names
carry the reference's label). Axes are placed by hand and tick labels are
plain text (no layout engine, no formulas): a report of many problems
draws its plots in a fraction of the time.
"""

import math
import os

import numpy as np

from . import statistics
from ...base.files import replacing
from ...base.text import shortened, shown
from .figures import FIGURES
from .profiles import PROVEN, TOLERANCES, tolerance_text

# A colour per solver (matplotlib's default cycle), then a line style for
# each further round of colours, so that any number of solvers stay apart;
# a reference's solvers take the dashed styles.
COLOURS = ("#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
           "#bcbd22", "#17becf")
OWN_STYLES = ("-", "-.")
REFERENCE_STYLES = ("--", ":")
# The most points a convergence line gets in its SVG: evaluations on a
# geometric grid, so a long run's plot stays small and its start stays sharp.
PLOT_POINTS = 400
SETTINGS = {"svg.fonttype": "path", "svg.hashsalt": "objeval-bench", "font.size": 9}
# Where the axes end and the legend's band begins, as shares of the figure's
# width; the height one legend entry takes, in inches.
AXES_RIGHT = 0.70
LEGEND_LEFT = 0.72
LEGEND_ENTRY = 0.19


# A marker per solver as well as a colour and a line style, so that curves
# that lie on one another (all at 0, say) stay apart in print and for
# readers who do not tell the colours apart.
MARKERS = ("o", "s", "^", "v", "D", "P", "X", "*", "<", ">", "h", "d")


def _style(index, reference):
    styles = REFERENCE_STYLES if reference else OWN_STYLES
    return {"color": COLOURS[index % len(COLOURS)], "linestyle": styles[(index // len(COLOURS)) % len(styles)],
            "marker": MARKERS[index % len(MARKERS)], "markersize": 4, "markevery": 0.1,
            "fillstyle": "none" if reference else "full"}


# The most characters of a name in a legend or a title: a plot has a fixed
# size, and a longer name would crowd out the lines (the page shows names whole).
LEGEND_NAME = 40
TITLE_NAME = 60


class PlotError(Exception):
    """A plot that could not be drawn, or whose SVG file is not well-formed."""


def _matplotlib_text(text, limit=LEGEND_NAME):
    """A name from the store as matplotlib text: shown as text.shown shows
    it (matplotlib writes text into the SVG file, where a control character
    makes the file ill-formed), shortened to `limit` characters, and with
    "$" a dollar sign, never the start of a formula (which could fail to
    draw)."""
    return shortened(shown(text), limit).replace("$", r"\$")


def draw(results, bounds, numbers, out_dir, figures=FIGURES):
    """Draws every figure of the table (figures.FIGURES) into out_dir, in
    its order: the profiles and runtime distributions, the expected running
    times, then one per problem. Returns (the problems' plot names, None
    where a problem has none; matplotlib's version), and sets
    numbers.figures to the files of the other figures drawn.
    ImportError without matplotlib."""
    import matplotlib
    from matplotlib.figure import Figure
    plots = Plots(Figure, out_dir, results)
    plots.budgets = dict(numbers.budgets_by_solver)
    drawn, problem_plots = {}, []
    with matplotlib.rc_context(SETTINGS):
        for figure in figures:
            draw_one = getattr(plots, figure.draw)
            if figure.per_problem:
                problem_plots = [_drawn(figure.file_of(i), draw_one, i, problem, numbers, bounds[problem.name],
                                        figure.file_of(i)) for i, problem in enumerate(results.problems, 1)]
            else:
                drawn[figure.name] = _drawn(figure.file, draw_one, numbers, figure.file)
    numbers.figures = {name: file for name, file in drawn.items() if file}
    return problem_plots, matplotlib.__version__


def _drawn(name, draw_one, *arguments):
    """Draws one plot; PlotError, naming it, where it fails. OSError (a
    file that cannot be written) is left to the caller."""
    try:
        return draw_one(*arguments)
    except (OSError, PlotError):
        raise
    except Exception as error:  # matplotlib's own errors are of many kinds
        raise PlotError("%s could not be drawn: %s: %s" % (name, type(error).__name__, error)) from None


def check_svg(path):
    """PlotError unless the file at path is well-formed XML: a browser
    shows nothing of an SVG file that is not (an image of width 0)."""
    from xml.etree import ElementTree
    try:
        ElementTree.parse(path)
    except ElementTree.ParseError as error:
        raise PlotError("%s is not well-formed SVG (%s)" % (os.path.basename(path), error)) from None


class Plots:
    """Draws the report's SVG files into a folder."""

    def __init__(self, figure_class, folder, results):
        self.Figure, self.folder, self.results = figure_class, folder, results
        self.solvers = results.solver_names
        self.references = {solver["name"] for solver in results.solvers if solver.get("reference")}
        self.budgets = {}

    def style(self, solver):
        return _style(self.solvers.index(solver), solver in self.references)

    def _height(self, height):
        """A figure's height: as asked, or more where the legend needs it."""
        return max(height, LEGEND_ENTRY * (len(self.solvers) + 3) + 0.6)

    @staticmethod
    def _legend(figure, axes, top, title=None, every=()):
        """The legend of the axes' lines in the band to the right of every
        axes, its top at `top` (a share of the figure's height); with
        `every`, the lines of all those axes, each label once."""
        handles, labels = axes.get_legend_handles_labels()
        for other in every:
            for handle, label in zip(*other.get_legend_handles_labels()):
                if label not in labels:
                    handles.append(handle)
                    labels.append(label)
        if handles:
            figure.legend(handles, labels, loc="upper left", bbox_to_anchor=(LEGEND_LEFT, top), fontsize=8,
                          frameon=False, title=title, title_fontsize=8)

    @staticmethod
    def _plain_ticks(axis, log_base=10):
        """A log axis's ticks: labels as plain text ("0.01", "1e+04"), where
        matplotlib's default is a formula parsed anew for every label, at
        most some ten of them, and no minor ticks (a tick costs as much as a
        line to draw)."""
        from matplotlib.ticker import FormatStrFormatter, LogLocator, NullLocator
        axis.set_major_locator(LogLocator(base=log_base, numticks=10))
        axis.set_major_formatter(FormatStrFormatter("%g"))
        axis.set_minor_locator(NullLocator())

    def _save(self, figure, name):
        path = os.path.join(self.folder, name)
        # Whole or not at all: a full disk leaves an earlier report's plot as it was.
        with replacing(path, binary=True) as file:
            figure.savefig(file, format="svg", metadata={"Date": None})
        check_svg(path)
        return name

    def _steps_grid(self, name, title, xlabel, ylabel, panels, log_base=10, budget_axis=True):
        """Step plots, one per (panel title, {solver: breakpoints}, left,
        right), sharing one legend."""
        columns = 2 if len(panels) <= 4 else 3
        rows = math.ceil(len(panels) / columns)
        height = self._height(3.1 * rows + 0.7)
        figure = self.Figure(figsize=(12, height))
        top = 1 - 0.55 / height
        axes = list(figure.subplots(rows, columns, sharey=True, squeeze=False, gridspec_kw=dict(
            left=0.06, right=AXES_RIGHT, top=top - 0.25 / height, bottom=0.55 / height, wspace=0.12,
            hspace=0.9 / 3.1)).flat)
        for ax in axes[len(panels):]:
            ax.set_visible(False)  # the grid's cells left over
        figure.suptitle(title, x=AXES_RIGHT / 2 + 0.03, y=1 - 0.15 / height)
        for ax, (panel_title, profile, left, right) in zip(axes, panels):
            for solver in self.solvers:
                if solver not in profile:
                    continue  # left out of this profile (see profiles.profile_instances): no curve, no legend entry
                # A solver's curve ends at its own budget: nothing is drawn
                # past what its runs were allowed.
                end = min(right, self.budgets.get(solver, right)) if budget_axis else right
                xs, ys = _step_line(profile.get(solver, []), left, end)
                ax.step(xs, ys, where="post", label=_matplotlib_text(solver), linewidth=1.5, **self.style(solver))
            ax.set_xscale("log", base=log_base)
            self._plain_ticks(ax.xaxis, log_base)
            ax.set_xlim(left, right)
            ax.set_ylim(-0.02, 1.02)
            ax.set_title(panel_title)
            ax.set_xlabel(xlabel)
            ax.grid(alpha=0.3)
        for ax in axes[::columns]:
            ax.set_ylabel(ylabel)
        self._legend(figure, axes[0], top, "solvers (dashed: references)" if self.references else "solvers")
        return self._save(figure, name)

    def _budget_axis(self, profiles):
        """(left, right) of a log axis in units of N + 1 holding every
        breakpoint and the campaign's budget."""
        ks = [k for profile in profiles for steps in profile.values() for k, _ in steps]
        try:
            budget = float(self.results.meta["budget"])
        except (KeyError, TypeError, ValueError):
            budget = 1.0
        budget = max([budget] + list(self.budgets.values()))
        widest = max([problem.n + 1 for problem in self.results.problems] or [1])
        # Fitted to the data: from just below the first breakpoint (a run's
        # first evaluation, 1 / (N + 1), where none is drawn) to just past
        # the largest budget.
        left = (min(ks) if ks else 1.0 / widest) / 1.3
        right = max(ks + [budget]) * 1.15
        return left, right

    def data_profiles(self, numbers, file):
        profiles = [numbers.data_profiles[tau] for tau in TOLERANCES]
        left, right = self._budget_axis(profiles)
        return self._steps_grid(
            file, "Data profiles: share of runs solved within k (N + 1) evaluations",
            "k, budget in units of N + 1 evaluations", "share solved",
            [("tau = %s" % tolerance_text(tau), profile, left, right) for tau, profile in zip(TOLERANCES, profiles)])

    def performance_profiles(self, numbers, file):
        panels = []
        for tau in TOLERANCES:
            profile = numbers.performance_profiles[tau]
            right = 1.25 * max([2.0] + [r for steps in profile.values() for r, _ in steps])
            panels.append(("tau = %s" % tolerance_text(tau), profile, 1.0, right))
        return self._steps_grid(
            file, "Performance profiles: share of instances solved within r times the "
            "fastest solver's evaluations", "r, evaluations over the fastest solver's", "share solved", panels,
            log_base=2, budget_axis=False)

    def runtime_distributions(self, numbers, file):
        profiles = [profile for _, _, profile in numbers.distributions]
        left, right = self._budget_axis(profiles)
        return self._steps_grid(
            file, "Runtime distributions: share of (run, target) pairs reached within "
            "k (N + 1) evaluations, %s" % ("precision targets f - f_L <= eps max(|f_L|, 1), eps = 1e-1 to 1e-7"
                                          if numbers.kind == "precision" else "targets tau = 1e-1 to 1e-7"),
            "k, budget in units of N + 1 evaluations", "share of (run, target) pairs",
            [("%s (%d)" % (_matplotlib_text(what, TITLE_NAME), len(problems)), profile, left, right)
             for what, problems, profile in numbers.distributions])

    def _points_style(self, solver):
        """A solver's style for a line through a few points: a marker on each."""
        style = dict(self.style(solver))
        style["markevery"] = None
        return style

    def _panel_grid(self, count, columns=6, panel_height=2.1):
        """A figure of count small panels, columns a row, with the legend's
        band; returns (figure, the panels used, the top of the legend)."""
        columns = max(1, min(columns, count))
        rows = max(1, math.ceil(count / columns))
        height = self._height(panel_height * rows + 0.9)
        figure = self.Figure(figsize=(14, height))
        top = 1 - 0.55 / height
        axes = list(figure.subplots(rows, columns, squeeze=False, gridspec_kw=dict(
            left=0.05, right=AXES_RIGHT, top=top - 0.2 / height, bottom=0.5 / height, wspace=0.35,
            hspace=0.75 / panel_height)).flat)
        for ax in axes[count:]:
            ax.set_visible(False)
        return figure, axes[:count], top

    def _target_axis(self, ax, numbers):
        """Targets on a log axis, coarse to fine from left to right."""
        from matplotlib.ticker import FixedLocator, FuncFormatter, NullLocator
        xs = [key[1] if isinstance(key, tuple) else key for key in numbers.curve_keys]
        ax.set_xscale("log")
        ax.set_xlim(max(xs) * 1.5, min(xs) / 1.5)
        # Three labelled ticks: a small panel has no room for seven.
        ticks = [xs[0], xs[len(xs) // 2], xs[-1]]
        ax.xaxis.set_major_locator(FixedLocator(ticks))
        ax.xaxis.set_major_formatter(FuncFormatter(lambda value, _: "1e%d" % round(math.log10(value))))
        ax.xaxis.set_minor_locator(NullLocator())
        return xs

    def running_times(self, numbers, file):
        """Expected running time, in units of N + 1, against the target, one
        panel a problem (COCO's ERT plots): a line per solver as far as it
        reaches, none where no run reached the coarsest target."""
        problems = [problem for problem in self.results.problems
                    if any((problem.name, solver) in numbers.ert_curves for solver in self.solvers)]
        if not problems:
            return None
        figure, axes, top = self._panel_grid(len(problems))
        symbol = "eps" if numbers.kind == "precision" else "tau"
        figure.suptitle("Expected running time against the target (%s), in units of N + 1 evaluations, per problem"
                        % symbol, x=AXES_RIGHT / 2 + 0.03, y=1 - 0.15 / (figure.get_figheight()))
        for ax, problem in zip(axes, problems):
            xs = self._target_axis(ax, numbers)
            size = problem.n + 1
            for solver in self.solvers:
                curve = numbers.ert_curves.get((problem.name, solver))
                if curve is None:
                    continue
                ys = [value / size if math.isfinite(value) else np.nan for value in curve]
                if any(math.isfinite(y) for y in ys):
                    ax.plot(xs, ys, label=_matplotlib_text(solver), linewidth=1.2, **self._points_style(solver))
            ax.set_yscale("log")
            self._plain_ticks(ax.yaxis)
            ax.set_title("%s (N = %d)" % (_matplotlib_text(problem.name, 24), problem.n), fontsize=8)
            ax.tick_params(labelsize=7)
            ax.grid(alpha=0.3)
        self._legend(figure, axes[0], top, "solvers (dashed: references)" if self.references else "solvers",
                     every=axes[1:])
        return self._save(figure, file)

    def running_time_ratios(self, numbers, file):
        """Each solver's expected running time over the best of the
        references' at each target, one panel a problem (COCO's ERT ratio to
        the best of a reference): below 1 faster; drawn only where both are
        finite. None without a reference."""
        if not self.references:
            return None
        own = [solver for solver in self.solvers if solver not in self.references]
        problems = []
        for problem in self.results.problems:
            best = self._best_reference(numbers, problem.name)
            if best is not None and any((problem.name, solver) in numbers.ert_curves for solver in own):
                problems.append((problem, best))
        if not problems or not own:
            return None
        figure, axes, top = self._panel_grid(len(problems))
        figure.suptitle("Expected running time over the best reference solver's at each target, per problem "
                        "(below 1: faster)", x=AXES_RIGHT / 2 + 0.03, y=1 - 0.15 / figure.get_figheight())
        for ax, (problem, best) in zip(axes, problems):
            xs = self._target_axis(ax, numbers)
            for solver in own:
                curve = numbers.ert_curves.get((problem.name, solver))
                if curve is None:
                    continue
                ys = [value / reference if math.isfinite(value) and math.isfinite(reference) and reference > 0
                      else np.nan for value, reference in zip(curve, best)]
                if any(math.isfinite(y) for y in ys):
                    ax.plot(xs, ys, label=_matplotlib_text(solver), linewidth=1.2, **self._points_style(solver))
            ax.axhline(1.0, color="black", linewidth=0.8)
            ax.set_yscale("log")
            self._plain_ticks(ax.yaxis)
            ax.set_title("%s (N = %d)" % (_matplotlib_text(problem.name, 24), problem.n), fontsize=8)
            ax.tick_params(labelsize=7)
            ax.grid(alpha=0.3)
        self._legend(figure, axes[0], top, "the store's solvers", every=axes[1:])
        return self._save(figure, file)

    def _best_reference(self, numbers, problem):
        """The smallest expected running time of any reference solver at
        each target on a problem, or None."""
        curves = [numbers.ert_curves[problem, solver] for solver in self.references
                  if (problem, solver) in numbers.ert_curves]
        if not curves:
            return None
        return [min(values) for values in zip(*curves)]

    def running_time_scatter(self, numbers, file):
        """Pairwise scatter of expected running times (COCO's scatter
        plots): each of the store's solvers against the best reference
        solver (or, without references, against the store's first solver),
        one point a problem and target of the four shown, in units of
        N + 1, log-log with the diagonal; an ERT that is infinite is drawn
        on the border."""
        own = [solver for solver in self.solvers if solver not in self.references]
        if self.references:
            versus, others = "the best reference solver", own
        elif len(own) > 1:
            versus, others = own[0], own[1:]
        else:
            return None
        shown_index = [numbers.curve_keys.index(key) for key in numbers.shown if key in numbers.curve_keys]
        figure, axes, top = self._panel_grid(len(others), columns=min(3, len(others)), panel_height=3.4)
        figure.suptitle("Expected running times in units of N + 1, each solver against %s (a point a problem and "
                        "target; on the border: never reached)" % _matplotlib_text(versus),
                        x=AXES_RIGHT / 2 + 0.03, y=1 - 0.15 / figure.get_figheight())
        for ax, solver in zip(axes, others):
            points = []
            for problem in self.results.problems:
                mine = numbers.ert_curves.get((problem.name, solver))
                theirs = (self._best_reference(numbers, problem.name) if self.references
                          else numbers.ert_curves.get((problem.name, versus)))
                if mine is None or theirs is None:
                    continue
                size = problem.n + 1
                points.extend((theirs[i] / size, mine[i] / size) for i in shown_index)
            finite = [v for point in points for v in point if math.isfinite(v) and v > 0]
            low, high = (min(finite) / 2, max(finite) * 2) if finite else (0.1, 10.0)
            border = high
            xs = [x if math.isfinite(x) else border for x, _ in points]
            ys = [y if math.isfinite(y) else border for _, y in points]
            ax.plot([low, high], [low, high], color="black", linewidth=0.8)
            style = self.style(solver)
            ax.scatter(xs, ys, s=14, color=style["color"], marker=style["marker"])
            ax.set_xscale("log")
            ax.set_yscale("log")
            ax.set_xlim(low, high * 1.5)
            ax.set_ylim(low, high * 1.5)
            self._plain_ticks(ax.xaxis)
            self._plain_ticks(ax.yaxis)
            ax.set_xlabel(_matplotlib_text(versus))
            ax.set_ylabel(_matplotlib_text(solver))
            ax.grid(alpha=0.3)
        return self._save(figure, file)

    def problem(self, index, problem, numbers, bound, file):
        """The best value so far against evaluations, per solver (median of
        its distinct completed runs, quartiles shaded); on a log scale of
        f - f_L where f_L is a proven minimum. None when no run of the
        problem evaluated anything."""
        lines = []
        for solver in self.solvers:
            runs = [sample.run for sample in numbers.samples.get((problem.name, solver), [])
                    if sample.stored and sample.run.status == "done" and sample.run.evaluations]
            if runs:
                counts = statistics.plot_counts(max(run.evaluations for run in runs), PLOT_POINTS)
                lines.append((solver, len(runs), counts, statistics.convergence(runs, counts)))
        if not lines:
            return None
        proven = bound.value is not None and bound.kind in PROVEN and math.isfinite(bound.value)
        height = self._height(4.4)
        figure = self.Figure(figsize=(11.5, height))
        ax = figure.add_axes([0.08, 0.5 / height, AXES_RIGHT - 0.08, 1 - 0.85 / height])
        if proven:
            self._draw_gaps(ax, lines, bound.value)
        else:
            self._draw_values(ax, lines, bound)
        ax.set_xscale("log")
        self._plain_ticks(ax.xaxis)
        if ax.get_yscale() == "log":
            self._plain_ticks(ax.yaxis)
        ax.set_xlabel("evaluations")
        ax.set_title("%s: best value so far (median of distinct runs, quartiles shaded)"
                     % _matplotlib_text(problem.name, TITLE_NAME))
        ax.grid(alpha=0.3)
        self._legend(figure, ax, 1 - 0.35 / height)
        return self._save(figure, file)

    def _draw_values(self, ax, lines, bound):
        shown_values = []
        for solver, count, counts, (q25, median, q75) in lines:
            self._line(ax, solver, count, counts, q25, median, q75)
            shown_values.extend((q25, median, q75))
        values = np.concatenate(shown_values)
        values = values[np.isfinite(values)]
        logarithmic = values.size and values.min() > 0 and values.max() > 1e3 * values.min()
        if bound.value is not None and np.isfinite(bound.value) and (not logarithmic or bound.value > 0):
            ax.axhline(bound.value, color="black", linestyle="--", linewidth=0.9, label="f_L (%s)" % bound.kind_text)
        if logarithmic:
            ax.set_yscale("log")
        ax.set_ylabel("best value so far")

    def _draw_gaps(self, ax, lines, f_low):
        """Best value so far minus the proven minimum, on a log scale: a gap
        of 0 or less (f_L reached, or passed by a rounding) is drawn on a
        floor line a decade below the smallest positive gap."""
        gaps = [(solver, count, counts, [quartile - f_low for quartile in quartiles])
                for solver, count, counts, quartiles in lines]
        positive = np.concatenate([np.concatenate(g) for _, _, _, g in gaps])
        positive = positive[np.isfinite(positive) & (positive > 0)]
        floor = 10.0 ** (math.floor(math.log10(positive.min())) - 1) if positive.size else 1e-12
        reached = False
        for solver, count, counts, quartiles in gaps:
            reached = reached or any(np.any(g <= 0) for g in quartiles)
            self._line(ax, solver, count, counts, *(np.where(g > floor, g, np.where(np.isnan(g), np.nan, floor))
                                                    for g in quartiles))
        if reached:
            ax.axhline(floor, color="black", linestyle=":", linewidth=0.9, label="f_L reached (drawn at %g)" % floor)
        ax.set_yscale("log")
        ax.set_ylabel("best value so far - f_L (proven)")

    def _line(self, ax, solver, count, counts, q25, median, q75):
        style = self.style(solver)
        ax.plot(counts, median, drawstyle="steps-post", linewidth=1.5,
                label="%s (%d)" % (_matplotlib_text(solver), count), **style)
        if count > 1:
            ax.fill_between(counts, q25, q75, step="post", color=style["color"], alpha=0.15, linewidth=0)


def _step_line(steps, left, right):
    """A step function's breakpoints as a line from left to right."""
    xs, ys = [left], [0.0]
    for x, share in steps:
        xs.append(x)
        ys.append(share)
    xs.append(right)
    ys.append(ys[-1])
    return xs, ys
