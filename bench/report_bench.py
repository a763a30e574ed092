"""What a report of a large study costs, and how it grows with the runs.

    PYTHONPATH=python /usr/bin/python3 bench/report_bench.py [--runs R ...] [--whole-traces] [--no-points]
                                                              [--folder DIR]

For each R, makes a store of R runs by hand, in the schema the workbench
writes (its plan written by the store's Writer from a real campaign: the suite's
36 models, random starts, the 12 baseline solvers, R / 432 repetitions,
budget 127 x (N + 1), some 15,000 evaluations a run on average), then times
the commands a study's reader runs on it, each as a fresh process:

    report DB, publish DB, report PUBLISHED

Each run's improvements are as many as the baseline solvers made in a
measured campaign (per solver, from some 10 for random search to 2,000 for
Nelder-Mead at 14,000 evaluations; 356 on average), scaled by the run's
evaluations, each with a point of N numbers as the store keeps it, and
values falling from the start towards the model's proven minimum. A run's
whole trace and point hashes (60 and 240 kB a run here) are written only
with --whole-traces: the report reads neither, and the store is a third
of a gigabyte per thousand runs with them. --no-points stores every
improvement's point empty: the store of 100,000 runs is then 8 GB, not 60
(the report reads no point, but SQLite reads the pages that hold them).

Prints one line per command and store: seconds, the store's size and the
published result's.
"""

import argparse
import hashlib
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = os.path.join(HERE, "..", "python")
sys.path.insert(0, PYTHON)

import objeval  # noqa: E402
from objeval.bench.campaigns import campaign as campaigns  # noqa: E402
from objeval.bench.store import schema as store  # noqa: E402
from objeval.bench.store.writer import Writer  # noqa: E402
from objeval.bench.base import digest as store_digests  # noqa: E402

BUDGET = 127
# Improvements per run at some 14,000 evaluations, per solver, as a campaign
# of the baseline solvers made them on models of 18 to 25 inputs.
SOLVERS = (("random", "builtin", None, 10), ("bobyqa", "nlopt", "LN_BOBYQA", 200),
           ("newuoa", "nlopt", "LN_NEWUOA_BOUND", 300), ("sbplx", "nlopt", "LN_SBPLX", 90),
           ("cobyla", "nlopt", "LN_COBYLA", 130), ("direct", "nlopt", "GN_DIRECT_L", 800),
           ("crs", "nlopt", "GN_CRS2_LM", 67), ("esch", "nlopt", "GN_ESCH", 89),
           ("nm", "scipy", "Nelder-Mead", 2000), ("powell", "scipy", "Powell", 440),
           ("de", "scipy", "differential_evolution", 19), ("da", "scipy", "dual_annealing", 124))


def campaign_text(repetitions):
    text = "[campaign]\nname = \"scale\"\nseed = 1\nbudget = %d\nrepetitions = %d\n" % (BUDGET, repetitions)
    for model in objeval.models():
        text += "\n[[problem]]\nmodel = \"%s\"\nstart = \"random\"\n" % model
    for name, library, algorithm, _ in SOLVERS:
        text += "\n[[solver]]\nname = \"%s\"\nlibrary = \"%s\"\n" % (name, library)
        if library == "nlopt":
            text += "algorithm = \"%s\"\n" % algorithm
        elif library == "scipy":
            text += "method = \"%s\"\n" % algorithm
    return text


def make_store(folder, runs, whole_traces, points=True):
    repetitions = max(1, round(runs / (36 * len(SOLVERS))))
    path = os.path.join(folder, "scale-%d.toml" % runs)
    with open(path, "w") as file:
        file.write(campaign_text(repetitions))
    campaign = campaigns.load(path)
    db_path = os.path.join(folder, "scale-%d.db" % runs)
    rates = {name: rate for name, _, _, rate in SOLVERS}
    rng = np.random.default_rng(runs)
    with Writer(db_path, campaign, None) as writer:
        db = writer.db
        db.execute("BEGIN")
        for count, run in enumerate(campaign.iter_runs(), 1):
            _store_run(db, run, rates[run.solver], rng, whole_traces, points)
            if count % 2000 == 0:
                db.execute("COMMIT")
                db.execute("BEGIN")
        db.execute("COMMIT")
    return path, db_path, campaign.run_count


