"""What a store costs, schema 5 against schema 4: bytes an evaluation and
runs a second through the store's one writer.

    PYTHONPATH=python /usr/bin/python3 bench/store_bench.py [--repetitions R] [--rounds K] [--jobs J] [--quick]

Real runs first: a few solvers (random search, NLopt's LN_SBPLX and
GN_ESCH, SciPy's differential_evolution, pagmo's sade where the suite was
built with pagmo) on models of different widths (mirrowen N = 10, quenral
57, korbesh 144, pallastre 470) from random starts, budget 100 x (N + 1),
R repetitions, run by the workbench's own workers. Their results are then
written, in rounds, into a fresh store of each schema, alternating which
goes first:

- schema 5 through store.Writer.save, as a campaign writes them: every
  value, the digest's checkpoints (8 bytes every 16 evaluations), the row,
  the improvements with their points;
- schema 4 in its own layout (upgrade.SCHEMA_4_*: a 16-byte hash of every
  evaluation's point beside its value), with the same transaction a run as
  schema 4's writer made, from the same results (a RunResult still holds
  its point hashes in memory).

Measured: the file's size over the evaluations stored; the per-run part
alone (the runs table and its key's index: trace, checkpoints or point
hashes, and the rest of the row, from SQLite's dbstat), and the
improvements apart, also per model and per solver (the runs of each written into a
store of their own), since how many improvements a run makes is the
solver's; and the runs (and evaluations) a second the writer takes. Every
figure is the median of the rounds.
"""

import argparse
import os
import sqlite3
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

from objeval.bench.campaigns import campaign as campaigns  # noqa: E402
from objeval.bench.runs import solvers, workers  # noqa: E402
from objeval.bench.runs.objective import RunResult  # noqa: E402
from objeval.bench.store import schema as store, upgrade  # noqa: E402
from objeval.bench.store.access import open_for_writing  # noqa: E402
from objeval.bench.store.writer import Writer  # noqa: E402

MODELS = ("mirrowen", "quenral", "korbesh", "pallastre")
SOLVERS = (("random", "builtin", None), ("sbplx", "nlopt", "LN_SBPLX"), ("esch", "nlopt", "GN_ESCH"),
           ("de", "scipy", "differential_evolution"), ("sade", "pagmo", "sade"))
BUDGET = 100


def pagmo_built():
    try:
        solvers.resolve({"library": "pagmo", "algorithm": "sade"})
        return True
    except solvers.SolverError:
        return False


def campaign_text(models, repetitions):
    text = '[campaign]\nname = "store-bench"\nseed = 5\nbudget = %d\nrepetitions = %d\n' % (BUDGET, repetitions)
    for model in models:
        text += '\n[[problem]]\nmodel = "%s"\nstart = "random"\n' % model
    for name, library, algorithm in SOLVERS:
        if library == "pagmo" and not pagmo_built():
            continue
        text += '\n[[solver]]\nname = "%s"\nlibrary = "%s"\n' % (name, library)
        if algorithm:
            text += '%s = "%s"\n' % ("method" if library == "scipy" else "algorithm", algorithm)
    return text


def real_runs(campaign, jobs):
    """[(definition, RunResult)] of every run of the campaign, in plan order."""
    definitions = [campaign.definition(run.problem, run.solver, run.repetition, run.key, run.seed)
                   for run in campaign.iter_runs(None)]
    found = {}
    started = time.perf_counter()
    for definition, result in workers.run_locally(definitions, jobs, lambda definition: None):
        if not isinstance(result, RunResult) or result.status != "done":
            raise SystemExit("run %s did not end well: %r" % (definition.key, getattr(result, "message", result)))
        found[definition.key] = (definition, result)
    print("%d runs, %s evaluations, made in %.0f s with %d jobs\n" % (
        len(found), format(sum(r.evaluations for _, r in found.values()), ","), time.perf_counter() - started, jobs))
    return [found[definition.key] for definition in definitions]


# ---------------------------------------------------------------- schema 4

def _schema_4_statements():
    """Schema 4's tables: today's meta, improvements and running (which it
    had as they are), its own plan and runs."""
    kept = [s for s in store.SCHEMA.split(";") if s.strip() and "TABLE runs (" not in s and "TABLE plan (" not in s]
    return [upgrade.SCHEMA_4_PLAN, upgrade.SCHEMA_4_RUNS] + kept


