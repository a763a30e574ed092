"""A study's published result: the compact form of a store, which anyone
can read, report on, export and reproduce run by run.

A store keeps every evaluation of every run (each value, each point's hash,
the points of improvements): gigabytes for a large study. A published result
keeps what a reader needs to compare the study and to check it:

- the campaign: its name, its file's text, its settings as resolved (boxes,
  starts, solvers and options), seed, budget, repetitions and shard; the
  versions of the library that made the store and wrote this file; the
  store's verification record;
- its instances: each planned (problem, repetition) with its fingerprint
  (results.instance_fingerprint), which tells whether two studies ran the
  same instance; the planned runs not stored, and how many stored runs of an
  earlier campaign text were left out;
- each stored run of the plan, in plan order: key, problem, model, solver,
  repetition, seed, status, stop reason, message, evaluations, budget,
  digest, the solver's and the library's versions, the numeric platform it
  ran on (an object, see numeric_platform.py; absent where the store did
  not record one), and its improvement
  trace: the evaluations (0-based) whose value is below every value before
  them (and the first), each as "evaluation:value" with the value a
  hexadecimal float (C's %a of the single-precision value widened to double,
  "nan" for a NaN first value), which float.fromhex reads back exactly.

The digest covers every evaluation's point and value, so `reproduce` can
demand of each rerun exactly the run that was published; the improvement
trace gives the best value so far after every evaluation, which is all a
report draws and all an export of the best values needs.

The file is UTF-8 text, one JSON object per line (the header, then a line
per run), compressed with xz (the improvement traces take most of it, and
xz keeps them in some 4 bytes an improvement, against nearly 7 for gzip).
Keys are sorted and nothing varies with the time of writing (an xz stream
holds no time or file name), so the same store gives the same bytes.
"""

import json
import lzma
import math
import os
from dataclasses import dataclass, field

import numpy as np

import objeval

from ..base.errors import StoreError
from ..base.files import replacing
from ..base.floats import hex_text
from ..base.identity import canonical_json
from ..campaigns.campaign import MAX_EVALUATIONS
from ..runs import numeric_platform
from ..store.readers import to_publish
from ..store.results import REPORT_COLUMNS, Results, ReportRun, check_improvements, load_store, report_run, settings

FORMAT = "objeval-bench published result"
VERSION = 1
# A published result's name beside its campaign file or store: NAME.toml or
# NAME.db gives NAME.published.jsonl.xz.
SUFFIX = ".published.jsonl.xz"
XZ_MAGIC = b"\xfd7zXZ\x00"
# The most bytes read of a file to learn whether it is a published result:
# a header holds the campaign's text and settings, never more than this.
HEADER_LIMIT = 64 << 20
# The longest a run's line can be: its fields (a message is at most some
# thousands of characters) and, for each evaluation of its budget at most,
# one improvement ("evaluation:value ", under 40 characters). A file is read
# no further than its header's count of runs and such lines allow, so that
# a small file cannot make a reader decompress gigabytes.
RUN_LINE_FIELDS = 1 << 20
IMPROVEMENT_CHARACTERS = 40


def default_path(path):
    """Where the published result of a store or campaign file at path goes
    by default: beside it, NAME.published.jsonl.xz."""
    return os.path.splitext(path)[0] + SUFFIX


# ------------------------------------------------------------------ values

def value_text(value):
    """A stored value (a float32 widened to double; NaN for a NULL) as an
    exact hexadecimal float."""
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    return hex_text(value)


def improvements_text(at, values):
    """An improvement trace as "evaluation:value ..." (see value_text)."""
    return " ".join("%d:%s" % (e, value_text(v)) for e, v in zip(at.tolist(), values.tolist()))


def parse_improvements(text):
    """The (evaluations, values) arrays of an improvement trace's text;
    ValueError for text that is not one."""
    if not text:
        return np.empty(0, dtype=np.int64), np.empty(0)
    fields = text.replace(":", " ").split(" ")
    if len(fields) % 2:
        raise ValueError("an improvement without its value")
    return np.array(fields[0::2], dtype=np.int64), np.array(list(map(float.fromhex, fields[1::2])))


# ------------------------------------------------------------------ writing

RUN_FIELDS = ("key", "problem", "model", "solver", "repetition", "seed", "status", "stop_reason", "message",
              "evaluations", "budget", "digest", "solver_version", "library_version")


