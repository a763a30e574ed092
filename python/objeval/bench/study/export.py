"""A store's (or published result's) runs in the formats other tools read.

CSV: one row per stored evaluation, for any data-frame library:

    run,problem,model,solver,repetition,evaluation,value,best_so_far

run is the run's key with "k" before it (k881ab86a1343724f), so that no
reader takes a key for a number (a key of digits and one "e" is one);
evaluation counts from 1; value is the single-precision value the model
gave, written as the shortest decimal that reads back, as a double, as that
value widened exactly (so a reader that rounds correctly gets the stored
bits, in double or in single precision); best_so_far is the lowest value up
to that evaluation. A NaN is an empty field (read as missing), an infinity
inf or -inf. A published result keeps each run's improvements only: its CSV
has one row per improvement (the evaluations below every one before them,
and the first), with the same columns.

Reading the values exactly. pandas' default converter (read_csv's
float_precision=None, "high") is not correctly rounded: it gathers at most
17 digits in a double and scales them by one power of ten, which is off by
a unit in the last place for some 5% of such values, and no decimal text
of some values reads right with it (see default_reader_value). So the file
is read with float_precision="round_trip" (or the pyarrow engine, R's
read.csv, polars, Python's float), or with read_csv below, which does that
and undoes the two guards.

Names as text, never formulas. A spreadsheet takes a field that starts with
=, +, - or @ (and, for some, a tab or a carriage return) for a formula. A
problem, model or solver name that starts with one of them, or with an
apostrophe, is written with an apostrophe before it (OWASP's "CSV
injection" advice), so that a spreadsheet shows it as text; a reader undoes
it by taking one apostrophe off the start of every such field (read_csv
does), and the rule is exact both ways because a name starting with an
apostrophe gets one more.
"""

import csv
import hashlib
import json
import math
import os
import re
from dataclasses import dataclass
from typing import Callable

import numpy as np

from ..base.errors import BenchError, StoreError
from ..base.files import replacing
from ..base.text import count, grouped, shown
from ..store.readers import best_points, traces_in_plan_order
from ..store.results import problem_identity
from .published import is_published, load_results

# The most characters of a name in a file or folder name.
NAME_IN_FILE = 60
CSV_COLUMNS = ("run", "problem", "model", "solver", "repetition", "evaluation", "value", "best_so_far")
# The columns that hold names (guarded against formulas), and what stands
# before a run's key.
TEXT_COLUMNS = ("problem", "model", "solver")
KEY_PREFIX = "k"
# What starts a formula in a spreadsheet (Excel, LibreOffice, Google
# Sheets), and the apostrophe that makes a field text, which a field
# starting with an apostrophe also gets so that the guard can be undone.
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r", "'")
GUARD = "'"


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


def guarded(name):
    """A name as a CSV field: with an apostrophe before it where it starts
    as a formula would (or with an apostrophe), see the module's text."""
    name = str(name)
    return GUARD + name if name.startswith(FORMULA_STARTS) else name


def unguarded(field):
    """A CSV field's name: guarded undone."""
    return field[1:] if field.startswith(GUARD) else field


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


def _head(key, problem, model, solver, repetition):
    return [KEY_PREFIX + key, guarded(problem), guarded(model), guarded(solver), repetition]


def _csv_evaluations(path, writer):
    runs = rows = 0
    with traces_in_plan_order(path) as stored:
        for key, problem, model, solver, repetition, trace in stored:
            values = np.frombuffer(trace, dtype="<f4").astype(np.float64)
            best = np.fmin.accumulate(values) if len(values) else values
            head = _head(key, problem, model, solver, repetition)
            writer.writerows(head + [i, v, b] for i, v, b in
                             zip(range(1, len(values) + 1), _texts(values), _texts(best)))
            runs += 1
            rows += len(values)
    return runs, rows


