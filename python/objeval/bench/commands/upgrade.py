"""objeval-bench upgrade: an older store brought to this workbench's schema."""

import sys

from ..store.schema import SCHEMA_VERSION
from ..store.upgrade import upgrade
from .options import add_jobs, add_store


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "upgrade", help="bring a store made by an older workbench to this one's schema",
        description="Upgrade the store in place, one schema version at a time, each step in one transaction "
        "(schema %d is this workbench's). Other commands refuse an older store until it is upgraded. A step "
        "that must recover data by running runs again does so on worker processes, and says what it could "
        "not keep." % SCHEMA_VERSION)
    add_store(parser)
    add_jobs(parser)


def main(args):
    done = upgrade(args.db, args.jobs, lambda text: sys.stderr.write(text + "\n"))
    for line in done.notes:
        sys.stdout.write("  %s\n" % line)
    if done.before == done.after:
        sys.stdout.write("%s is at store schema %d already; nothing to upgrade\n" % (args.db, done.after))
    else:
        sys.stdout.write("upgraded %s from store schema %d to %d\n" % (args.db, done.before, done.after))
    return 0
