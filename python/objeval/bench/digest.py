"""A run's digest, and the hash of each evaluation's point it is made from.

The store keeps every value of a run but only the points that improved on
the ones before, so the digest is built from what it keeps: each evaluation
is recorded as a 16-byte hash of its point (the first 16 bytes of the
SHA-256 of the N little-endian float32 the model saw) followed by its value
(one little-endian float32), and the run's digest is the SHA-256 of those
20-byte records in evaluation order. Any change of any point or value changes it, and it can be
recomputed from the store (the runs' `point_hashes` and `trace`).
"""

import hashlib

import numpy as np

POINT_HASH_SIZE = 16
VALUE_SIZE = 4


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


def first_difference(hashes, trace, other_hashes, other_trace):
    """Where two runs' evaluations first differ: (evaluation, what) with
    what "point", "value" or "point and value", or (count, "length") when
    one run stops where the other goes on; None when they agree."""
    mine, theirs = records(hashes, trace), records(other_hashes, other_trace)
    common = min(len(mine), len(theirs))
    differ = np.flatnonzero((mine[:common] != theirs[:common]).any(axis=1))
    if len(differ):
        i = int(differ[0])
        point = bool((mine[i, :POINT_HASH_SIZE] != theirs[i, :POINT_HASH_SIZE]).any())
        value = bool((mine[i, POINT_HASH_SIZE:] != theirs[i, POINT_HASH_SIZE:]).any())
        return i, "point and value" if point and value else "point" if point else "value"
    if len(mine) != len(theirs):
        return common, "length"
    return None