def _csv_improvements(path, writer):
    results = load_results(path)
    models = {problem.name: problem.model for problem in results.problems}
    rows = 0
    for run in results.runs:
        values = run.improved_values
        best = np.fmin.accumulate(values) if len(values) else values
        head = _head(run.key, run.problem, models.get(run.problem, ""), run.solver, run.repetition)
        writer.writerows(head + [int(e) + 1, v, b] for e, v, b in
                         zip(run.improved_at.tolist(), _texts(values), _texts(best)))
        rows += len(values)
    return len(results.runs), rows


def read_csv(path):
    """The CSV export at path as a pandas DataFrame, exactly as written:
    values correctly rounded (float_precision="round_trip"), an empty value
    NaN, names and keys as text whatever they look like (no name is taken
    for a missing value: "NA" stays "NA"), the guards undone (run holds the
    run's key, a name its own text). Needs pandas."""
    import pandas
    frame = pandas.read_csv(path, float_precision="round_trip", keep_default_na=False,
                            na_values={"value": [""], "best_so_far": [""]},
                            dtype={"run": str, "problem": str, "model": str, "solver": str,
                                   "repetition": "int64", "evaluation": "int64",
                                   "value": "float64", "best_so_far": "float64"})
    frame["run"] = frame["run"].str.slice(len(KEY_PREFIX))
    for column in TEXT_COLUMNS:
        frame[column] = frame[column].map(unguarded)
    return frame


def default_reader_value(text):
    """The double pandas' default converter (precise_xstrtod in its C
    parser, pandas/_libs/src/parser/tokenizer.c) reads from a decimal
    text, as that code computes it: at most 17 digits gathered into a
    double one by one (leading zeros count), then one multiplication or
    division by the double nearest a power of ten. For the tests and the
    documentation's claim that no text of some values reads right with it."""
    powers = _POWERS
    at, negative = 0, False
    if text[:1] in ("+", "-"):
        negative, at = text[0] == "-", 1
    number, exponent, digits = 0.0, 0, 0
    while at < len(text) and text[at].isdigit():
        if digits < 17:
            number, digits = number * 10.0 + int(text[at]), digits + 1
        else:
            exponent += 1
        at += 1
    if at < len(text) and text[at] == ".":
        at += 1
        decimals = 0
        while digits < 17 and at < len(text) and text[at].isdigit():
            number, digits, decimals = number * 10.0 + int(text[at]), digits + 1, decimals + 1
            at += 1
        while at < len(text) and text[at].isdigit():
            at += 1
        exponent -= decimals
    if negative:
        number = -number
    if at < len(text) and text[at] in "eE":
        exponent += int(text[at + 1:])
    if exponent > 308:
        return math.copysign(math.inf, number)
    if exponent > 0:
        return number * powers[exponent]
    if exponent < -308:
        return 0.0 if exponent < -616 else number / powers[-308 - exponent] / powers[308]
    return number / powers[-exponent]


_POWERS = [float("1e%d" % k) for k in range(309)]


# --------------------------------------------------------------------- IOH
#
# The layout IOHexperimenter's Analyzer logger writes (ioh::logger::Analyzer,
# include/ioh/logger/analyzer.hpp, the JSON form of its v2) and today's
# readers take: IOHanalyzer (R/readFiles.R: read_index_file__json, and
# read_IOH_v1plus for a "version" from 0.3.3 on, which names the data
# columns by the header line) and iohinspector (src/iohinspector/data.py:
# Dataset.from_dict's required keys, Scenario.load, which splits runs where
# "evaluations" is 1). Per solver a folder; in it, per problem:
#
#   IOHprofiler_f<ID>_<name>.json   version, suite, function_id,
#       function_name, maximization, algorithm {name, info},
#       experiment_attributes [{"optimum": f_L}, {"optimum_kind": ...}],
#       run_attributes ["failed"], attributes ["evaluations", "raw_y"],
#       scenarios [{dimension, path, runs [{instance, evals,
#       best {evals, y, x}, failed}]}]
#   data_f<ID>_<name>/IOHprofiler_f<ID>_DIM<N>.dat   per run (in the order
#       of "runs") the header line "evaluations raw_y", then one line per
#       improvement of the best value so far ("evaluation value", the first
#       evaluation always), ending with the run's last evaluation.