def _store_run(db, run, rate, rng, whole_traces, points):
    model = objeval.model(run.model)
    evaluations = run.budget_evaluations
    wanted = int(np.clip(rng.normal(rate, rate * 0.3) * evaluations / 14000, 1, evaluations))
    at = np.unique(np.concatenate(([0], rng.integers(1, evaluations, wanted - 1)))) if wanted > 1 else np.array([0])
    minimum = model.minimum.value
    spread = 1.0 + abs(minimum)
    gap = np.sort(rng.uniform(0, 1, len(at)) ** 3)[::-1] * 10.0 ** rng.uniform(-9, 0, 1)[0]
    values = np.float32(minimum + spread * gap)
    values = np.minimum.accumulate(values)
    keep = np.concatenate(([True], values[1:] < values[:-1]))
    at, values = at[keep], values[keep]
    point = bytes(4 * model.n) if points else b""
    digest = hashlib.sha256(run.key.encode()).hexdigest()
    trace = np.zeros(evaluations, dtype="<f4").tobytes() if whole_traces else b""
    checkpoints = bytes(store_digests.checkpoints_size(evaluations)) if whole_traces else b""
    row = dict(key=run.key, problem=run.problem, model=run.model, n=model.n, solver=run.solver,
               library="synthetic", algorithm="synthetic", repetition=run.repetition, seed=run.seed, status="done",
               evaluations=evaluations, budget_evaluations=evaluations, best_value=float(values[-1]),
               best_evaluation=int(at[-1]), best_point=point, stop_reason="budget", message=None, seconds=1.0,
               solver_version="synthetic", library_version=objeval.version(), digest=digest, trace=trace,
                checkpoints=checkpoints, definition=run.definition.to_json(), host="bench",
                finished="2026-01-01T00:00:00+00:00", platform="", after_start=bytes(16))
    db.execute(store.insert_sql("runs", store.RUN_COLUMNS), [row[c] for c in store.RUN_COLUMNS])
    db.executemany(store.insert_sql("improvements", store.IMPROVEMENT_COLUMNS),
                   [(run.key, int(e), float(v), point) for e, v in zip(at, values)])


def timed(*args):
    env = dict(os.environ, PYTHONPATH=PYTHON)
    started = time.perf_counter()
    done = subprocess.run([sys.executable, "-m", "objeval.bench"] + list(args), env=env, capture_output=True,
                          text=True)
    seconds = time.perf_counter() - started
    if done.returncode:
        raise SystemExit("objeval-bench %s failed:\n%s%s" % (" ".join(args), done.stdout, done.stderr))
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, nargs="+", default=[1000, 10000])
    parser.add_argument("--whole-traces", action="store_true")
    parser.add_argument("--no-points", action="store_true")
    parser.add_argument("--folder", help="keep the stores here (default: a temporary folder, removed)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="report-bench-") as scratch:
        folder = args.folder or scratch
        os.makedirs(folder, exist_ok=True)
        for runs in args.runs:
            started = time.perf_counter()
            _, db_path, count = make_store(folder, runs, args.whole_traces, not args.no_points)
            made = time.perf_counter() - started
            improvements = store_count(db_path)
            print("%d runs (%d improvements), store %.0f MB, made in %.0f s" % (
                count, improvements, os.path.getsize(db_path) / 1e6, made), flush=True)
            report = timed("report", db_path, "--out", db_path + "-report")
            published = db_path[:-3] + ".published.jsonl.xz"
            publish = timed("publish", db_path, "--out", published)
            from_published = timed("report", published, "--out", published + "-report")
            print("  report %.1f s, publish %.1f s (%.2f MB), report of the published result %.1f s" % (
                report, publish, os.path.getsize(published) / 1e6, from_published), flush=True)


def store_count(db_path):
    import sqlite3
    db = sqlite3.connect(db_path)
    try:
        return db.execute("SELECT count(*) FROM improvements").fetchone()[0]
    finally:
        db.close()


if __name__ == "__main__":
    main()
