"""Shard stores (or any stores of one campaign) into one.

A run under one key is one run wherever it was made, so it is kept once;
two stores holding one key with different digests, or with one digest but
one done and one failed, are a conflict, reported
with both stores, and then nothing is written. Stores of another campaign
(another name or other settings: the file as parsed, the problems and
solvers as resolved) are refused.

OUT is written as a new file beside where it goes and put in place only
when complete, so it never exists half-written; an existing OUT is refused.
"""

import json
import os
import pathlib
import sqlite3
import tempfile
from dataclasses import dataclass

from ..base.errors import BenchError
from ..base.files import new_file_mode
from ..campaigns.campaign import differences, run_label
from ..campaigns.shards import merged_shard, shard_parts
from .access import read_access
from .results import read_meta_checked
from .schema import IMPROVEMENT_COLUMNS, PLAN_COLUMNS, RUN_COLUMNS, SCHEMA_VERSION, create_schema, timestamp

# Set by merge itself, not copied from the first store.
OWN_META = {"schema", "shard", "created", "merged", "verified", "library_version", "lost"}


class MergeError(BenchError):
    """Stores that cannot be merged, or an OUT that cannot be written."""


@dataclass
class Merged:
    """What a merge wrote: the runs of OUT, how many each store gave, how
    many were met again identical, the shard OUT holds ("" for the whole
    campaign) and the campaign's name."""
    runs: int
    given: list
    repeated: int
    shard: str
    campaign: str


# ---------------------------------------------------------------- merging

def _read_inputs(paths):
    metas = []
    for path in paths:
        meta = read_meta_checked(path)
        try:
            shard_parts(meta.get("shard", ""))
        except ValueError:
            raise MergeError("%s names its shard %r, which is no shard" % (path, meta.get("shard"))) from None
        metas.append(meta)
    first, refused = metas[0], []
    for path, meta in zip(paths[1:], metas[1:]):
        found = []
        if meta.get("campaign_name") != first.get("campaign_name"):
            found.append("campaign name: %r in %s, %r in %s" % (first.get("campaign_name"), paths[0],
                                                                 meta.get("campaign_name"), path))
        found += differences(json.loads(first["settings"]), json.loads(meta["settings"]), sides=(paths[0], path))
        if found:
            refused.append("%s holds another campaign than %s:\n  %s" % (path, paths[0], "\n  ".join(found)))
    if refused:
        raise MergeError("\n".join(refused))
    return metas


def _columns(names, prefix=""):
    return ", ".join(prefix + name for name in names)


def _fill(db, paths):
    """Copies the runs of every store into db; returns (conflicts, how many
    runs each store gave, how many runs met again identical)."""
    origin, conflicts, given, repeated = {}, [], [], 0
    for path in paths:
        access = read_access(path)  # also a store this user may only read
        db.execute("ATTACH DATABASE ? AS source", (access.uri,))
        try:
            db.execute("BEGIN")
            # A run's outcome is its digest and its status: a run done in one
            # store and failed in another after the same evaluations is a
            # conflict as much as two digests are.
            for key, problem, solver, repetition, theirs, ours, their_status, our_status in db.execute(
                    """SELECT s.key, s.problem, s.solver, s.repetition, s.digest, m.digest, s.status, m.status
                       FROM source.runs s JOIN main.runs m ON m.key = s.key ORDER BY s.key"""):
                label = run_label(solver, problem, repetition)
                if theirs != ours:
                    conflicts.append("run %s (%s): digest %s in %s, %s in %s"
                                     % (key, label, ours, origin[key], theirs, path))
                elif their_status != our_status:
                    conflicts.append("run %s (%s): %s in %s, %s in %s (digest %s in both)"
                                     % (key, label, our_status, origin[key], their_status, path, ours))
                else:
                    repeated += 1
            db.execute("""CREATE TEMP TABLE new_keys AS
                          SELECT key FROM source.runs WHERE key NOT IN (SELECT key FROM main.runs)""")
            keys = [row[0] for row in db.execute("SELECT key FROM temp.new_keys")]
            origin.update((key, path) for key in keys)
            given.append(len(keys))
            db.execute("INSERT INTO main.runs (%s) SELECT %s FROM source.runs WHERE key IN temp.new_keys"
                       % (_columns(RUN_COLUMNS), _columns(RUN_COLUMNS)))
            db.execute("INSERT INTO main.improvements (%s) SELECT %s FROM source.improvements "
                       "WHERE run IN temp.new_keys" % (_columns(IMPROVEMENT_COLUMNS), _columns(IMPROVEMENT_COLUMNS)))
            db.execute("INSERT OR IGNORE INTO main.plan (%s) SELECT %s FROM source.plan"
                       % (_columns(PLAN_COLUMNS), _columns(PLAN_COLUMNS)))
            db.execute("DROP TABLE temp.new_keys")
            db.execute("COMMIT")
        finally:
            if db.in_transaction:
                db.execute("ROLLBACK")
            db.execute("DETACH DATABASE source")
        access.check()
    return conflicts, given, repeated