# The IOHexperimenter release whose Analyzer layout this follows; IOHanalyzer
# reads the header-named columns for versions from 0.3.3 on.
IOH_VERSION = "0.3.23"
IOH_HEADER = "evaluations raw_y"
# A function's IOH number: the model's place in the suite's own fixed order
# of its models (mirrowen 1 ... dravolt 36), the same in every study; a new
# model takes the next number. A problem on a box of its own,
# or from a start of its own, is another function of the model: its number
# is the model's plus 100 times a variant drawn from its definition (see
# function_id), so that it too is the same in every study.
MODEL_IDS = {name: number for number, name in enumerate((
    "mirrowen", "vintreve", "caddoram", "quenmoss", "castemire", "ferrowind", "glenmarrow", "plovane", "quenral",
    "sorvinth", "wendlock", "korrin", "korval", "kornelt", "korbesh", "kordane", "korsett", "kormaro", "korlume",
    "korpiva", "zelmira", "zeltane", "zelvoss", "pallastre", "morvanne", "hestrel", "hestovan", "trelloway",
    "ombrivale", "orlathen", "morlisk", "bastiwick", "dravmoor", "dravenna", "dravisk", "dravolt"), 1)}
# What an IOH export folder holds beside the solvers' folders: the list of
# what it wrote, so that a later export into the folder replaces exactly
# that, and refuses a folder that holds anything else. No .json, .info,
# .csv or .txt name: IOHanalyzer reads every such file of the folder.
MARK = "objeval-ioh-export"


def file_name(text):
    """A name from the store as part of a file name: letters, digits, dot,
    dash and underscore kept, anything else an underscore, shortened."""
    return re.sub(r"[^A-Za-z0-9._-]", "_", text)[:NAME_IN_FILE].strip(".") or "_"


def function_id(problem):
    """A problem's IOH function number (see MODEL_IDS): the model's number
    for a problem on the model's own box from random starts, as the
    reference study's problems are; the model's number plus 100 times a
    variant for any other (1: the model's own box from its standard start;
    else 2 to 599 from a hash of the problem's definition without its name;
    a model this table does not know, a store made with other models, has
    the number 0 plus that)."""
    base = MODEL_IDS.get(problem.model, 0)
    own_box = False
    try:
        import objeval
        record = objeval.model(problem.model)
        own_box = bool(base) and list(problem.lower) == list(record.lower) and list(problem.upper) == list(record.upper)
    except objeval.ObjevalError:  # a model this library does not have: a function of its own
        pass
    if own_box and problem.start == "random":
        return base
    if own_box and problem.start == "standard":
        return base + 100
    digest = hashlib.sha256(problem_identity(problem.settings).encode()).digest()
    return base + 100 * (2 + int.from_bytes(digest[:8], "little") % 598)


def write_ioh(path, out_dir):
    """Writes the IOH layout of the store or published result at path into
    out_dir (made where missing; an earlier IOH export there is replaced,
    anything else refused: ExportError); returns (files written, runs
    written, runs left out with why, failed runs kept)."""
    results = load_results(path)
    points = {} if is_published(path) else _best_points(path)
    from .report.profiles import lower_bounds
    bounds = lower_bounds(results)
    ids = _function_ids(results.problems)
    _clear_earlier_export(out_dir)
    written, runs, left_out, failed = [], 0, [], 0
    try:
        os.makedirs(out_dir, exist_ok=True)
        folders = []
        for index, solver in enumerate(results.solvers, 1):
            folder_name = "%02d-%s" % (index, file_name(solver["name"]))
            folders.append(folder_name)
            folder = os.path.join(out_dir, folder_name)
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
                    written += _write_problem(folder, ids[problem.name], problem, solver, chosen, points,
                                              bounds[problem.name])
                    runs += len(chosen)
                    failed += sum(run.status != "done" for run in chosen)
        with replacing(os.path.join(out_dir, MARK)) as mark:
            mark.write("An IOH export of objeval-bench: a later export into this folder replaces these files.\n")
            for name in written:
                mark.write(os.path.relpath(name, out_dir) + "\n")
    except OSError as error:
        raise ExportError("cannot write into %s: %s" % (out_dir, error.strerror or error)) from None
    return written, runs, left_out, failed


