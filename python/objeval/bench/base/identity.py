"""How runs are named and seeded: one JSON text per value, and hashes of it.

A run's key is a hash of the canonical text of everything that defines it,
and every seed a hash of its parts, so neither depends on the order in
which runs are listed or carried out.
"""

import hashlib
import json


def canonical_json(value):
    """One text for one value: sorted keys, no spaces, floats as Python's
    shortest round-trip form (so the text gives back the same doubles)."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), allow_nan=False)


def digest_hex(*parts):
    return hashlib.sha256("\x1f".join(parts).encode()).hexdigest()


def derived_seed(*parts):
    """A 32-bit seed from a hash of its parts (32 bits: what NLopt and every
    NumPy and SciPy seed argument accept)."""
    return int(digest_hex(*parts)[:8], 16)


# What a run's key is made from: everything that decides what the run does.
IDENTITY_KEYS = ("problem", "solver", "budget", "repetition", "campaign_seed")


def run_key(identity):
    """The key of the run an identity (see IDENTITY_KEYS) defines."""
    return digest_hex(canonical_json(identity))[:16]


def run_seed(campaign_seed, key):
    """The seed of the run of that key in a campaign of that seed."""
    return derived_seed("run", str(campaign_seed), key)
