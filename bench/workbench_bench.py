"""What the workbench costs: its own cost per evaluation, and how it spreads out.

    PYTHONPATH=python /usr/bin/python3 bench/workbench_bench.py [--rounds R] [--quick] [--only overhead|spread]

1. Overhead: the wall time of `objeval-bench run --jobs 1` on a campaign
   against the same solver runs made bare (the solver calling the library
   through objeval.evaluate, with only the count a budget needs), both as a
   fresh process, alternating which goes first; median of the pairwise
   ratios. Then per solver, in one process: the time of each run through the
   workbench's objective against the bare run.
2. Spread: the wall time of a campaign of 60 runs with --jobs 1, --jobs 2 and
   on a Dask cluster of two workers (a scheduler and two workers started with
   Dask's own commands beforehand, as a cluster would be), in rounds; the
   median of each round's ratio to --jobs 1. The machine's own ceiling comes
   first: the same runs made bare in one process, against two bare
   processes side by side each making half of them; each way's speed-up is
   then given as a share of that ceiling.
3. The writer: how many runs (and evaluations) a second the one process that
   writes the store can take, storing results as a campaign's workers hand
   them over; with the runs a worker makes a second, that says how many
   workers one writer can keep up with.

The machine and its load decide the absolute times; the ratios, measured in
one round, are what to compare.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

import objeval  # noqa: E402
from objeval.bench.campaigns import campaign as campaigns  # noqa: E402
from objeval.bench.runs import solvers  # noqa: E402
from objeval.bench.runs.objective import BudgetReached  # noqa: E402
from objeval.bench.runs.runner import execute_run  # noqa: E402

PROBLEMS = """
[[problem]]
model = "plovane"
lower = 0
upper = 1
start = 0.5
[[problem]]
model = "mirrowen"
lower = 0
upper = 10
start = "random"
[[problem]]
model = "zelvoss"
lower = 0
upper = 1
start = "random"
[[problem]]
model = "quenmoss"
lower = 0
upper = 1
start = 0.5
"""
SOLVERS = """
[[solver]]
name = "bobyqa"
library = "nlopt"
algorithm = "LN_BOBYQA"
[[solver]]
name = "sbplx"
library = "nlopt"
algorithm = "LN_SBPLX"
[[solver]]
name = "crs"
library = "nlopt"
algorithm = "GN_CRS2_LM"
[[solver]]
name = "nm"
library = "scipy"
method = "Nelder-Mead"
options = { xatol = 0, fatol = 0 }
[[solver]]
name = "de"
library = "scipy"
method = "differential_evolution"
[[solver]]
name = "random"
library = "builtin"
"""


def campaign_text(budget, repetitions):
    return "[campaign]\nname = \"bench\"\nseed = 1\nbudget = %d\nrepetitions = %d\n%s%s" % (
        budget, repetitions, PROBLEMS, SOLVERS)


class BareObjective:
    """What a user of the library writes at the least: evaluate, and count
    so that a solver without a budget of its own (differential evolution)
    can be stopped at the same budget."""

    __slots__ = ("model", "limit", "count")

    def __init__(self, model, limit):
        self.model, self.limit, self.count = model, limit, 0

    def __call__(self, x, grad=None):
        if self.count >= self.limit:
            raise BudgetReached()
        self.count += 1
        return objeval.evaluate(self.model, x)

    def evaluate_many(self, points):
        self.count += len(points)
        objeval.evaluate_batch(self.model, points)


def bare_run(definition):
    """The run's solver with the same settings, seed and budget, on the library alone."""
    import numpy
    problem, solver = definition.problem, definition.solver
    objective = BareObjective(problem["model"], definition.budget_evaluations)
    try:
        solvers.plugin(solver["library"]).minimise(objective, problem, solver, definition.seed,
                                                   numpy.array(definition.start_point))
    except BudgetReached:
        pass
    return objective.count


def bare_main(path, half=None):
    """The bare side of the overhead comparison, as its own process: every
    run of the campaign, or half of them (the runs at even or odd places)."""
    campaign = campaigns.load(path)
    runs = campaign.runs if half is None else campaign.runs[half::2]
    evaluations = sum(bare_run(run.definition) for run in runs)
    print(evaluations)


def command(*args):
    return [sys.executable, "-m", "objeval.bench"] + [str(a) for a in args]


def environment():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(HERE, "..", "python") + os.pathsep + env.get("PYTHONPATH", "")
    return env


