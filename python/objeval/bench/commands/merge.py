"""objeval-bench merge: shard stores of one campaign into one store."""

import sys

from ..base.text import count, shown
from ..store.merge import merge


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "merge", help="merge shard stores of one campaign into one store",
        description="Merge stores of one campaign (its shards, or any stores made from it) into the new store "
        "OUT: each run once; a run stored with different digests, or done in one store and failed in another, "
        "is a conflict, listed, and then nothing is written (exit status 1). Stores of another campaign are refused.")
    parser.add_argument("out", metavar="OUT", help="the merged store to write (a new file)")
    parser.add_argument("stores", metavar="DB", nargs="+", help="the stores to merge")


def main(args):
    conflicts, merged = merge(args.out, args.stores)
    if conflicts:
        for line in conflicts:
            sys.stdout.write("conflict: %s\n" % shown(line))
        sys.stdout.write("%d conflict%s: the same run stored with different digests or statuses; nothing was "
                         "written\n"
                         % (len(conflicts), "" if len(conflicts) == 1 else "s"))
        return 1
    sources = ", ".join("%d from %s" % (count, path) for path, count in zip(args.stores, merged.given))
    held = "the whole campaign %s" % shown(merged.campaign) if not merged.shard else \
        "shards %s of campaign %s" % (merged.shard, shown(merged.campaign))
    sys.stdout.write("merged %s into %s: %s (%s; %d met again, identical), %s\n"
                     % (count(len(args.stores), "store"), args.out, count(merged.runs, "run"), sources,
                        merged.repeated, held))
    return 0
