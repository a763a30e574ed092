"""objeval-bench export: a store's runs in the formats of export.FORMATS."""

import sys

from ..base.errors import note
from ..base.files import refuse_reading_and_writing
from ..study.export import FORMAT_BY_NAME, FORMATS, check_source


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "export", help="a store's runs as CSV (one row per evaluation) or for IOHprofiler's analyzer",
        description="Write the runs of a store (or a published result) for other tools. %s. Read the CSV "
        "with objeval.bench.study.export.read_csv, or pandas.read_csv(..., float_precision='round_trip'): pandas' default "
        "converter is off by a unit in the last place for some values."
        % ". ".join("--format %s: %s" % (form.name, form.description) for form in FORMATS))
    parser.add_argument("db", metavar="DB", help="the store, or a published result")
    parser.add_argument("--format", required=True, choices=[form.name for form in FORMATS],
                        help=" or ".join("%s (%s)" % (form.name, form.help) for form in FORMATS))
    parser.add_argument("--out", required=True, metavar="PATH", help="the CSV file, or the folder for ioh: a "
                        "new or empty folder, or an earlier IOH export's, which is replaced")


def main(args):
    refuse_reading_and_writing(args.out, [args.db])
    check_source(args.db)
    done = FORMAT_BY_NAME[args.format].writer(args.db, args.out)
    for text in done.notes:
        note(text)
    sys.stdout.write(done.line + "\n")
    return 0
