"""objeval-bench verify: re-evaluate the stored points and check every digest."""

import json
import random
import sys

from ..base.errors import StoreError, note
from ..base.text import grouped, shown
from ..checks.verify import NOT_CHECKED, verify
from ..store.access import DatabaseError, write_meta
from .options import add_store, whole_number


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "verify", help="re-evaluate the stored points and check every digest",
        description="Check every stored run: its digest against its stored checkpoints, its improvements "
        "against its trace, and every improving point's value through the library, bit for bit; then a "
        "random sample of those points through the models' programs. Exit status 1 and a list when "
        "anything differs. The store keeps no point of an evaluation that did not improve: replay checks "
        "those, and the digests, by running the runs again. The result is recorded in the store (meta "
        "'verified').")
    add_store(parser)
    parser.add_argument("--bin", metavar="DIR",
                        help="the folder of the models' programs (default: where `objeval-bench programs` "
                        "says: beside the objeval-bench command when they are there, else the package's own "
                        "folder after a pip install, PREFIX/bin when installed by the build, build/bin in a "
                        "checkout)")
    parser.add_argument("--programs", type=whole_number("--programs", 0), default=50, metavar="K",
                        help="how many improving points to run through the programs (default %(default)s; "
                        "0 for none)")
    parser.add_argument("--seed", type=whole_number("--seed", 0), metavar="S",
                        help="the seed of the programs' sample (default: a new one, printed)")


def _runs(number):
    return "%s run%s" % (grouped(number), "" if number == 1 else "s")


def main(args):
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2 ** 32)
    mismatches, summary = verify(args.db, args.bin, args.programs, seed)
    try:
        write_meta(args.db, "verified", json.dumps(summary.record(), sort_keys=True))
    except (DatabaseError, OSError, StoreError) as error:  # the check stands; only its record is missing
        note("the result could not be recorded in %s: %s" % (args.db, getattr(error, "message", error)))
    sample = "%s through the programs (sample seed %d)" % (grouped(summary.program_points), seed) \
        if summary.program_points else "none through the programs"
    if mismatches:
        for line in mismatches:
            sys.stdout.write("mismatch: %s\n" % shown(line))
        sys.stdout.write("%s mismatch%s in %s stored run%s; %s improving points through the library, %s\n"
                         % (grouped(len(mismatches)), "" if len(mismatches) == 1 else "es", grouped(summary.runs),
                            "" if summary.runs == 1 else "s", grouped(summary.library_points), sample))
        return 1
    sys.stdout.write("verified %s (%s evaluations): every digest agrees with its stored checkpoints, and "
                     "%s improving points give their stored values bit for bit through the library (objeval %s), "
                     "%s; %s\n" % (_runs(summary.runs), grouped(summary.evaluations),
                                   grouped(summary.library_points), summary.library_version, sample, NOT_CHECKED))
    return 0