def _function_ids(problems):
    """{problem name: function number}; two problems of one export that
    would share a number (a hash's collision) take the next free ones."""
    ids, taken = {}, set()
    for problem in problems:
        number = function_id(problem)
        while number in taken:
            number += 100
        taken.add(number)
        ids[problem.name] = number
    return ids


def _clear_earlier_export(out_dir):
    """Removes an earlier IOH export from out_dir (the files its list
    names, and the folders they leave empty); ExportError, removing
    nothing, where out_dir holds anything else: two studies' runs never
    mix in one folder, and no file the workbench did not write is removed."""
    if not os.path.exists(out_dir):
        return
    if not os.path.isdir(out_dir):
        raise ExportError("%s is not a folder" % out_dir)
    listed = set()
    mark = os.path.join(out_dir, MARK)
    try:
        if os.path.isfile(mark):
            with open(mark, encoding="utf-8") as file:
                listed = {os.path.normpath(line.rstrip("\n")) for line in file.readlines()[1:] if line.strip()}
        found, folders = [], []
        for root, dirs, files in os.walk(out_dir):
            folders.extend(os.path.join(root, d) for d in dirs)
            found.extend(os.path.relpath(os.path.join(root, f), out_dir) for f in files)
    except (OSError, UnicodeDecodeError) as error:
        raise ExportError("cannot read the folder %s: %s" % (out_dir, getattr(error, "strerror", None) or error)) \
            from None
    others = sorted(name for name in found if name != MARK and os.path.normpath(name) not in listed)
    if others:
        raise ExportError("%s holds files that are not an earlier IOH export of objeval-bench (%s%s): an IOH export "
                          "goes into a new or empty folder, or replaces an earlier one" % (
                              out_dir, others[0], " and %d more" % (len(others) - 1) if len(others) > 1 else ""))
    try:
        for name in found:
            if name != MARK:
                os.remove(os.path.join(out_dir, name))
        for folder in sorted(folders, key=len, reverse=True):
            if not os.listdir(folder):
                os.rmdir(folder)
        if os.path.exists(mark):
            os.remove(mark)
    except OSError as error:
        raise ExportError("cannot replace the earlier export in %s: %s" % (out_dir, error.strerror or error)) from None


def _left_out(run):
    """Why a run has no place in the IOH layout, or None. A failed run is
    kept (and marked); a run without a number has no line to write."""
    if not len(run.improved_values):
        return "it made no evaluation"
    if not np.isfinite(run.best_value):
        return "its best value is not a finite number"
    return None


def _best_points(path):
    """{run key: best point as floats} of a store's runs."""
    return {key: np.frombuffer(point, dtype="<f4").astype(np.float64).tolist() if point else []
            for key, point in best_points(path).items()}


