"""objeval-bench compare: a regression check for continuous integration."""

import sys

from ..base.errors import note
from ..base.text import count, shown


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "compare", help="exit status 1 where a solver got significantly worse from study A to study B",
        description="Compare each solver of study B (the new) with itself in study A (the old), problem by problem, "
        "on the instances both ran (else as other instances of one distribution): the runs' scores to the finest "
        "target by the two-sided rank-sum test, Holm's correction over every solver and problem compared, as the "
        "report's tests. Prints one line per solver and problem; exit status 1 where a solver named is "
        "significantly worse in B, 0 otherwise (also where the runs could show no difference, which is said), 2 "
        "for a bad command line or a solver one study lacks. A and B are stores or published results. As asv "
        "compare and pytest-benchmark's --benchmark-compare-fail fail a build on a slower benchmark.")
    parser.add_argument("old", metavar="A", help="the old study: a store or a published result")
    parser.add_argument("new", metavar="B", help="the new study: a store or a published result")
    parser.add_argument("--solver", action="append", default=[], metavar="NAME",
                        help="a solver to compare (again for more; default: every solver both studies name)")
    parser.add_argument("--targets", choices=("precision", "start"), default="precision",
                        help="the target the runs are ranked by, as report --targets (default: precision)")


def main(args):
    from ..study.report.compare import compare
    found = compare(args.old, args.new, args.solver, args.targets)
    for text in found.notes:
        note(text)
    out = sys.stdout
    out.write("%s against %s to %s, %s on %s:\n" % (
        shown(args.new), shown(args.old), found.target, count(len(found.solvers), "solver"),
        count(len(found.problems), "problem")))
    for change in found.changes:
        verdict = "WORSE" if change.worse else "better" if change.better else "no significant change"
        out.write("  %s on %s: ERT %s -> %s evaluations (%d -> %d distinct runs%s), p = %.3g, Holm %.3g: %s\n" % (
            shown(change.solver), shown(change.problem), _count(change.old_ert), _count(change.new_ert),
            change.old_runs, change.new_runs, "" if change.paired else ", other instances", change.p,
            change.adjusted, verdict))
    worse = [change for change in found.changes if change.worse]
    if found.smallest_adjusted >= 0.05:
        note("with these runs no change could be significant: the smallest p-value the tests can reach, after "
             "Holm's correction over %s, is %.3g (more repetitions would let a change show)"
             % (count(len(found.changes), "comparison"), found.smallest_adjusted))
    if worse:
        out.write("%s significantly worse in %s\n" % (count(len(worse), "solver and problem"), shown(args.new)))
        return 1
    out.write("no solver significantly worse in %s\n" % shown(args.new))
    return 0


def _count(value):
    return "inf" if value == float("inf") else "%.4g" % value
