"""How the workbench grows with a campaign: planning, the store's size, and
the commands that read a store, at 10^3, 10^4 and 10^5 runs.

    PYTHONPATH=python /usr/bin/python3 bench/scale_bench.py [--largest RUNS] [--plan RUNS]

1. Planning: a campaign of --plan runs (10^6 by default) planned into a new
   store (the command's own Writer: the plan made, written and counted), in
   a process of its own: seconds and the process's peak memory.
2. Stores of 10^3, 10^4, 10^5 runs made by `objeval-bench run --jobs 2`
   (random search on four small models, a budget of 10 x (N + 1), random
   starts, so every run is its own), then `status`, `verify --programs 0`
   and `report` timed on each: seconds, runs and evaluations a second, and
   the store's bytes per evaluation. Last, a store of 1,000 long runs (a
   budget of 1000 x (N + 1)): verify's cost per run is paid once per run,
   its cost per evaluation on every one, and this row shows the latter.

Times are wall times on whatever else the machine does; what to read is how
each grows from one size to the next (tenfold runs should cost tenfold
time, no more).
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON_DIR = os.path.join(HERE, "..", "python")

PROBLEMS = "".join('[[problem]]\nmodel = "%s"\nstart = "random"\n' % model
                   for model in ("plovane", "mirrowen", "zelvoss", "quenmoss"))
SOLVERS = '[[solver]]\nname = "random"\nlibrary = "builtin"\n'


def campaign_text(runs, budget):
    repetitions = max(1, runs // 4)
    return '[campaign]\nname = "scale"\nseed = 3\nbudget = %d\nrepetitions = %d\n%s%s' % (
        budget, repetitions, PROBLEMS, SOLVERS)


def environment():
    env = dict(os.environ)
    env["PYTHONPATH"] = PYTHON_DIR + os.pathsep + env.get("PYTHONPATH", "")
    return env


def command(*args):
    return [sys.executable, "-m", "objeval.bench"] + [str(a) for a in args]


def timed(arguments):
    started = time.perf_counter()
    done = subprocess.run(arguments, env=environment(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode not in (0,):
        raise SystemExit("%s failed: %s" % (" ".join(arguments), done.stderr))
    return time.perf_counter() - started


def plan_main(path, db):
    """The planning side, as its own process: seconds and peak memory."""
    sys.path.insert(0, PYTHON_DIR)
    from objeval.bench.campaigns import campaign as campaigns
    from objeval.bench.store.writer import Writer
    started = time.perf_counter()
    campaign = campaigns.load(path)
    with Writer(db, campaign, None) as store:
        pending = store.pending()
    seconds = time.perf_counter() - started
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print("%d %.2f %.0f" % (pending, seconds, peak))


def planning(folder, runs):
    path = os.path.join(folder, "plan.toml")
    with open(path, "w") as file:
        file.write(campaign_text(runs, 10))
    done = subprocess.run([sys.executable, __file__, "--plan-only", path, os.path.join(folder, "plan.db")],
                          env=environment(), capture_output=True, text=True, check=True)
    pending, seconds, peak = done.stdout.split()
    print("### Planning\n")
    print("| runs | seconds | peak memory MB | store MB |\n|--:|--:|--:|--:|")
    print("| %s | %s | %s | %.0f |\n" % ("{:,}".format(int(pending)), seconds, peak,
                                         os.path.getsize(os.path.join(folder, "plan.db")) / 2 ** 20))


def stores(folder, sizes):
    print("### Reading stores\n")
    print("| runs | evaluations | run s | store bytes / evaluation | status s | verify s | verify evaluations/s "
          "| report s |")
    print("|--:|--:|--:|--:|--:|--:|--:|--:|")
    for size, budget in sizes:
        path = os.path.join(folder, "scale-%d-%d.toml" % (size, budget))
        db = os.path.join(folder, "scale-%d-%d.db" % (size, budget))
        with open(path, "w") as file:
            file.write(campaign_text(size, budget))
        run = timed(command("run", path, "--db", db, "--jobs", 2, "--quiet"))
        import sqlite3
        connection = sqlite3.connect(db)
        runs, evaluations = connection.execute("SELECT count(*), total(evaluations) FROM runs").fetchone()
        connection.close()
        status = timed(command("status", db))
        verify = timed(command("verify", db, "--programs", 0))
        try:
            out = os.path.join(folder, "report-%d-%d" % (size, budget))
            report = "%.1f" % timed(command("report", db, "--out", out))
        except SystemExit as error:
            report = "- (%s)" % str(error).splitlines()[-1][:40]
        print("| %s | %s | %.1f | %.1f | %.2f | %.1f | %s | %s |" % (
            "{:,}".format(runs), "{:,}".format(int(evaluations)), run, os.path.getsize(db) / evaluations, status,
            verify, "{:,.0f}".format(evaluations / verify), report), flush=True)
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--plan-only", nargs=2, metavar=("CAMPAIGN", "DB"), help=argparse.SUPPRESS)
    parser.add_argument("--largest", type=int, default=100000, help="the largest store's runs (default 10^5)")
    parser.add_argument("--plan", type=int, default=1000000, help="the runs to plan (default 10^6)")
    args = parser.parse_args()
    if args.plan_only:
        return plan_main(*args.plan_only)
    with tempfile.TemporaryDirectory(prefix="scale-bench-") as folder:
        print("Load average (1 min) at the start: %.1f\n" % os.getloadavg()[0])
        planning(folder, args.plan)
        sizes = [(size, 10) for size in (1000, 10000, 100000) if size <= args.largest] + [(1000, 1000)]
        stores(folder, sizes)
        print("Load average (1 min) at the end: %.1f" % os.getloadavg()[0])


if __name__ == "__main__":
    main()
