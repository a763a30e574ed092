"""objeval-bench reproduce: rerun a published study's runs and require them."""

import sys

from ..base.errors import OTHER_PLATFORM
from ..base.text import count, shown
from ..checks.replay import rerun, say_other_platform, select
from ..checks.reproduce import check_campaign, check_keys, command_solvers, describe, difference, plan, published_path
from ..study.published import read
from .options import add_jobs, add_sample, load_campaign, named_commands, sample_seed


def add_parser(subparsers):
    parser = subparsers.add_parser(
        "reproduce", help="rerun a published study's runs from its campaign file and require each digest",
        description="Rerun the runs of a published result (all, or a random share) from the campaign file's own "
        "plan (keys, seeds, definitions), on worker processes, and require each run's published digest, "
        "evaluations, status, stop reason and improvement trace. Each run that differs is named; the exit "
        "status is then 1. The runs run on one numeric platform, which each published run records: a run that "
        "differs and ran here on another platform (another NumPy, SciPy, NLopt, BLAS or C library) is named with "
        "what differs, and cannot be compared digest for digest; where no other run differs, the exit status is "
        "then 3. The published result is the one beside the campaign file (NAME.published.jsonl.xz "
        "for NAME.toml) unless named. Runs of command solvers run the command the campaign file names: they "
        "are rerun only for the solvers named with --commands.")
    parser.add_argument("campaign", metavar="CAMPAIGN.toml", help="the study's campaign file")
    parser.add_argument("--published", metavar="FILE", help="the published result (default: beside the campaign "
                        "file)")
    add_sample(parser, "published runs")
    parser.add_argument("--commands", action="append", default=[], metavar="SOLVER[,SOLVER...]",
                        help="also rerun the runs of these command solvers, running the commands the campaign file "
                        "names for them (printed first); without it their runs are left out")
    add_jobs(parser)


def main(args):
    campaign = load_campaign(args.campaign, "nothing was run")
    published = read(published_path(args.campaign, args.published))
    check_campaign(published, campaign)
    check_keys(published)
    named = named_commands(args.commands, command_solvers(campaign), "the campaign")
    seed = sample_seed(args)
    chosen = select(published.runs, args.sample, seed)
    planned = plan(chosen, campaign, named, published)
    for solver, command in sorted(planned.commands.items()):
        sys.stdout.write("running the command of solver %s, as the campaign file names it: %s\n"
                         % (shown(solver), shown(command)))
    differing = [(run, "the campaign does not plan this run") for run in planned.unplanned]
    differing += planned.mislabelled
    found = rerun(chosen, planned.definitions, args.jobs, difference)
    differing += found.differing
    order = {run.key: i for i, run in enumerate(chosen)}
    for run, text in sorted(differing, key=lambda item: order[item[0].key]):
        sys.stdout.write("differs: %s\n" % shown("%s: %s" % (run.described, text)))
    for run in planned.missing:
        sys.stdout.write("differs: %s\n" % shown("run %s (%s): planned, and the published result leaves it out "
                                                 "(without saying it was not stored)" % (run.key, run.label)))
    if planned.missing_count > len(planned.missing):
        sys.stdout.write("differs: %d more planned runs the published result leaves out\n"
                         % (planned.missing_count - len(planned.missing)))
    if planned.not_stored_count:
        sys.stdout.write("not published: %s of the plan, which the published result says were not stored: %s%s\n"
                         % (count(planned.not_stored_count, "run"),
                            ", ".join(shown("%s (%s)" % (run.key, run.label)) for run in planned.not_stored),
                            ", ..." if planned.not_stored_count > len(planned.not_stored) else ""))
    say_other_platform(sys.stdout, found.other_platform, order)
    what, left_out = describe(planned, len(published.runs), published.path, args.sample, seed)
    others = found.other_platform_text
    if differing or planned.missing_count:
        sys.stdout.write("reproduced %s: %d differ%s%s\n" % (what, len(differing) + planned.missing_count, others,
                                                             left_out))
        return 1
    if found.other_platform:
        sys.stdout.write("reproduced %s: no run differs on its own platform%s%s\n" % (what, others, left_out))
        return OTHER_PLATFORM
    sys.stdout.write("reproduced %s: every run gave its published digest%s\n" % (what, left_out))
    return 0