def write(store_path, out_path):
    """Writes the published result of the store at store_path to out_path
    (whole or not at all); returns (runs published, bytes written).
    StoreError for a store that cannot be read or whose improvement traces
    are damaged, OSError where the file cannot be written."""
    header, lines = _document(store_path)
    compressor = lzma.LZMACompressor(format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64)
    parts = [compressor.compress((canonical_json(header) + "\n").encode("utf-8"))]
    parts.extend(compressor.compress((line + "\n").encode("utf-8")) for line in lines)
    parts.append(compressor.flush())
    data = b"".join(parts)
    with replacing(out_path, binary=True) as file:
        file.write(data)
    return header["runs"], len(data)


def _document(store_path):
    """(the header, the runs' lines) of the store's published result."""
    columns = REPORT_COLUMNS + ("model", "seed", "platform")
    meta, instances, plan, fingerprints, runs, traces, not_stored, outside = to_publish(store_path, columns)
    lines = []
    for run in runs:
        checked = report_run(run, traces)
        at, values = checked.improved_at, checked.improved_values
        fault = check_improvements(checked)
        if fault:
            raise StoreError("%s cannot be published: run %s (%s): %s (verify shows more)"
                             % (store_path, run.key, checked.label, fault))
        # A line's "budget" is the run's budget in evaluations (the store's
        # budget_evaluations): the published format keeps its name.
        line = {name: getattr(run, "budget_evaluations" if name == "budget" else name) for name in RUN_FIELDS}
        line["improvements"] = improvements_text(at, values)
        if run.platform:
            line["platform"] = numeric_platform.parse(run.platform)
        lines.append(canonical_json(line))
    header = {
        "format": FORMAT, "version": VERSION, "published_with": objeval.version(),
        "campaign": {"name": meta.get("campaign_name"), "text": meta.get("campaign_text"),
                     "settings": json.loads(meta["settings"]), "seed": meta.get("seed"), "budget": meta.get("budget"),
                     "repetitions": meta.get("repetitions"), "shard": meta.get("shard", "")},
        "library_version": meta.get("library_version"), "created": meta.get("created"),
        "verified": meta.get("verified"),
        "instances": [[problem, repetition, fingerprints.get((problem, repetition), "")]
                      for problem, repetition in instances],
        "planned": len(plan), "runs": len(lines), "not_stored": not_stored, "outside": outside}
    return header, lines


# ------------------------------------------------------------------ reading

@dataclass
class Published:
    """A published result read back: its header (see the module's text) and
    its runs (results.ReportRun, in plan order; model and seed by key)."""
    path: str
    header: dict
    runs: list = field(default_factory=list)
    models: dict = field(default_factory=dict)    # run key -> model
    seeds: dict = field(default_factory=dict)     # run key -> seed

    @property
    def campaign(self):
        return self.header["campaign"]


def is_published(path):
    """Whether the file at path is a published result (xz-compressed text
    whose first line names this format); a store, or no file, is not."""
    try:
        with open(path, "rb") as file:
            if file.read(len(XZ_MAGIC)) != XZ_MAGIC:
                return False
        with lzma.open(path, "rb") as file:
            first = file.readline(HEADER_LIMIT)
        return json.loads(first.decode("utf-8")).get("format") == FORMAT
    except (OSError, EOFError, ValueError, AttributeError, lzma.LZMAError):
        return False


def read(path):
    """The published result at path, as Published; StoreError where it is
    none, or is damaged, or comes from a newer workbench."""
    try:
        with lzma.open(path, "rt", encoding="utf-8") as file:
            header = json.loads(file.readline(HEADER_LIMIT))
            _check_header(path, header)
            published = Published(path, header)
            limit = _run_line_limit(header)
            for number in range(2, header["runs"] + 2):
                line = file.readline(limit + 1)
                if not line:
                    break
                if len(line) > limit:
                    raise StoreError("%s, line %d: longer than any run's line can be (%d characters at most for "
                                     "its budget)" % (path, number, limit))
                _add_run(published, json.loads(line), number)
            if file.read(1):
                raise StoreError("%s holds more than the %d runs its header counts" % (path, header["runs"]))
    except FileNotFoundError:
        raise StoreError("no published result at %s" % path) from None
    except (OSError, EOFError, ValueError, UnicodeDecodeError, lzma.LZMAError) as error:
        raise StoreError("%s is not a readable published result (%s)" % (path, error)) from None
    if len(published.runs) != header.get("runs"):
        raise StoreError("%s is not complete: its header counts %s runs, it holds %d"
                         % (path, header.get("runs"), len(published.runs)))
    return published