def _meta(metas, paths, given):
    meta = {name: value for name, value in metas[0].items() if name not in OWN_META}
    versions = sorted({m.get("library_version", "") for m in metas} - {""})
    meta.update(schema=str(SCHEMA_VERSION), shard=merged_shard([m.get("shard", "") for m in metas]),
                created=timestamp(),
                library_version=", ".join(versions),
                merged=json.dumps([{"store": os.path.abspath(path), "shard": m.get("shard", ""), "runs": count}
                                   for path, m, count in zip(paths, metas, given)]))
    return meta


def _put_in_place(temporary, out):
    """Gives the finished file its name, unless something took the name
    meanwhile: a hard link fails where the name exists."""
    with open(temporary, "rb") as file:
        os.fsync(file.fileno())
    os.chmod(temporary, new_file_mode())  # a new store as open() makes one: 0o666 less the umask
    try:
        os.link(temporary, out)
    except FileExistsError:
        raise MergeError("%s appeared while merging; nothing was written" % out) from None
    except OSError:  # a file system without hard links
        if os.path.lexists(out):
            raise MergeError("%s appeared while merging; nothing was written" % out) from None
        os.rename(temporary, out)
    folder = os.open(os.path.dirname(os.path.abspath(out)), os.O_RDONLY)
    try:
        os.fsync(folder)
    finally:
        os.close(folder)


def merge(out, paths):
    """Merges the stores at paths into a new store at out. Returns (conflicts,
    Merged); with conflicts nothing is written (and Merged is None). Raises MergeError when the
    stores cannot be merged or out cannot be written."""
    if os.path.lexists(out):
        raise MergeError("%s exists; merge writes a new store (name another OUT, or remove it)" % out)
    metas = _read_inputs(paths)
    folder = os.path.dirname(os.path.abspath(out))
    try:
        handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(out) + ".", suffix=".merging", dir=folder)
    except OSError as error:
        raise MergeError("cannot write in %s: %s" % (folder, error.strerror)) from None
    os.close(handle)
    try:
        # Opened by URI, so that the stores it attaches are opened by theirs.
        db = sqlite3.connect(pathlib.Path(temporary).resolve().as_uri(), isolation_level=None, uri=True)
        try:
            db.execute("BEGIN")
            create_schema(db)
            db.execute("COMMIT")
            conflicts, given, repeated = _fill(db, paths)
            if conflicts:
                return conflicts, None
            meta = _meta(metas, paths, given)
            db.execute("BEGIN")
            db.executemany("INSERT INTO meta VALUES (?, ?)", meta.items())
            db.execute("COMMIT")
            runs = db.execute("SELECT count(*) FROM runs").fetchone()[0]
        finally:
            db.close()
        _put_in_place(temporary, out)
    except sqlite3.Error as error:
        raise MergeError("the merge failed (%s); nothing was written" % error) from None
    finally:
        for leftover in (temporary, temporary + "-journal"):
            if os.path.exists(leftover):
                os.remove(leftover)
    return [], Merged(runs, given, repeated, meta["shard"], meta.get("campaign_name", ""))
