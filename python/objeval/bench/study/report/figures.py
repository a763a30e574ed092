"""The report's figures, one table: each figure's name, its SVG file, the
words the page shows with it, the numbers it draws, the drawing that makes
it and the page section it belongs to. plots.py draws from this table and
page.py places from it, so a figure is named in one place.

Numbers come from statistics.py and profiles.py, drawing from plots.py
(matplotlib), HTML from page.py: a row only names them.
"""

from dataclasses import dataclass, replace
from typing import Callable, Optional


@dataclass(frozen=True)
class Figure:
    """One figure of the report.

    name: how the page and the numbers know it; file: its SVG file's name
    ("{index}" stands for a problem's place, from 1, in a per-problem
    figure); title: the image's alternative text on the page; caption: the
    words above it (a text, or a function of (results, numbers) giving
    one; None where its section writes its own); compute: the numbers it
    draws, from the report's Numbers; draw: the name of the plots.Plots
    method that draws it, returning its file's name, or None where there is
    nothing to draw; section: the id of the page section that shows it;
    optional: whether it may be left out (nothing to draw), the page then
    saying so or showing nothing; per_problem: one a problem; per_budget:
    drawn again for each budget a report reads the runs at (report
    --budgets), where the picture changes with the budget and does not
    show it on an axis already (the data profiles and runtime
    distributions have the budget as their axis)."""
    name: str
    file: str
    title: str
    caption: object
    compute: Callable
    draw: str
    section: str
    optional: bool = False
    per_problem: bool = False
    per_budget: bool = False

    def file_of(self, index=None):
        return self.file.format(index=index)


def _scatter_caption(results, numbers):
    return ("Expected running times of each solver against %s, a point per problem and target of the four in "
            "the tables (log-log, the diagonal drawn; a target never reached on the border)."
            % ("the best reference solver" if results.references else "the store's first solver"))


FIGURES = (
    Figure("data-profiles", "data-profiles.svg", "Data profiles for each tolerance", None,
           lambda numbers: numbers.data_profiles, "data_profiles", "data"),
    Figure("performance-profiles", "performance-profiles.svg", "Performance profiles for each tolerance", None,
           lambda numbers: numbers.performance_profiles, "performance_profiles", "performance", per_budget=True),
    Figure("runtime-distributions", "runtime-distributions.svg",
           "Runtime distributions over all problems and per family", None,
           lambda numbers: numbers.distributions, "runtime_distributions", "distributions"),
    Figure("expected-running-times", "expected-running-times.svg",
           "Expected running time against the target per problem",
           "Per problem, each solver's expected running time (in units of N + 1 evaluations, log scale) against "
           "the target, coarse to fine from left to right, as far as its runs reached (COCO's ERT plots).",
           lambda numbers: numbers.ert_curves, "running_times", "running-times", optional=True),
    Figure("running-time-ratios", "running-time-ratios.svg",
           "Expected running time over the best reference solver's",
           "Per problem, each of the store's solvers' expected running time over the best reference solver's at "
           "each target (below 1: faster), where both reached it.",
           lambda numbers: numbers.ert_curves, "running_time_ratios", "running-times", optional=True),
    Figure("running-time-scatter", "running-time-scatter.svg", "Expected running times, solver against solver",
           _scatter_caption, lambda numbers: numbers.ert_curves, "running_time_scatter", "running-times",
           optional=True),
    Figure("problem", "problem-{index}.svg", "Best value so far on {problem}", None,
           lambda numbers: numbers.samples, "problem", "problems", optional=True, per_problem=True),
)
BY_NAME = {figure.name: figure for figure in FIGURES}


def at_budget(budget):
    """The per-budget figures, their files named by the budget (in units
    of N + 1): performance-profiles-budget-10.svg."""
    return [replace(figure, file=figure.file.replace(".svg", "-budget-%d.svg" % budget),
                    title="%s, every run read at %d x (N + 1) evaluations" % (figure.title, budget))
            for figure in FIGURES if figure.per_budget]


def in_section(section):
    """The figures of a page section, in the table's order."""
    return [figure for figure in FIGURES if figure.section == section]


def caption(figure, results, numbers):
    """A figure's words for the page (None: its section's own)."""
    return figure.caption(results, numbers) if callable(figure.caption) else figure.caption