def _check_header(path, header):
    if not isinstance(header, dict) or header.get("format") != FORMAT:
        raise StoreError("%s is not a published result" % path)
    version = header.get("version")
    if not isinstance(version, int) or version > VERSION:
        raise StoreError("%s is a published result of version %r, newer than this workbench's %d: it was written "
                         "by objeval %s; read it with that version or a later one"
                         % (path, version, VERSION, header.get("published_with", "?")))
    for name in ("campaign", "instances", "planned", "runs", "not_stored"):
        if name not in header:
            raise StoreError("%s is not a readable published result (its header has no %s)" % (path, name))
    if not isinstance(header["runs"], int) or isinstance(header["runs"], bool) or header["runs"] < 0:
        raise StoreError("%s is not a readable published result (its header counts %r runs)" % (path, header["runs"]))


def _run_line_limit(header):
    """The longest line a run of this study can have (see RUN_LINE_FIELDS):
    from its budget and its widest problem, or the most evaluations a run
    may make where the header does not say."""
    try:
        problems = header["campaign"]["settings"]["problems"]
        evaluations = int(header["campaign"]["budget"]) * (max(int(problem["n"]) for problem in problems) + 1)
    except (KeyError, TypeError, ValueError):
        evaluations = MAX_EVALUATIONS
    return RUN_LINE_FIELDS + IMPROVEMENT_CHARACTERS * min(max(evaluations, 1), MAX_EVALUATIONS)


def _add_run(published, line, number):
    try:
        at, values = parse_improvements(line["improvements"])
        run = ReportRun(str(line["key"]), line["problem"], line["solver"], int(line["repetition"]), line["status"],
                        int(line["evaluations"]), int(line["budget"]), line["stop_reason"], line["message"] or "",
                        line["solver_version"], line["library_version"], line["digest"], at, values,
                        platform=_platform_text(line.get("platform")))
    except (KeyError, TypeError, ValueError, AttributeError) as error:
        raise StoreError("%s, line %d: not a published run (%s: %s)"
                         % (published.path, number, type(error).__name__, error)) from None
    fault = check_improvements(run)
    if fault:
        raise StoreError("%s, line %d: run %s (%s): %s" % (published.path, number, run.key, run.label, fault))
    published.runs.append(run)
    published.models[run.key] = line.get("model")
    published.seeds[run.key] = line.get("seed")


def _platform_text(found):
    """A published run's platform as a store keeps it (canonical JSON of an
    object of text), "" where none is given; ValueError for anything else."""
    if found is None:
        return ""
    if not isinstance(found, dict) or not all(isinstance(v, str) for v in found.values()):
        raise ValueError("its platform is not an object of text")
    return canonical_json(found)


def meta_of(header):
    """The meta table a store with this header would have (as far as a
    published result keeps it), for what reads a store's meta."""
    campaign = header["campaign"]
    meta = {"campaign_name": campaign.get("name"), "campaign_text": campaign.get("text"),
            "settings": canonical_json(campaign.get("settings")), "seed": campaign.get("seed"),
            "budget": campaign.get("budget"), "repetitions": campaign.get("repetitions"),
            "shard": campaign.get("shard", ""), "created": header.get("created"),
            "library_version": header.get("library_version")}
    if header.get("verified") is not None:
        meta["verified"] = header["verified"]
    return {name: value for name, value in meta.items() if value is not None}


def load_results(path):
    """A store or a published result, read for a report or an export (see
    results.Results). StoreError where it cannot be read."""
    return _load_published(path) if is_published(path) else load_store(path)


def _load_published(path):
    """The published result at path as a report reads a store."""
    published = read(path)
    header = published.header
    meta = meta_of(header)
    problems, solvers = settings(path, meta)
    try:
        instances = [(problem, int(repetition)) for problem, repetition, _ in header["instances"]]
        fingerprints = {(problem, int(repetition)): fingerprint
                        for problem, repetition, fingerprint in header["instances"]}
        plan = {(problem, solver, int(repetition)) for _, problem, solver, repetition in header["not_stored"]}
    except (TypeError, ValueError) as error:
        raise StoreError("%s is not a readable published result (its instances: %s)" % (path, error)) from None
    for run in published.runs:
        run.instance = fingerprints.get((run.problem, run.repetition), "")
        plan.add((run.problem, run.solver, run.repetition))
    return Results(path, meta, problems, solvers, instances, len(plan), published.runs,
                   int(header.get("outside") or 0), fingerprints, plan, kind="published result")