class Schema4Writer:
    """The writing a schema-4 store had: its plan, and each run in one
    transaction (the same statements as schema 4's Writer.save), the point
    hashes beside the trace."""

    def __init__(self, path, campaign):
        self.db = open_for_writing(path)
        with self.db:
            self.db.execute("BEGIN")
            for statement in _schema_4_statements():
                self.db.execute(statement)
            meta = dict(Writer._meta(None, campaign, None), schema="4", created=store.timestamp())
            self.db.executemany("INSERT INTO meta VALUES (?, ?)", meta.items())
            self.db.executemany(store.insert_sql("plan", upgrade.SCHEMA_4_PLAN_COLUMNS),
                                ((r.position, r.key, r.problem, r.model, r.solver, r.repetition, r.seed,
                                  r.budget_evaluations) for r in campaign.iter_runs(None)))

    def save(self, definition, result):
        problem, solver = definition.problem, definition.solver
        row = dict(vars(result), problem=problem["name"], model=problem["model"], n=problem["n"],
                   solver=solver["name"], library=solver["library"], algorithm=solver["algorithm"],
                   repetition=definition.repetition, seed=definition.seed, budget=definition.budget_evaluations,
                   definition=definition.to_json(), finished=store.timestamp())
        with self.db:
            self.db.execute("BEGIN")
            self.db.execute("DELETE FROM improvements WHERE run = ?", (result.key,))
            self.db.execute("DELETE FROM runs WHERE key = ?", (result.key,))
            self.db.execute(store.insert_sql("runs", upgrade.SCHEMA_4_RUN_COLUMNS),
                            [row[column] for column in upgrade.SCHEMA_4_RUN_COLUMNS])
            self.db.executemany(store.insert_sql("improvements", store.IMPROVEMENT_COLUMNS),
                                [(result.key, i, value if value == value else None, point)
                                 for i, value, point in result.improvements])
            self.db.execute("DELETE FROM running WHERE key = ?", (result.key,))

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.db.close()


# ---------------------------------------------------------------- measuring

def write(schema, path, campaign, runs):
    """Writes the runs into a fresh store of the schema; the seconds the
    saves took (the store's making and closing not counted)."""
    with (Writer(path, campaign, None) if schema == 5 else Schema4Writer(path, campaign)) as writer:
        started = time.perf_counter()
        for definition, result in runs:
            writer.save(definition, result)
        return time.perf_counter() - started


def measure(schema, path):
    """The store's bytes: the file, and by part (dbstat), once the last
    connection has folded the write-ahead log into the file."""
    db = sqlite3.connect(path)
    try:
        tables, unused = {}, 0
        for name, size, free in db.execute("SELECT name, sum(pgsize), sum(unused) FROM dbstat GROUP BY name"):
            tables[name] = size
            if name in ("runs", "sqlite_autoindex_runs_1"):
                unused += free
        blobs = "checkpoints" if schema == 5 else "point_hashes"
        evaluations, trace, hashes = db.execute(
            "SELECT total(evaluations), total(length(trace)), total(length(%s)) FROM runs" % blobs).fetchone()
    finally:
        db.close()
    runs = tables.get("runs", 0) + tables.get("sqlite_autoindex_runs_1", 0)
    return {"file": os.path.getsize(path), "evaluations": evaluations, "runs": runs, "trace": trace,
            "hashes": hashes, "unused": unused, "improvements": tables.get("improvements", 0),
            "other": sum(tables.values()) - runs - tables.get("improvements", 0)}


