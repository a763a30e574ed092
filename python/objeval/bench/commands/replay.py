"""objeval-bench replay: rerun stored runs and require the same runs."""

import os
import sys

from ..base.errors import OTHER_PLATFORM, USAGE, BenchError
from ..base.text import count, shown
from ..checks.replay import command_solvers, divergence, load_runs, plan, rerun, say_other_platform, select
from .options import add_jobs, add_sample, add_store, named_commands, sample_seed


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "replay", help="rerun stored runs and require the same digests",
        description="Rerun the stored runs (all, or a random share) from their stored definitions and seeds, "
        "on worker processes, and require each run's stored digest, evaluations and outcome. Each run that "
        "diverges is named with the first evaluation where it differs; the exit status is then 1. The runs run on "
        "one numeric platform, which each run records: a run that differs and ran here on another platform (another "
        "NumPy, SciPy, NLopt, BLAS or C library) is named with what differs, and cannot be compared digest for "
        "digest; where no other run diverged, the exit status is then 3. Runs of "
        "command solvers run the command the store names: they are replayed only for the solvers named "
        "with --commands.")
    add_store(parser)
    add_sample(parser, "runs")
    parser.add_argument("--commands", action="append", default=[], metavar="SOLVER[,SOLVER...]",
                        help="also replay the runs of these command solvers, running the commands the store "
                        "names for them (printed first); without it their runs are left out")
    parser.add_argument("--bin", metavar="DIR",
                        help="the folder of the models' programs, whose logged/ folder holds the logging stand-ins "
                        "the runs of command solvers use (default: where `objeval-bench programs --logged` says)")
    add_jobs(parser)


def main(args):
    if args.bin:
        _use_stand_ins(args.bin)
    runs = load_runs(args.db)
    named = named_commands(args.commands, command_solvers(runs), "the store")
    seed = sample_seed(args)
    chosen = select(runs, args.sample, seed)
    planned = plan(chosen, named)
    for solver, command in sorted(planned.commands.items()):
        sys.stdout.write("running the command of solver %s, as the store names it: %s\n" % (shown(solver), shown(command)))
    what = "%d of %s" % (len(planned.definitions), count(len(runs), "run"))
    if args.sample is not None and args.sample < 1:
        what += " (sample %g, seed %d)" % (args.sample, seed)
    if planned.left_out:
        what += "; %s of command solvers left out (replay them with --commands %s)" % (
            count(len(planned.left_out), "run"), ",".join(sorted({run.solver for run in planned.left_out})))
    found = rerun(chosen, planned.definitions, args.jobs, divergence)
    diverged = planned.broken + found.differing
    order = {run.key: i for i, run in enumerate(chosen)}
    for run, text in sorted(diverged, key=lambda item: order[item[0].key]):
        sys.stdout.write("divergence: %s\n" % shown("%s: %s" % (run.described, text)))
    say_other_platform(sys.stdout, found.other_platform, order)
    others = found.other_platform_text
    if diverged:
        sys.stdout.write("replayed %s: %d diverged%s\n" % (what, len(diverged), others))
        return 1
    if found.other_platform:
        sys.stdout.write("replayed %s: no run diverged on its own platform%s\n" % (what, others))
        return OTHER_PLATFORM
    sys.stdout.write("replayed %s: every run gave its stored digest\n" % what)
    return 0


def _use_stand_ins(folder):
    """The stand-ins in folder/logged for the runs replayed here (the worker
    processes inherit the setting)."""
    logged = os.path.abspath(os.path.join(folder, "logged"))
    if not os.path.isdir(logged):
        raise BenchError("%s holds no logged/ folder of logging stand-ins (give the folder of the models' programs)"
                         % folder, status=USAGE)
    os.environ["OBJEVAL_LOGGED_BIN"] = logged
