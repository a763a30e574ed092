"""A store's (or published result's) runs in the formats other tools read.

CSV: one row per stored evaluation, for any data-frame library:

    run,problem,model,solver,repetition,evaluation,value,best_so_far

evaluation counts from 1; value is the single-precision value the model
gave, written as the shortest decimal that reads back, as a double, as that
value widened exactly (so a reader gets the stored bits, in double or in
single precision); best_so_far is the lowest value up to that evaluation.
A NaN is an empty field (read as missing), an infinity inf or -inf. A
published result keeps each run's improvements only: its CSV has one row
per improvement (the evaluations below every one before them, and the
first), with the same columns.

IOH: the layout of IOHprofiler's analyzer (its documentation's "Data
Format"): per solver a folder; in it, per problem, a meta-data file
IOHprofiler_f<ID>_<name>.json (suite, function_id, function_name,
maximization, algorithm name and info, and scenarios: one per dimension,
with the path of its data file and each run's instance, evaluations and
best point) and a data file data_f<ID>_<name>/IOHprofiler_f<ID>_DIM<N>.dat
in the documented two-column form: per run a line
"function evaluation" "best-so-far f(x)", then a line per improvement of
the best value (evaluation, value), the block ending with the run's last
evaluation. A problem's ID is its place in the campaign (1, 2, ...), a
run's instance its repetition. Failed runs, and runs whose best value is
no finite number, are left out (the analyzer would count a failed run's
values as reached).
"""

import csv
import json
import math
import os
import re

import numpy as np

from .errors import BenchError, StoreError
from .files import replacing
from .published import is_published, load_results
from .results import open_store

CSV_COLUMNS = ("run", "problem", "model", "solver", "repetition", "evaluation", "value", "best_so_far")
# The most characters of a name in a file or folder name.
NAME_IN_FILE = 60


class ExportError(BenchError):
    """An export that cannot be written."""


def number_text(value):
    """A value (a float32, or its exact widening) as CSV and IOH files hold
    it: the shortest decimal of the double, which is the float32's exact
    value; "" for NaN."""
    value = float(value)
    if math.isnan(value):
        return ""
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return repr(value)


def _texts(values):
    return [number_text(v) for v in values.tolist()]


# --------------------------------------------------------------------- CSV

def write_csv(path, out):
    """Writes the CSV of the store or published result at path to out
    (whole or not at all); returns (runs, rows, whether only improvements
    were written)."""
    published = is_published(path)
    with replacing(out, newline="") as file:
        writer = csv.writer(file, lineterminator="\n")
        writer.writerow(CSV_COLUMNS)
        if published:
            runs, rows = _csv_improvements(path, writer)
        else:
            runs, rows = _csv_evaluations(path, writer)
    return runs, rows, published


def _csv_evaluations(path, writer):
    runs = rows = 0
    with open_store(path) as (db, _):
        db.execute("BEGIN")  # one snapshot, also while a campaign writes the store
        try:
            query = """SELECT runs.key, runs.problem, runs.model, runs.solver, runs.repetition, runs.trace
                       FROM runs JOIN plan USING (key) ORDER BY plan.position"""
            for key, problem, model, solver, repetition, trace in db.execute(query):
                values = np.frombuffer(trace, dtype="<f4").astype(np.float64)
                best = np.fmin.accumulate(values) if len(values) else values
                head = [key, problem, model, solver, repetition]
                writer.writerows(head + [i, v, b] for i, v, b in
                                 zip(range(1, len(values) + 1), _texts(values), _texts(best)))
                runs += 1
                rows += len(values)
        finally:
            db.rollback()
    return runs, rows


def _csv_improvements(path, writer):
    results = load_results(path)
    models = {problem.name: problem.model for problem in results.problems}
    rows = 0
    for run in results.runs:
        values = run.improved_values
        best = np.fmin.accumulate(values) if len(values) else values
        head = [run.key, run.problem, models.get(run.problem, ""), run.solver, run.repetition]
        writer.writerows(head + [int(e) + 1, v, b] for e, v, b in
                         zip(run.improved_at.tolist(), _texts(values), _texts(best)))
        rows += len(values)
    return len(results.runs), rows


