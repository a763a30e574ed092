"""objeval-bench report: a store (or a published result) as a web page."""

import argparse
import os
import sys

from ..base.files import refuse_reading_and_writing
from ..study.published import SUFFIX


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "report", help="a store as a web page: runtime distributions, profiles, expected running times, tests",
        description="Write a static HTML page (DIR/index.html, its plots as SVG files beside it) that opens "
        "from disk without a server: runtime distributions over targets (precision targets on f - f_L by default, "
        "or the start-relative ones: --targets) and problems (and per family), data and "
        "performance profiles for tolerances 1e-1 to 1e-7, and per problem the best value so far, expected "
        "running times with bootstrap intervals, fixed-budget values, rank-sum tests and every run; the failed "
        "runs, and the campaign, versions and verification status. DB is a store or a published result. Needs "
        "matplotlib.")
    parser.add_argument("db", metavar="DB", help="the store, or a published result")
    parser.add_argument("--out", metavar="DIR", help="the folder to write (default: the store's name with "
                        "-report, e.g. smoke-report for smoke.db or smoke.published.jsonl.xz); the page and plots of an earlier report there "
                        "are overwritten")
    parser.add_argument("--targets", choices=("precision", "start"), default="precision",
                        help="the targets of the runtime distributions, expected running times, tests and run tables: "
                        "precision (the default): f - f_L <= eps max(|f_L|, 1), eps = 1e-1 to 1e-7, the same precision "
                        "on every model; start: the data profiles' tolerances, relative to each run's start value "
                        "(the data and performance profiles keep these either way)")
    parser.add_argument("--reference", nargs="+", action="extend", default=[], metavar="REF",
                        help="draw these studies' solvers beside the store's, marked, on the problems and "
                        "instances both hold: 'baseline' (the newest edition of the project's reference study, in "
                        "the repository's reference/ folder), an edition by its name ('baseline-1', "
                        "'baseline-2'), or a store or published result")
    parser.add_argument("--budgets", type=_budgets, default=[], metavar="B[,B...]",
                        help="read every run also at these smaller budgets, in units of N + 1 evaluations, each "
                        "at most the campaign's (e.g. 1,10,100): a run cut at B (N + 1) evaluations, its best value "
                        "within them; the page gives, for each, the instances solved per solver and tolerance and "
                        "the performance profiles (default: the campaign's budget only)")
    parser.add_argument("--reference-solvers", action="append", default=[], metavar="NAME[,NAME...]",
                        help="draw only these solvers of the references (their names in the reference, e.g. "
                        "bobyqa,sbplx); default: all")


def main(args):
    from ..study import report  # its numbers and pages only when a report is made
    out = args.out or _stem(args.db) + "-report"
    solvers = [name for text in args.reference_solvers for name in text.split(",") if name] or None
    refuse_reading_and_writing(os.path.join(out, "index.html"), [args.db] + args.reference, "--out")
    page = report.write(args.db, out, args.reference, args.targets, solvers, args.budgets)
    sys.stdout.write("report of %s: %s\n" % (args.db, page))
    return 0


def _budgets(text):
    """--budgets: whole numbers above 0, separated by commas."""
    try:
        found = [int(part) for part in text.split(",") if part.strip()]
    except ValueError:
        found = []
    if not found or any(budget < 1 for budget in found):
        raise argparse.ArgumentTypeError("%r is not a list of whole numbers above 0 such as 1,10,100" % text)
    return found


def _stem(path):
    """A store's or published result's path without .db or .published.jsonl.xz."""
    return path[:-len(SUFFIX)] if path.endswith(SUFFIX) else os.path.splitext(path)[0]