def timed(arguments):
    started = time.perf_counter()
    subprocess.run(arguments, check=True, env=environment(), stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def overhead(folder, rounds, budget, repetitions):
    path = os.path.join(folder, "overhead.toml")
    with open(path, "w") as file:
        file.write(campaign_text(budget, repetitions))
    campaign = campaigns.load(path)
    pairs = []
    for index in range(rounds):
        db = os.path.join(folder, "overhead-%d.db" % index)
        workbench = lambda: timed(command("run", path, "--jobs", 1, "--quiet", "--db", db))  # noqa: E731
        bare = lambda: timed([sys.executable, __file__, "--bare", path])  # noqa: E731
        if index % 2:
            b, w = bare(), workbench()
        else:
            w, b = workbench(), bare()
        pairs.append((w, b))
    workbench_times, bare_times = zip(*pairs)
    ratios = [w / b for w, b in pairs]
    print("### Overhead: a campaign of %d runs (%d solvers x %d problems x %d repetitions, budget %d x (N + 1)), "
          "%d rounds\n" % (len(campaign.runs), len(campaign.solvers), len(campaign.problems), repetitions, budget,
                           rounds))
    print("| | median s |\n|---|--:|")
    print("| objeval-bench run --jobs 1 (a fresh process, store included) | %.2f |" % statistics.median(workbench_times))
    print("| the same runs bare (a fresh process) | %.2f |" % statistics.median(bare_times))
    print("| ratio (median of the pairs) | **%.3f** |\n" % statistics.median(ratios))

    print("Per solver, in one process, the first repetition's runs (each run through the workbench's "
          "objective and bare, alternating; median of %d rounds of the solver's summed run times):\n" % rounds)
    print("| solver | evaluations | workbench µs/eval | bare µs/eval | ratio |")
    print("|---|--:|--:|--:|--:|")
    for solver in campaign.solvers:
        runs = [r for r in campaign.runs if r.solver == solver["name"] and r.repetition == 1]
        ratio_rounds, wb_costs, bare_costs = [], [], []
        for index in range(rounds):
            wb_time = bare_time = 0.0
            evaluations = bare_evaluations = 0
            for run in runs:
                order = (0, 1) if index % 2 else (1, 0)
                for side in order:
                    started = time.perf_counter()
                    if side == 0:
                        evaluations += execute_run(run.definition).evaluations
                        wb_time += time.perf_counter() - started
                    else:
                        bare_evaluations += bare_run(run.definition)
                        bare_time += time.perf_counter() - started
            ratio_rounds.append(wb_time / bare_time)
            wb_costs.append(wb_time / evaluations * 1e6)
            bare_costs.append(bare_time / bare_evaluations * 1e6)
        print("| %s (%s %s) | %d | %.2f | %.2f | %.3f |" % (
            solver["name"], solver["library"], solver["algorithm"], evaluations, statistics.median(wb_costs),
            statistics.median(bare_costs), statistics.median(ratio_rounds)))
    print()


def start_cluster(folder):
    address_file = os.path.join(folder, "scheduler.json")
    log = open(os.path.join(folder, "dask.log"), "w")
    processes = [subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                                   "--scheduler-file", address_file], env=environment(), stdout=log, stderr=log)]
    while not os.path.exists(address_file):
        time.sleep(0.1)
    time.sleep(0.5)
    for _ in range(2):
        processes.append(subprocess.Popen(
            ["dask-worker", "--scheduler-file", address_file, "--nworkers", "1", "--nthreads", "1",
             "--no-dashboard", "--host", "127.0.0.1"], env=environment(), stdout=log, stderr=log))
    with open(address_file) as file:
        address = json.load(file)["address"]
    from distributed import Client
    with Client(address) as client:
        client.wait_for_workers(2, timeout=120)
    return address, processes


def ceiling(path, rounds):
    """The machine's own speed-up for two processes: the campaign's runs made
    bare in one process, against two bare processes side by side each making
    half (median of the rounds' ratios)."""
    ratios = []
    for _ in range(rounds):
        alone = timed([sys.executable, __file__, "--bare", path])
        started = time.perf_counter()
        halves = [subprocess.Popen([sys.executable, __file__, "--bare", path, "--half", str(half)],
                                   env=environment(), stdout=subprocess.DEVNULL) for half in (0, 1)]
        for process in halves:
            process.wait()
        ratios.append(alone / (time.perf_counter() - started))
    return statistics.median(ratios)