def _write_problem(folder, number, problem, solver, runs, points, bound):
    stem = "f%d_%s" % (number, file_name(problem.name))
    data_folder = "data_" + stem
    data_name = "IOHprofiler_f%d_DIM%d.dat" % (number, problem.n)
    os.makedirs(os.path.join(folder, data_folder), exist_ok=True)
    meta_runs = []
    with replacing(os.path.join(folder, data_folder, data_name), newline="") as data:
        for run in runs:
            at, values = run.improved_at + 1, run.improved_values
            best = np.fmin.accumulate(values)
            data.write(IOH_HEADER + "\n")
            # The first line is the first evaluation, a number or not (a NaN
            # first value is "no value yet": inf, as IOH starts a minimisation).
            lines = [(int(e), number_text(b) if b == b else "inf") for e, b in zip(at.tolist(), best.tolist())]
            if lines[-1][0] != run.evaluations:
                # A block ends with the run's last evaluation, so that the
                # analyzer counts the evaluations of a run that stagnated.
                lines.append((run.evaluations, lines[-1][1]))
            data.writelines("%d %s\n" % line for line in lines)
            last = int(np.flatnonzero(values == best[-1])[0])
            meta_runs.append({"instance": run.repetition, "evals": run.evaluations,
                              "best": {"evals": int(at[last]), "y": float(best[-1]), "x": points.get(run.key, [])},
                              "failed": 0 if run.status == "done" else 1})
    attributes = []
    if bound.value is not None and math.isfinite(bound.value):
        attributes = [{"optimum": number_text(bound.value)}, {"optimum_kind": bound.kind}]
    meta = {"version": IOH_VERSION, "suite": "objeval", "function_id": number, "function_name": problem.name,
            "maximization": False,
            "algorithm": {"name": solver["name"],
                          "info": "%s %s" % (solver.get("library", "?"), solver.get("algorithm", ""))},
            "experiment_attributes": attributes, "run_attributes": ["failed"],
            "attributes": IOH_HEADER.split(),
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


# ----------------------------------------------------------------- formats

@dataclass(frozen=True)
class ExportFormat:
    """One format of `objeval-bench export`: its name (--format), what
    --out names ("FILE" or "DIR"), the writer (source path, out) that makes
    it and returns what the command tells (see Exported), a short help and
    the description the command's help shows."""
    name: str
    out: str
    writer: Callable
    help: str
    description: str


@dataclass
class Exported:
    """What an export did, for the command: notes for standard error and
    the line for standard output."""
    notes: list
    line: str


def _export_csv(path, out):
    try:
        runs, rows, improvements_only = write_csv(path, out)
    except OSError as error:  # written whole or not at all: nothing is left
        raise BenchError("cannot write %s: %s" % (out, error.strerror or error)) from None
    notes = []
    if improvements_only:
        notes.append("%s is a published result, which keeps each run's improvements, not every evaluation: the CSV "
                     "has one row per improvement (each evaluation below every one before it, and the first)"
                     % shown(path))
    return Exported(notes, "exported %s (%s rows) of %s to %s" % (count(runs, "run"), grouped(rows), shown(path),
                                                                 shown(out)))


def _export_ioh(path, out):
    files, runs, left_out, failed = write_ioh(path, out)
    notes = ["left out run %s (%s): %s" % (shown(run.key), shown(run.label), why) for run, why in left_out]
    if failed:
        notes.append("%s kept with their values and marked \"failed\": 1 in the .json files (the report counts a "
                     "failed run as solving nothing)" % count(failed, "failed run"))
    return Exported(notes, "exported %s of %s to %s: %s for IOHprofiler's tools%s" % (
        count(runs, "run"), shown(path), shown(out), count(len(files), "file"),
        "; %s left out" % count(len(left_out), "run") if left_out else ""))


FORMATS = (
    ExportFormat("csv", "FILE", _export_csv, "a file",
                 "one row per stored evaluation (run, problem, model, solver, repetition, evaluation from 1, value, "
                 "best so far), values as exact decimals; a published result keeps only its runs' improvements, so "
                 "its CSV has one row per improvement"),
    ExportFormat("ioh", "DIR", _export_ioh, "a folder",
                 "the layout IOHprofiler's analyzer reads, a folder per solver with a .json per problem and its "
                 "data file, the optimum f_L with each problem, failed runs kept and marked"),
)
FORMAT_BY_NAME = {form.name: form for form in FORMATS}
