"""Shards: a campaign's runs split by their keys, each shard into a store of
its own, and what a store merged from shards holds.

A run's shard is decided by its key alone (a hash), so a run keeps its
shard when the campaign grows and every way of running a shard gives the
same runs.
"""

import os
from dataclasses import dataclass


def shard_of(key, shards):
    """The shard (1 to shards) a run key falls in. The key is already a hash;
    its own value decides, so a run never moves when other runs are added."""
    return int(key, 16) % shards + 1


@dataclass(frozen=True)
class Shard:
    """Shard index of count (index from 1): the runs whose key falls in it."""
    index: int
    count: int

    @property
    def text(self):
        return "%d/%d" % (self.index, self.count)

    def holds(self, key):
        return shard_of(key, self.count) == self.index


def parse_shard(text):
    """"I/K" as a Shard; ValueError with the reason otherwise."""
    parts = text.split("/")
    if len(parts) != 2 or not all(part.strip().isdigit() for part in parts):
        raise ValueError("a shard is I/K, e.g. 2/8, not %r" % text)
    index, count = int(parts[0]), int(parts[1])
    if not 1 <= index <= count:
        raise ValueError("in shard I/K, I runs from 1 to K (got %r)" % text)
    return Shard(index, count)


def shard_store(stem, index, count):
    """The store of shard index of count beside the campaign's store
    STEM.db: STEM.shard-I-of-K.db."""
    return "%s.shard-%d-of-%d.db" % (stem, index, count)


def default_store(campaign_path, shard=None):
    """The store a campaign file writes by default: its name with .db, or
    with .shard-I-of-K.db for a shard."""
    stem = os.path.splitext(campaign_path)[0]
    return shard_store(stem, shard.index, shard.count) if shard else stem + ".db"


# ------------------------------------------------------------ merged stores

def shard_parts(text):
    """A store's shard text as {K: {I, ...}}; None for the whole campaign.
    A store merged from some shards of K holds "I,J/K" (and "I/K+J/L" for
    shards of different counts). ValueError for text that is no shard."""
    if not text:
        return None
    parts = {}
    for part in text.split("+"):
        indices, count = part.split("/")
        parts.setdefault(int(count), set()).update(int(i) for i in indices.split(","))
    return parts


def merged_shard(texts):
    """The shard text of a store holding the runs of stores with these shard
    texts: "" once they make up the whole campaign."""
    held = {}
    for text in texts:
        parts = shard_parts(text)
        if parts is None:
            return ""
        for count, indices in parts.items():
            held.setdefault(count, set()).update(indices)
    if any(indices >= set(range(1, count + 1)) for count, indices in held.items()):
        return ""
    return "+".join("%s/%d" % (",".join(str(i) for i in sorted(indices)), count)
                    for count, indices in sorted(held.items()))
