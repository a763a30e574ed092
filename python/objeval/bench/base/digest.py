"""A run's digest, its checkpoints, and the hash of each evaluation's point
they are made from.

Each evaluation is recorded as a 16-byte hash of its point (the first 16
bytes of the SHA-256 of the N little-endian float32 the model saw) followed
by its value (one little-endian float32), and the run's digest is the
SHA-256 of those 20-byte records in evaluation order: any change of any
point or value changes it.

The store keeps every value of a run but no point hash: a hash an
evaluation would cost four times the value itself. It keeps instead the
digest's checkpoints: the first CHECKPOINT_SIZE bytes of the SHA-256 of the
records of the first K, 2K, 3K, ... evaluations (K = CHECKPOINT_EVERY), and
of all of them at the run's end, so that the last checkpoint is the start
of the digest itself. They are the one hash taken part way, copied as the
records stream in, so they cost no second pass. Two runs whose
checkpoints agree up to k K evaluations made the same evaluations that
far; the first checkpoint where they part names the block of K
evaluations that holds the first difference, and the stored values (and
the points of improvements) tell where in it.

Eight bytes a checkpoint are enough: two runs that differ have a chance of
2^-64 of agreeing at one checkpoint by accident, and every later one
differs too; the whole digest stays 32 bytes. A checkpoint every 16
evaluations then costs half a byte an evaluation, beside the value's 4.
"""

import hashlib
from dataclasses import dataclass

import numpy as np

POINT_HASH_SIZE = 16
VALUE_SIZE = 4
RECORD_SIZE = POINT_HASH_SIZE + VALUE_SIZE
CHECKPOINT_EVERY = 16
CHECKPOINT_SIZE = 8


def point_hash(point):
    """The hash of one point: its float32 bytes, little-endian (a bytes-like
    object, or a C-contiguous '<f4' array). SHA-256 rather than BLAKE2b:
    the two cost about the same for a few numbers, and SHA-256 is twice as
    fast for hundreds."""
    return hashlib.sha256(point).digest()[:POINT_HASH_SIZE]


def point_hashes(points):
    """The hashes of a (count, N) array of points, joined in order."""
    rows = np.ascontiguousarray(points, dtype="<f4")
    raw, size = memoryview(rows.tobytes()), VALUE_SIZE * rows.shape[1]
    return joined_point_hashes(raw[k:k + size] for k in range(0, len(raw), size))


def joined_point_hashes(points):
    """The hashes of points given as bytes-like objects, joined in order."""
    sha256 = hashlib.sha256
    return b"".join([sha256(point).digest()[:POINT_HASH_SIZE] for point in points])


def records(hashes, trace):
    """Each evaluation's (point hash, value bytes), as a (count, 20) array
    of bytes; ValueError when the two do not hold the same count."""
    count = len(trace) // VALUE_SIZE
    if len(trace) % VALUE_SIZE or len(hashes) != POINT_HASH_SIZE * count:
        raise ValueError("%d bytes of point hashes and %d bytes of values are not the same evaluations"
                         % (len(hashes), len(trace)))
    joined = np.empty((count, POINT_HASH_SIZE + VALUE_SIZE), dtype=np.uint8)
    joined[:, :POINT_HASH_SIZE] = np.frombuffer(hashes, dtype=np.uint8).reshape(count, POINT_HASH_SIZE)
    joined[:, POINT_HASH_SIZE:] = np.frombuffer(trace, dtype=np.uint8).reshape(count, VALUE_SIZE)
    return joined


def run_digest(hashes, trace):
    """The digest of a run (hex) from its point hashes and its trace of values."""
    return hashlib.sha256(records(hashes, trace)).hexdigest()


def chain(hashes, trace):
    """(the run's digest (hex), its checkpoints joined in order) from its
    point hashes and its trace, in one pass over the records."""
    joined = records(hashes, trace)
    raw, step = memoryview(joined.reshape(-1)), RECORD_SIZE * CHECKPOINT_EVERY
    sha, found = hashlib.sha256(), []
    for start in range(0, len(raw), step):
        sha.update(raw[start:start + step])
        found.append(sha.copy().digest()[:CHECKPOINT_SIZE])
    return sha.hexdigest(), b"".join(found)


def checkpoint_counts(evaluations):
    """How many evaluations each of a run's checkpoints covers, in order:
    K, 2K, ... and the run's end."""
    counts = list(range(CHECKPOINT_EVERY, evaluations, CHECKPOINT_EVERY))
    return counts + [evaluations] if evaluations else counts


