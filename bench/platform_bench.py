"""What holding the solvers to one numeric platform costs.

    PYTHONPATH=python /usr/bin/python3 bench/platform_bench.py [--rounds R]

For each solver below, the same runs (three models, two repetitions) are made
in a fresh process started with the platform's settings
(numeric_platform.environment: NumPy's baseline code, the C library's SSE2
variants, one BLAS thread) and in one started without them, as the machine
would run them unheld; the two alternate which goes first. Each process
reports evaluations a second over its runs, from the runs' own seconds
(start-up and imports excluded). Printed per solver: the median of each
and the median of the round-by-round ratio held / unheld.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

from objeval.bench.runs import numeric_platform  # noqa: E402

SOLVERS = {
    "builtin random": 'library = "builtin"\nalgorithm = "random"',
    "nlopt LN_BOBYQA": 'library = "nlopt"\nalgorithm = "LN_BOBYQA"',
    "nlopt GN_CRS2_LM": 'library = "nlopt"\nalgorithm = "GN_CRS2_LM"',
    "nlopt GN_ESCH": 'library = "nlopt"\nalgorithm = "GN_ESCH"',
    "scipy Nelder-Mead": 'library = "scipy"\nmethod = "Nelder-Mead"',
    "scipy Powell": 'library = "scipy"\nmethod = "Powell"',
    "scipy differential_evolution": 'library = "scipy"\nmethod = "differential_evolution"',
    "scipy dual_annealing": 'library = "scipy"\nmethod = "dual_annealing"',
}
PROBLEMS = "".join('[[problem]]\nmodel = "%s"\nstart = "random"\n' % model
                   for model in ("mirrowen", "zelvoss", "caddoram"))


def campaign_text(solver):
    return ('[campaign]\nname = "platform"\nseed = 5\nbudget = 100\nrepetitions = 2\n%s'
            '[[solver]]\nname = "s"\n%s\n' % (PROBLEMS, SOLVERS[solver]))


def child(solver):
    """Makes the solver's runs here; prints evaluations and their seconds."""
    from objeval.bench.campaigns import campaign as campaigns
    from objeval.bench.runs.runner import execute_run
    campaign = campaigns.load("platform.toml", text=campaign_text(solver))
    evaluations = seconds = 0
    for run in campaign.runs:
        result = execute_run(run.definition)
        if result.status != "done":
            raise SystemExit("%s: %s" % (run.label, result.message))
        evaluations += result.evaluations
        seconds += result.seconds
    print(json.dumps({"evaluations": evaluations, "seconds": seconds,
                      "dispatch": numeric_platform.describe()["dispatch"]}))


def measure(solver, held):
    env = dict(os.environ)
    for name in numeric_platform.SETTINGS:
        env.pop(name, None)
    env.pop("GLIBC_TUNABLES", None)
    if held:
        env = numeric_platform.environment(env)
    done = subprocess.run([sys.executable, __file__, "--child", solver], env=env, capture_output=True, text=True,
                          check=True)
    found = json.loads(done.stdout)
    return found["evaluations"] / found["seconds"], found["dispatch"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args.child)
    print("%-30s %14s %14s %8s" % ("solver", "held evals/s", "unheld evals/s", "ratio"))
    dispatch = {}
    for solver in SOLVERS:
        held, unheld, ratios = [], [], []
        for round_ in range(args.rounds):
            order = (True, False) if round_ % 2 == 0 else (False, True)
            got = {}
            for way in order:
                got[way], dispatch[way] = measure(solver, way)
            held.append(got[True])
            unheld.append(got[False])
            ratios.append(got[True] / got[False])
        print("%-30s %14.0f %14.0f %8.3f" % (solver, statistics.median(held), statistics.median(unheld),
                                            statistics.median(ratios)), flush=True)
    print("NumPy dispatch, held: %s; unheld: %s" % (dispatch[True], dispatch[False]))


if __name__ == "__main__":
    main()