# --------------------------------------------------------------------- IOH

def file_name(text):
    """A name from the store as part of a file name: letters, digits, dot,
    dash and underscore kept, anything else an underscore, shortened."""
    return re.sub(r"[^A-Za-z0-9._-]", "_", text)[:NAME_IN_FILE].strip(".") or "_"


def write_ioh(path, out_dir):
    """Writes the IOH layout of the store or published result at path into
    out_dir (made where missing); returns (files written, runs written,
    runs left out with why)."""
    results = load_results(path)
    points = {} if is_published(path) else _best_points(path)
    ids = {problem.name: i for i, problem in enumerate(results.problems, 1)}
    written, runs, left_out = [], 0, []
    try:
        os.makedirs(out_dir, exist_ok=True)
        for index, solver in enumerate(results.solvers, 1):
            folder = os.path.join(out_dir, "%02d-%s" % (index, file_name(solver["name"])))
            for problem in results.problems:
                chosen = []
                for run in results.runs:
                    if run.solver != solver["name"] or run.problem != problem.name:
                        continue
                    why = _left_out(run)
                    if why:
                        left_out.append((run, why))
                    else:
                        chosen.append(run)
                if chosen:
                    written += _write_problem(folder, ids[problem.name], problem, solver, chosen, points)
                    runs += len(chosen)
    except OSError as error:
        raise ExportError("cannot write into %s: %s" % (out_dir, error.strerror or error)) from None
    return written, runs, left_out


def _left_out(run):
    if run.status != "done":
        return "failed"
    if not len(run.improved_values) or not np.isfinite(run.best_value):
        return "its best value is not a finite number"
    return None


def _best_points(path):
    """{run key: best point as floats} of a store's runs."""
    with open_store(path) as (db, _):
        return {key: np.frombuffer(point, dtype="<f4").astype(np.float64).tolist() if point else []
                for key, point in db.execute("SELECT key, best_point FROM runs")}


def _write_problem(folder, function_id, problem, solver, runs, points):
    stem = "f%d_%s" % (function_id, file_name(problem.name))
    data_folder = "data_" + stem
    data_name = "IOHprofiler_f%d_DIM%d.dat" % (function_id, problem.n)
    os.makedirs(os.path.join(folder, data_folder), exist_ok=True)
    meta_runs = []
    with replacing(os.path.join(folder, data_folder, data_name), newline="") as data:
        for run in runs:
            numbers = ~np.isnan(run.improved_values)
            at, values = run.improved_at[numbers] + 1, run.improved_values[numbers]
            data.write('"function evaluation" "best-so-far f(x)"\n')
            for evaluation, value in zip(at.tolist(), _texts(values)):
                data.write("%d %s\n" % (evaluation, value))
            if at[-1] != run.evaluations:
                # A block ends with the run's last evaluation, so that the
                # analyzer counts the evaluations of a run that stagnated.
                data.write("%d %s\n" % (run.evaluations, number_text(values[-1])))
            meta_runs.append({"instance": run.repetition, "evals": run.evaluations,
                              "best": {"evals": int(at[-1]), "y": float(values[-1]),
                                       "x": points.get(run.key, [])}})
    meta = {"suite": "objeval", "function_id": function_id, "function_name": problem.name, "maximization": False,
            "algorithm": {"name": solver["name"],
                          "info": "%s %s" % (solver.get("library", "?"), solver.get("algorithm", ""))},
            "scenarios": [{"dimension": problem.n, "path": "%s/%s" % (data_folder, data_name), "runs": meta_runs}]}
    meta_name = "IOHprofiler_%s.json" % stem
    with replacing(os.path.join(folder, meta_name), newline="") as file:
        json.dump(meta, file, allow_nan=False)
        file.write("\n")
    return [os.path.join(folder, meta_name), os.path.join(folder, data_folder, data_name)]


# ------------------------------------------------------------------ files


def check_source(path):
    """StoreError unless path is a file (a store or a published result)."""
    if not os.path.isfile(path):
        raise StoreError("no store or published result at %s" % path)
