"""objeval-bench status: what a store holds."""

import sys

from ..base.text import count, grouped, readable_value, shown, table
from ..campaigns.campaign import run_label
from ..store.results import status
from .options import add_store


def add_parser(subparsers):
    parser = subparsers.add_parser("status", help="what a store holds",
                                   description="Runs done, running, failed and still to run, per solver, "
                                   "and the best value each solver found on each problem.")
    add_store(parser)


def main(args):
    print_status(status(args.db), sys.stdout)
    return 0


def print_status(info, out):
    """Writes a store's Status (results.status) for people; every name and
    message from the store as text.shown shows it."""
    meta = info.meta
    shard = ", shard %s" % shown(meta["shard"]) if meta.get("shard") else ""
    out.write("store      %s\n" % shown(info.path))
    out.write("campaign   %s%s: seed %s, budget %s x (N + 1) evaluations, %s\n" % (
        shown(meta["campaign_name"]), shard, shown(meta["seed"]), shown(meta["budget"]),
        count(int(meta["repetitions"]), "repetition")))
    _runs_line(info, out)
    _solver_table(info, out)
    _best_table(info, out)
    if info.failed:
        out.write("\nfailed runs\n")
        for run in info.failed:
            out.write("  %s (key %s): %s\n" % (shown(run_label(run.solver, run.problem, run.repetition)),
                                               shown(run.key), shown(run.message)))


def _in_flight(info):
    """What the runs handed to a worker and not stored are called: running
    while a writer holds the store, else interrupted (they start over on the
    next run). The runs line and the table say the same."""
    return "running" if info.writer or not any(s.running for s in info.solvers.values()) else "interrupted"


def _runs_line(info, out):
    solvers = info.solvers.values()
    planned, done, failed, running = (sum(getattr(s, name) for s in solvers)
                                      for name in ("planned", "done", "failed", "running"))
    to_run = planned - done - failed - running
    word = _in_flight(info)
    shown_running = "%d running" % running if word == "running" else \
        "%d interrupted (they start over on the next run)" % running
    out.write("runs       %d planned: %d done, %d failed, %s, %d to run\n"
              % (planned, done, failed, shown_running, to_run))
    if info.outside:
        out.write("           %s to an earlier campaign text (kept, not counted)\n"
                  % count(info.outside, "stored run belongs", "stored runs belong"))


def _solver_table(info, out):
    rows = [("solver", "library", "runs", "done", "failed", _in_flight(info), "to run", "evaluations")]
    for name, s in info.solvers.items():
        rows.append((name, "%s %s" % (s.library, s.algorithm), str(s.planned), str(s.done), str(s.failed),
                     str(s.running), str(s.to_run), grouped(s.evaluations)))
    out.write("\n")
    table(out, rows, left=2)


def _best_table(info, out):
    solvers = list(info.solvers)
    left_out = info.left_out
    rows = [("best value",) + tuple(solvers)]
    for problem in info.problems:
        rows.append((problem,) + tuple(readable_value(info.best[(problem, solver)])
                                       if (problem, solver) in info.best else
                                       "not run: %s" % shown(left_out[problem, solver]) if (problem, solver) in left_out
                                       else "-" for solver in solvers))
    out.write("\n")
    table(out, rows, left=1)
