"""objeval-bench run: carry out a campaign (or continue it)."""

import sys

from ..base.errors import INTERRUPTED, BenchError, StoreError
from ..base.text import count, shown
from ..campaigns.campaign import run_label
from ..campaigns.shards import default_store
from ..runs import workers
from ..runs.objective import LostRun, RunResult
from ..runs.progress import Progress
from ..store.access import DatabaseError
from ..store.results import status
from ..store.writer import Writer
from .options import add_jobs, load_campaign, shard
from .status import print_status


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "run", help="run a campaign (or continue it)",
        description="Run every run of the campaign that the store does not hold yet. Each run is stored "
        "when it ends; after an interruption (even kill -9) the same command continues.")
    parser.add_argument("campaign", metavar="CAMPAIGN.toml", help="the campaign file")
    parser.add_argument("--db", metavar="FILE", help="the store (default: the campaign's name with .db, "
                        "or .shard-I-of-K.db for a shard)")
    add_jobs(parser, "; with --dask local, the number of Dask workers")
    parser.add_argument("--dask", metavar="ADDRESS", help="run on the Dask cluster whose scheduler is at ADDRESS "
                        "(e.g. tcp://10.0.0.1:8786), or start one on this machine with 'local'")
    parser.add_argument("--shard", type=shard, metavar="I/K",
                        help="run only shard I of K (I from 1 to K), into its own store")
    parser.add_argument("--force", action="store_true",
                        help="use a store made from a different campaign file: keep the stored runs the new "
                        "campaign still has, run the rest")
    parser.add_argument("--retry-failed", action="store_true",
                        help="run again the runs stored as failed (a failed run is a result, kept unless asked)")
    parser.add_argument("--quiet", action="store_true", help="print nothing but errors")


def main(args):
    campaign = load_campaign(args.campaign, "nothing was written")
    path = args.db or default_store(args.campaign, args.shard)
    say = _teller(args.quiet)
    with Writer(path, campaign, args.shard, force=args.force) as store:
        total = store.planned_count()
        pending = store.pending(retry_failed=args.retry_failed)
        say(_header(args, campaign, total, pending, path))
        lost = _carry_out(args, store, total, pending, path, say)
    if not args.quiet:
        print_status(status(path), sys.stdout)
    if lost:
        raise BenchError("%s lost through no fault of %s own, and not stored: %s; the same command runs %s again"
                         % (count(len(lost), "run"), "its" if len(lost) == 1 else "their",
                            "; ".join("%s (%s)" % (label, lost_run.message) for label, lost_run in lost),
                            "it" if len(lost) == 1 else "them"))
    return 0


def _label(definition):
    return run_label(definition.solver["name"], definition.problem["name"], definition.repetition)


def _carry_out(args, store, total, pending, path, say):
    """Runs the pending runs, storing each as it ends; returns the runs lost,
    as (label, LostRun)."""
    mode = "quiet" if args.quiet else "bar" if sys.stderr.isatty() else "lines"
    progress = Progress(sys.stderr, mode, total, total - pending, budget_evaluations_left=store.pending_budget())
    lost = []
    try:
        for definition, result in _results(args, store, pending, say, progress.in_flight):
            if isinstance(result, LostRun) and store.lost_again(result.key, result.message):
                # Lost twice the same way: the run's own doing, as far as
                # anyone can tell (a command that kills its own worker, a
                # solver the out-of-memory killer ends), not to be run again
                # on every run.
                result = RunResult.begun(result.key, status="failed", stop_reason="error",
                                         message="lost twice the same way: %s" % result.message)
            if isinstance(result, LostRun):
                store.unmark_running(result.key)
                lost.append((_label(definition), result))
                progress.run_lost(_label(definition), result)
                continue
            store.save(definition, result)
            progress.run_ended(_label(definition), result, definition.budget_evaluations)
    except KeyboardInterrupt:
        raise BenchError("interrupted; %d of %s are stored in %s, and the same command continues"
                         % (store.stored_count(), count(total, "run"), shown(path)), status=INTERRUPTED) from None
    except DatabaseError as error:
        raise StoreError("the store %s could not be written (%s); the runs stored before are kept"
                         % (path, error)) from None
    finally:
        progress.close()
    return lost


def _teller(quiet):
    def say(text):
        if not quiet:
            sys.stderr.write(text + "\n")
            sys.stderr.flush()
    return say


def _header(args, campaign, total, pending, path):
    """The line that says what this run command is about to do."""
    shard_text = ", shard %s" % args.shard.text if args.shard else ""
    return "campaign %s%s: %s (%s x %s x %s%s), %d stored, %d to run on %s; store %s" % (
        shown(campaign.name), shard_text, count(total, "run"), count(len(campaign.problems), "problem"),
        count(len(campaign.solvers), "solver"), count(campaign.repetitions, "repetition"),
        ", this shard's share" if args.shard else "", total - pending, pending, _where(args, pending), shown(path))


def _where(args, pending):
    """Where the runs go: as many worker processes as there are runs to
    run, at most --jobs; or Dask."""
    if args.dask and args.dask != "local":
        return "a Dask cluster at %s" % shown(args.dask)
    if args.dask:
        return "a local Dask cluster of %s" % count(args.jobs, "worker")
    return count(min(args.jobs, max(pending, 1)), "worker process", "worker processes")


def _results(args, store, pending, say, on_progress):
    """(definition, result) of each pending run as it ends, on worker
    processes or Dask (local workers also say how far the runs in flight
    have come: on_progress(evaluations))."""
    if not pending:
        return iter(())
    definitions = store.pending_definitions()

    def started(definition):
        store.mark_running(definition.key)

    if args.dask:
        return workers.run_on_dask(definitions, args.dask, args.jobs, started, say)
    return workers.run_locally(definitions, args.jobs, started, count=pending, on_progress=on_progress)