def checkpoints_size(evaluations):
    """The bytes of a run's checkpoints."""
    return CHECKPOINT_SIZE * -(-evaluations // CHECKPOINT_EVERY)


def checkpoint_fault(evaluations, digest, checkpoints):
    """What is wrong with a run's checkpoints as the store keeps them, as
    text, or None: one for every K evaluations and one at the end, the last
    the start of the digest (a run of no evaluations has none, and the
    digest of no records)."""
    if len(checkpoints) != checkpoints_size(evaluations):
        return "the run has %d evaluations, but its checkpoints hold %d bytes, not %d" % (
            evaluations, len(checkpoints), checkpoints_size(evaluations))
    if not evaluations:
        empty = hashlib.sha256(b"").hexdigest()
        return None if digest == empty else "the run has no evaluations, but its digest is %s, not %s" % (
            digest, empty)
    if checkpoints[-CHECKPOINT_SIZE:].hex() != digest[:2 * CHECKPOINT_SIZE]:
        return "its last checkpoint %s is not the start of its digest %s" % (checkpoints[-CHECKPOINT_SIZE:].hex(),
                                                                             digest)
    return None


def after_start_digest(hashes, trace):
    """A digest of a run's evaluations after the first (16 bytes): two runs
    with one such digest made the same evaluations after their start."""
    size = POINT_HASH_SIZE if len(trace) >= VALUE_SIZE else 0
    return hashlib.sha256(bytes(hashes[size:]) + b"|" + bytes(trace[VALUE_SIZE:])).digest()[:16]


@dataclass
class Difference:
    """Where two runs' evaluations first differ: at an evaluation from first
    to last (0-based). what is

    - "value": the value at last differs, and no point before it does where
      first == last; otherwise a point in first..last - 1 may differ first;
    - "point and value": both at last (its point known by an improvement),
      no point before it;
    - "point": a point in first..last, the values agreeing there;
    - "length": one run stops after last evaluations and the other goes on,
      the values of the first last and the points of the first `first`
      agreeing (beyond that no checkpoint of both covers them)."""
    first: int
    last: int
    what: str


def _pinned(improvements):
    return {evaluation: point for evaluation, _, point in improvements}


def first_difference(mine, theirs):
    """The Difference between two runs, each given as (trace, checkpoints,
    improvements) as the store keeps them; None when they agree (same
    values, same checkpoints). The values say exactly where they first
    differ; the first checkpoint where the runs part says in which block of
    K the first point that differs lies, narrowed by the points that both
    runs' improvements keep."""
    (trace, checks, improvements), (other_trace, other_checks, other_improvements) = mine, theirs
    values, other_values = np.frombuffer(trace, dtype="<u4"), np.frombuffer(other_trace, dtype="<u4")
    common = min(len(values), len(other_values))
    differ = np.flatnonzero(values[:common] != other_values[:common])
    value_at = int(differ[0]) if len(differ) else None
    # The counts both runs keep a checkpoint of: agreed is the last that
    # agrees before the first that does not (parted).
    counts = dict(zip(checkpoint_counts(len(values)), range(len(values))))
    other_counts = dict(zip(checkpoint_counts(len(other_values)), range(len(other_values))))
    agreed, parted = 0, None
    for count in sorted(set(counts) & set(other_counts)):
        i, j = counts[count], other_counts[count]
        if checks[CHECKPOINT_SIZE * i:CHECKPOINT_SIZE * (i + 1)] != \
                other_checks[CHECKPOINT_SIZE * j:CHECKPOINT_SIZE * (j + 1)]:
            parted = count
            break
        agreed = count
    if value_at is None and parted is None:
        return None if len(values) == len(other_values) else Difference(agreed, common, "length")
    if value_at is not None and (parted is None or value_at < parted):
        first, last, what = min(agreed, value_at), value_at, "value"
    else:
        first, last, what = agreed, parted - 1, "point"
    # A point both runs keep (an improvement of both) pins that evaluation:
    # the same point moves the start on while it is the start, another
    # point ends the search there.
    pinned, other_pinned = _pinned(improvements), _pinned(other_improvements)
    for evaluation in sorted(set(pinned) & set(other_pinned)):
        if evaluation < first or evaluation > last:
            continue
        if pinned[evaluation] != other_pinned[evaluation]:
            if what == "value" and evaluation == last and first == last:
                what = "point and value"
            elif evaluation < last or what == "point":
                first, last, what = first, evaluation, "point"
            break
        if evaluation == first and first < last:
            first = evaluation + 1
    return Difference(first, last, what)
