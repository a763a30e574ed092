"""objeval-bench publish: a store's published result, the compact form of a study."""

import sys

from ..base.errors import BenchError
from ..base.files import refuse_reading_and_writing
from ..base.text import count, grouped, shown
from ..study.published import default_path, write
from .options import add_store


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "publish", help="write a store's published result: a small file anyone can report on and reproduce",
        description="Write the published result of a store: the campaign (its file, settings, seed, budget), "
        "the versions, each instance's fingerprint, and for every run of the plan its key, problem, solver, "
        "repetition, status, stop reason, evaluations, budget, digest and improvement trace (the evaluations "
        "that improved on every earlier one, with their values as exact hexadecimal floats). report and "
        "export read it as they read a store; reproduce reruns its runs from the campaign file and requires "
        "each digest. The same store gives the same bytes.")
    add_store(parser)
    parser.add_argument("--out", metavar="FILE", help="the file to write (default: the store's name with "
                        ".published.jsonl.xz, e.g. smoke.published.jsonl.xz for smoke.db); an earlier one is replaced")


def main(args):
    out = args.out or default_path(args.db)
    refuse_reading_and_writing(out, [args.db])
    try:
        runs, size = write(args.db, out)
    except OSError as error:
        raise BenchError("cannot write %s: %s" % (out, error.strerror or error)) from None
    sys.stdout.write("published %s of %s: %s (%s bytes)\n" % (count(runs, "run"), shown(args.db), shown(out),
                                                             grouped(size)))
    return 0
