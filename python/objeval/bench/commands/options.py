"""What several commands share: argument types, common options, and the
campaign and store a command names."""

import argparse
import math
import os
import random

from ..base.errors import USAGE, BenchError, CampaignError
from ..base.text import shown
from ..campaigns.campaign import load
from ..campaigns.shards import parse_shard


def cores():
    """The cores this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def whole_number(option, least, unit=""):
    """An argument type: a whole number, at least `least`."""
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            value = least - 1
        if value < least:
            raise argparse.ArgumentTypeError("%s takes a whole number%s, %d or more (got %r)"
                                             % (option, unit, least, text))
        return value
    return parse


def fraction(option):
    """An argument type: a share above 0 and at most 1."""
    def parse(text):
        try:
            value = float(text)
        except ValueError:
            value = math.nan
        if not 0 < value <= 1:
            raise argparse.ArgumentTypeError("%s takes a share of the runs, above 0 and at most 1 (got %r)"
                                             % (option, text))
        return value
    return parse


def shard(text):
    """An argument type: a shard, I/K."""
    try:
        return parse_shard(text)
    except ValueError as error:
        raise argparse.ArgumentTypeError(str(error)) from None


def add_store(parser):
    parser.add_argument("db", metavar="DB", help="the store")


def add_jobs(parser, extra=""):
    parser.add_argument("--jobs", type=whole_number("--jobs", 1, " of processes"), default=cores(), metavar="K",
                        help="worker processes (default: the number of cores, %(default)s here)" + extra)


def load_campaign(path, consequence):
    """The campaign file at path, checked; CampaignError (saying what was
    not done) for a file that cannot run."""
    try:
        return load(path)
    except CampaignError as error:
        raise CampaignError(error.problems, consequence) from None


def add_sample(parser, runs):
    """--sample and --seed of a command that reruns a share of `runs`."""
    parser.add_argument("--sample", type=fraction("--sample"), metavar="P",
                        help="rerun a random share P of the %s, 0 < P <= 1 (default: every run)" % runs)
    parser.add_argument("--seed", type=whole_number("--seed", 0), metavar="S",
                        help="the seed that picks the sample (default: a new one, printed, so that the same runs "
                        "can be picked again)")


def sample_seed(args):
    """The seed that picks the sample: the one given, or a new one."""
    return args.seed if args.seed is not None else random.SystemRandom().randrange(2 ** 32)


def named_commands(options, known, holder):
    """The command solvers named with --commands, of those `known` ({name:
    command}); a name the holder (the store, the campaign) has no command
    solver of is a usage error."""
    named = {name.strip() for option in options for name in option.split(",") if name.strip()}
    unknown = sorted(named - set(known))
    if unknown:
        raise BenchError("--commands names %s, but %s has no command solver of that name (it has: %s)"
                         % (shown(", ".join(unknown)), holder, shown(", ".join(sorted(known))) or "none"),
                         status=USAGE)
    return named
