"""The best values a store found, as best_known minima.

For each model of the store without a proven minimum (exact or certified),
the lowest value stored at a point inside the model's own box (a campaign
may give a problem another box; a point outside the model's box says
nothing of its minimum), checked once more through the library, becomes a
row of models/minima.tsv:

    model  best_known  value (C's %a of the float widened to double)  value text
    point (each number as its shortest text, blank-separated)  source  run=KEY

with the run that found it as the source and in run=. The file's one writer
is objeval-certify (--record-best), which adds these rows or lowers the
file's own. The build reads that file as CMake lists, and the source lands
in a C++ string: no field may hold a semicolon, and the campaign's name is
kept to plain characters.
"""

import os
import re
import subprocess

import numpy as np

import objeval

from ..base.errors import BenchError
from ..base.floats import bits, hex_text, point_text
from ..store.readers import improvements_lowest_first
from .programs import program_folders

STATUS = "best_known"
PROVEN = ("exact", "certified")
WRITER = "objeval-certify"


class BestError(BenchError):
    """A stored best value the library does not give."""


def _field_safe(text):
    """Text safe in every field: no tab, semicolon, quote or backslash
    (the file is tab-separated, read as CMake lists, and its source is
    written into C++ source)."""
    return re.sub(r"[^A-Za-z0-9 _.,:+()/-]", "_", text)


def _inside(point, model):
    return bool(np.all(point >= np.asarray(model.lower, dtype="<f4")) and
                np.all(point <= np.asarray(model.upper, dtype="<f4")))


def best_found(path):
    """{model: (value, point, key, finished)}: the lowest value stored at a
    point inside each model's box, for the models the library knows; the
    campaign's name."""
    with improvements_lowest_first(path) as (improvements, meta):
        known, found = objeval.models(), {}
        for value, point, key, model_name, finished in improvements:
            if model_name in found or model_name not in known:
                continue
            model = objeval.model(model_name)
            numbers = np.frombuffer(point, dtype="<f4")
            if len(numbers) == model.n and _inside(numbers, model):
                found[model_name] = (value, numbers, key, finished)
    return found, meta.get("campaign_name", "")


def rows(path):
    """The best_known rows this store offers, by model, for the models
    without a proven minimum. Raises BestError when a stored value is not
    the library's."""
    found, campaign = best_found(path)
    offered = {}
    for model_name, (value, point, key, finished) in sorted(found.items()):
        model = objeval.model(model_name)
        if model.minimum is not None and model.minimum.status in PROVEN:
            continue
        again = objeval.evaluate_batch(model_name, point.reshape(1, -1))[0]
        if bits([again])[0] != bits([value])[0]:
            raise BestError("run %s: the library gives %r at the stored point of %s, the store holds %r "
                            "(verify the store)" % (key, float(again), model_name, value))
        source = _field_safe("run %s of campaign %s, %s" % (key, campaign, finished[:10]))
        fields = [model_name, STATUS, hex_text(again), objeval.format_value(float(again)), point_text(point), source,
                  "run=%s" % _field_safe(key)]
        offered[model_name] = (float(again), "\t".join(fields))
    return offered


def _writer():
    """The minima file's writer, objeval-certify: built with the project
    (a maintainer's tool, not installed), looked for where the programs are."""
    tried = program_folders()
    for folder in tried:
        path = os.path.join(folder, WRITER)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    raise BenchError("cannot find %s, which writes the minima file (looked in %s); build the project"
                     % (WRITER, ", ".join(tried) or "no folder"))


def record(path, offered):
    """Hands the offered rows to objeval-certify, which adds them to the
    minima file at path or lowers its rows; what it did, a line per row."""
    rows_text = "".join(row + "\n" for _, row in offered.values())
    done = subprocess.run([_writer(), "--record-best", path], input=rows_text, capture_output=True, text=True)
    if done.returncode != 0:
        raise BenchError(done.stderr.strip() or "%s --record-best failed (exit status %d)"
                         % (WRITER, done.returncode))
    return done.stdout.splitlines()
