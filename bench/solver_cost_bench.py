"""What the solver libraries cost a run beyond its evaluations, by budget.

    PYTHONPATH=python /usr/bin/python3 bench/solver_cost_bench.py [--repetitions R]

Each solver below runs on mirrowen (N = 10, a model that costs well under a
microsecond an evaluation) from random starts, at budgets of 10 and 100 x
(N + 1) evaluations (Optuna's TPE at 10 and 30: its cost per trial grows
with the trials made), in one process started with the numeric platform's
settings, as the workbench's run processes are. Printed per solver and
budget: the median over the repetitions of a run's seconds and of its
microseconds an evaluation (the run's own seconds, imports excluded).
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
    "nlopt LN_BOBYQA": ('library = "nlopt"\nalgorithm = "LN_BOBYQA"', (10, 100)),
    "cmaes cma": ('library = "cmaes"', (10, 100)),
    "optuna qmc": ('library = "optuna"\nalgorithm = "qmc"', (10, 100)),
    "optuna cmaes": ('library = "optuna"\nalgorithm = "cmaes"', (10, 100)),
    "optuna tpe": ('library = "optuna"\nalgorithm = "tpe"', (10, 30)),
    "pagmo sade": ('library = "pagmo"\nalgorithm = "sade"', (10, 100)),
    "pagmo cmaes": ('library = "pagmo"\nalgorithm = "cmaes"', (10, 100)),
    "pagmo pso": ('library = "pagmo"\nalgorithm = "pso"', (10, 100)),
    "python (1+1)-ES": ('library = "python"\nfile = "%s"' % os.path.join(HERE, "..", "docs", "examples",
                                                                          "one_plus_one.py"), (10, 100)),
}


def child(solver, budget, repetitions):
    from objeval.bench.campaigns import campaign as campaigns
    from objeval.bench.runs.runner import execute_run
    text = ('[campaign]\nname = "cost"\nseed = 9\nbudget = %d\nrepetitions = %d\n'
            '[[problem]]\nmodel = "mirrowen"\nstart = "random"\n[[solver]]\nname = "s"\n%s\n'
            % (budget, repetitions, SOLVERS[solver][0]))
    seconds = []
    for run in campaigns.load("cost.toml", text=text).runs:
        result = execute_run(run.definition)
        if result.status != "done":
            raise SystemExit("%s: %s" % (run.label, result.message))
        seconds.append((result.seconds, result.evaluations))
    print(json.dumps(seconds))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--child", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args.child[0], int(args.child[1]), args.repetitions)
    env = numeric_platform.environment(os.environ)
    print("%-18s %8s %12s %14s" % ("solver", "budget", "s a run", "us an eval."))
    for solver, (_, budgets) in SOLVERS.items():
        for budget in budgets:
            done = subprocess.run([sys.executable, __file__, "--repetitions", str(args.repetitions), "--child", solver,
                                   str(budget)], env=env, check=True, capture_output=True, text=True)
            runs = json.loads(done.stdout)
            print("%-18s %5d x11 %12.4f %14.2f" % (solver, budget, statistics.median(s for s, _ in runs),
                                                    statistics.median(1e6 * s / e for s, e in runs)), flush=True)


if __name__ == "__main__":
    main()