def by_part(folder, campaign, runs, part):
    """{name: (per-run part, improvements a run, improvements a 1,000
    evaluations, improvement bytes an evaluation)}, the runs of each
    solver (part "solver") or model ("model") written into a schema-5
    store of their own."""
    found = {}
    names = [s["name"] for s in campaign.solvers] if part == "solver" else [p["model"] for p in campaign.problems]
    for name in names:
        own = [(d, r) for d, r in runs if (d.solver["name"] if part == "solver" else d.problem["model"]) == name]
        path = os.path.join(folder, "%s-%s.db" % (part, name))
        write(5, path, campaign, own)
        sizes = measure(5, path)
        count = sum(len(r.improvements) for _, r in own)
        evaluations = sizes["evaluations"]
        found[name] = (sizes["runs"] / evaluations, count / len(own), 1000 * count / evaluations,
                       sizes["improvements"] / evaluations)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--quick", action="store_true", help="two narrow models, one repetition")
    args = parser.parse_args()
    models = MODELS[:2] if args.quick else MODELS
    repetitions = 1 if args.quick else args.repetitions
    with tempfile.TemporaryDirectory(prefix="store-bench-") as folder:
        path = os.path.join(folder, "campaign.toml")
        with open(path, "w") as file:
            file.write(campaign_text(models, repetitions))
        campaign = campaigns.load(path)
        runs = real_runs(campaign, args.jobs)
        seconds, sizes = {4: [], 5: []}, {}
        for index in range(args.rounds):
            for schema in ((5, 4) if index % 2 == 0 else (4, 5)):
                db = os.path.join(folder, "schema-%d-%d.db" % (schema, index))
                seconds[schema].append(write(schema, db, campaign, runs))
                sizes[schema] = measure(schema, db)
                os.remove(db)
        parts = {part: by_part(folder, campaign, runs, part) for part in ("model", "solver")}
    report(runs, seconds, sizes, parts, args.rounds)


def report(runs, seconds, sizes, parts, rounds):
    count = len(runs)
    evaluations = sizes[5]["evaluations"]
    print("### Bytes an evaluation (%d runs, %s evaluations; the store's sizes are the same every round)\n"
          % (count, format(int(evaluations), ",")))
    print("| schema | file | per-run part | of it: trace | checkpoints or point hashes | rest of the row | "
          "pages' free room | improvements | plan, meta |\n|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
    for schema in (4, 5):
        s = sizes[schema]
        e = s["evaluations"]
        print("| %d | %.2f | **%.2f** | %.2f | %.2f | %.2f | %.2f | %.2f | %.3f |" % (
            schema, s["file"] / e, s["runs"] / e, s["trace"] / e, s["hashes"] / e,
            (s["runs"] - s["trace"] - s["hashes"] - s["unused"]) / e, s["unused"] / e, s["improvements"] / e,
            s["other"] / e))
    print("\nfile bytes, schema 4 / schema 5: %.2f; per-run part: %.2f\n" % (
        sizes[4]["file"] / sizes[5]["file"], sizes[4]["runs"] / sizes[5]["runs"]))
    print("### Per model and per solver (schema 5, the runs of each in a store of their own)\n")
    print("| runs of | per-run part | improvements a run | a 1,000 evaluations | improvements' bytes an evaluation |\n"
          "|---|--:|--:|--:|--:|")
    for part in ("model", "solver"):
        for name, (per_run, per_run_count, share, per_evaluation) in parts[part].items():
            print("| %s | %.2f | %.0f | %.2f | %.2f |" % (name, per_run, per_run_count, share, per_evaluation))
    print("\n### The writer: the runs above saved one after another, median of %d rounds\n" % rounds)
    print("| schema | s for all | runs a second | evaluations a second |\n|--:|--:|--:|--:|")
    for schema in (4, 5):
        median = statistics.median(seconds[schema])
        print("| %d | %.3f | %.0f | %s |" % (schema, median, count / median, format(int(evaluations / median), ",")))
    ratios = [four / five for four, five in zip(seconds[4], seconds[5])]
    print("\nwriter's time, schema 4 / schema 5, round by round: median %.2f (%s)\n" % (
        statistics.median(ratios), ", ".join("%.2f" % r for r in ratios)))
    per_run = sizes[5]["runs"] / sizes[5]["evaluations"]
    print("### A disk for a campaign (the per-run part, schema 5 against 4; improvements apart, per solver above)\n")
    print("| evaluations | schema 4 | schema 5 |\n|--:|--:|--:|")
    for total in (10 ** 8, 10 ** 9):
        print("| 10^%d | %.1f GB | %.1f GB |" % (len(str(total)) - 1, total * sizes[4]["runs"] / sizes[4]["evaluations"]
                                                 / 1e9, total * per_run / 1e9))
    print("\ntarget: at most 5 bytes an evaluation for the per-run part: %s (%.2f)" % (
        "met" if per_run <= 5 else "NOT met", per_run))


if __name__ == "__main__":
    main()
