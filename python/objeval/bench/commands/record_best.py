"""objeval-bench record-best: the best values found, offered as best_known minima."""

import sys

import objeval

from ..base.files import refuse_reading_and_writing
from ..checks.best import record, rows
from .options import add_store


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "record-best", help="offer the best values found as best_known minima",
        description="Print, in the form of models/minima.tsv, a best_known row for each model of the store "
        "that has no proven minimum: the lowest value found at a point inside the model's box, with "
        "the run that found it. Only values below the model's recorded best_known minimum are offered. "
        "With --write FILE, add those rows to FILE (made where missing) or lower its best_known rows, keeping its "
        "comments and every other row as they are; a model with a proven (exact or certified) row is never touched. "
        "The file's writer is the build's objeval-certify (--record-best), which --write hands the rows.")
    add_store(parser)
    parser.add_argument("--write", metavar="FILE", help="update this minima file (e.g. models/minima.tsv) in place")


def main(args):
    offered = rows(args.db)
    if args.write:
        refuse_reading_and_writing(args.write, [args.db], "--write")
        return _write(args.write, offered)
    if not offered:
        sys.stderr.write("nothing to offer: every model of the store has a proven minimum\n")
    for model_name, (value, row) in offered.items():
        recorded = objeval.model(model_name).minimum
        if recorded is not None and not value < recorded.value:
            sys.stderr.write("%s: %s is not below the recorded best_known %s\n"
                             % (model_name, objeval.format_value(value), objeval.format_value(recorded.value)))
            continue
        sys.stdout.write(row + "\n")
    return 0


def _write(path, offered):
    if not offered:
        sys.stdout.write("nothing to record: no model of the store lacks a proven minimum\n")
        return 0
    for change in record(path, offered):
        sys.stdout.write(change + "\n")
    return 0