def spread(folder, rounds, budget, repetitions):
    path = os.path.join(folder, "spread.toml")
    with open(path, "w") as file:
        file.write(campaign_text(budget, repetitions))
    campaign = campaigns.load(path)
    machine = ceiling(path, rounds)
    address, processes = start_cluster(folder)
    try:
        ways = [("--jobs 1", ("--jobs", 1)), ("--jobs 2", ("--jobs", 2)),
                ("--dask, a cluster of 2 workers", ("--dask", address)),
                ("--dask local --jobs 2 (cluster started by the command)", ("--dask", "local", "--jobs", 2))]
        times = {name: [] for name, _ in ways}
        busy = {name: [] for name, _ in ways}
        loads = [os.getloadavg()[0]]
        for index in range(rounds):
            for way, (name, args) in enumerate(ways):
                db = os.path.join(folder, "spread-%d-%d.db" % (index, way))
                times[name].append(timed(command("run", path, "--quiet", "--db", db, *args)))
                busy[name].append(_run_seconds(db) / times[name][-1])
            loads.append(os.getloadavg()[0])
    finally:
        for process in reversed(processes):
            process.terminate()
            process.wait()
    print("### Spread: a campaign of %d runs (budget %d x (N + 1), %d repetitions), %d rounds\n"
          % (len(campaign.runs), budget, repetitions, rounds))
    print("Load average (1 min) before and after each round: %s\n" % ", ".join("%.1f" % x for x in loads))
    print("The machine's ceiling, two bare processes side by side against one: **%.2f**\n" % machine)
    print("| how | median s | speed-up over --jobs 1 (median of the rounds) | share of the ceiling | "
          "runs in flight (run seconds / wall) |")
    print("|---|--:|--:|--:|--:|")
    base = times["--jobs 1"]
    for name, _ in ways:
        speedup = statistics.median(b / t for b, t in zip(base, times[name]))
        print("| %s | %.2f | %s | %s | %.2f |" % (
            name, statistics.median(times[name]), "1" if name == "--jobs 1" else "**%.2f**" % speedup,
            "-" if name == "--jobs 1" else "%.2f" % (speedup / machine), statistics.median(busy[name])))
    print()


def writer(folder, rounds):
    """Runs and evaluations a second the store's one writer takes: results of
    1,000 evaluations (a run of a few seconds' worth of a fast solver) saved
    one after another as a campaign saves them."""
    from objeval.bench.runs.objective import RunResult
    from objeval.bench.base.digest import checkpoints_size
    from objeval.bench.store.writer import Writer
    path = os.path.join(folder, "writer.toml")
    with open(path, "w") as file:
        file.write(campaign_text(1, 400))
    campaign = campaigns.load(path)
    evaluations = 1000
    rates = []
    for index in range(rounds):
        db = os.path.join(folder, "writer-%d.db" % index)
        with Writer(db, campaign, None) as store:
            store.pending()
            definitions = list(store.pending_definitions())
            started = time.perf_counter()
            for definition in definitions:
                result = RunResult.begun(definition.key, 0.1, stop_reason="budget", solver_version="v",
                                         library_version="v")
                result.evaluations, result.trace = evaluations, bytes(4 * evaluations)
                result.checkpoints = bytes(checkpoints_size(evaluations))
                result.improvements = [(i, float(-i), bytes(4 * definition.problem["n"])) for i in range(20)]
                store.save(definition, result)
            rates.append(len(definitions) / (time.perf_counter() - started))
    rate = statistics.median(rates)
    print("### The writer: %d runs of %d evaluations (20 improvements each) saved one after another, %d rounds\n"
          % (len(campaign.runs), evaluations, rounds))
    print("| runs a second | evaluations a second |\n|--:|--:|")
    print("| %.0f | %.0f |\n" % (rate, rate * evaluations))


def _run_seconds(db):
    import sqlite3
    connection = sqlite3.connect(db)
    try:
        return connection.execute("SELECT total(seconds) FROM runs").fetchone()[0]
    finally:
        connection.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bare", metavar="CAMPAIGN", help=argparse.SUPPRESS)
    parser.add_argument("--half", type=int, choices=(0, 1), help=argparse.SUPPRESS)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="small campaigns, for trying the script")
    parser.add_argument("--only", choices=("overhead", "spread", "writer"), help="measure one of the three")
    args = parser.parse_args()
    if args.bare:
        return bare_main(args.bare, args.half)
    with tempfile.TemporaryDirectory(prefix="workbench-bench-") as folder:
        if args.only in (None, "overhead"):
            overhead(folder, args.rounds, budget=20 if args.quick else 500, repetitions=1 if args.quick else 3)
        if args.only in (None, "spread"):
            spread(folder, args.rounds, budget=10 if args.quick else 1000, repetitions=3)
        if args.only in (None, "writer"):
            writer(folder, args.rounds)


if __name__ == "__main__":
    main()
