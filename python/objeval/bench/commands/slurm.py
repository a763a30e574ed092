"""objeval-bench slurm: a Slurm job array that runs a campaign in shards."""

import os
import shlex
import sys

from ..base.errors import USAGE, BenchError
from ..base.files import refuse_reading_and_writing
from ..campaigns.shards import default_store
from ..campaigns.slurm import script
from .options import load_campaign, whole_number


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "slurm", help="write a Slurm job array that runs a campaign in shards, then merges them",
        description="Write a batch script for `sbatch FILE`: an array of K tasks, task I running shard I of K "
        "into its own store, and a merge of the K stores into one once every task has ended well (a job "
        "that the first task queues with --dependency=afterok on the array; where jobs may not submit "
        "jobs, run the merge line printed at the end of the script by hand). Paths are made absolute: "
        "the nodes must see them.")
    parser.add_argument("campaign", metavar="CAMPAIGN.toml", help="the campaign file")
    parser.add_argument("--shards", type=whole_number("--shards", 1), required=True, metavar="K",
                        help="the number of shards (tasks)")
    parser.add_argument("--out", metavar="FILE", help="where to write the script (default: standard output)")
    parser.add_argument("--db", metavar="FILE", help="the merged store (default: the campaign's name with .db); "
                        "the shards' stores go beside it as NAME.shard-I-of-K.db")
    parser.add_argument("--command", default="objeval-bench", metavar="TEXT",
                        help="how the nodes start objeval-bench (default: %(default)s, found on their PATH)")


def main(args):
    campaign = load_campaign(args.campaign, "no script was written")
    words = shlex.split(args.command)
    if not words:
        raise BenchError("--command is empty", status=USAGE)
    merged = os.path.abspath(args.db or default_store(args.campaign))
    if os.path.lexists(merged):
        # The array's last job merges into a new store and refuses an existing one: said now, not after the
        # whole array has run.
        raise BenchError("the merged store %s exists, and the merge that ends the job array writes a new store: "
                         "name another --db, or move it away first; no script was written" % merged)
    if args.out:
        refuse_reading_and_writing(args.out, [args.campaign, merged])
    text = script(os.path.abspath(args.campaign), campaign.name, args.shards, merged, words)
    if not args.out:
        sys.stdout.write(text)
        return 0
    try:
        with open(args.out, "w") as file:
            file.write(text)
    except OSError as error:
        raise BenchError("cannot write %s: %s" % (args.out, error.strerror)) from None
    sys.stderr.write("wrote %s: submit it with sbatch %s\n" % (args.out, shlex.quote(args.out)))
    return 0
