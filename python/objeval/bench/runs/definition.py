"""A run's definition: everything a worker needs to carry one run out.

The campaign makes it (campaign.Campaign.definition); a worker, a command
solver's driver and every check of a store read it. Between processes and
in the store it travels only as its JSON form, one canonical text (sorted
keys, no spaces): the store keeps that text per run, so it reads back to the
same definition byte for byte, and the run's key is a hash of a part of it.

Its JSON keys are the store's and stay as they are; the attributes name the
budget by its unit:

    budget       budget_units        evaluations in units of N + 1
    evaluations  budget_evaluations  evaluations

The problem and the solver are the campaign's resolved settings, kept as the
plain dicts the problem's model and the solver's library plug-in read: they
are hashed into the run's key whole, whatever keys a plug-in gives them.
"""

import json
from dataclasses import dataclass
from typing import Optional

from ..base.identity import IDENTITY_KEYS, canonical_json

# Each attribute's key in the JSON form, in the form's own (sorted) order.
JSON_KEYS = {"budget_units": "budget", "campaign_seed": "campaign_seed", "budget_evaluations": "evaluations",
             "key": "key", "problem": "problem", "repetition": "repetition", "seed": "seed",
             "solver": "solver", "source_path": "source_path", "start_point": "start_point"}
_ATTRIBUTES = {key: attribute for attribute, key in JSON_KEYS.items()}
# Where a solver finds its own file: only a Python solver given by file has one.
OPTIONAL = {"source_path"}
_WHOLE = ("budget_units", "repetition", "campaign_seed", "seed", "budget_evaluations")


class DefinitionError(ValueError):
    """A text that is not a run's definition, with what is wrong with it."""


@dataclass(frozen=True)
class RunDefinition:
    problem: dict              # the resolved problem (name, model, n, lower, upper, start, ...)
    solver: dict               # the resolved solver (name, library, algorithm, options, ...)
    budget_units: int          # the campaign's budget, in units of N + 1 evaluations
    repetition: int
    campaign_seed: int
    key: str                   # the run's key: a hash of its identity
    seed: int                  # the run's seed: a hash of the campaign seed and the key
    budget_evaluations: int    # the budget in evaluations: budget_units x (N + 1)
    start_point: tuple
    source_path: Optional[str] = None   # a Python solver's file as found beside the campaign file

    def __post_init__(self):
        # A tuple, so that a definition made by the campaign and one read
        # back from its JSON form compare equal.
        object.__setattr__(self, "start_point", tuple(self.start_point))

    def identity(self):
        """What the run's key is made from (see identity.IDENTITY_KEYS),
        keyed as in the JSON form."""
        return {key: getattr(self, _ATTRIBUTES[key]) for key in IDENTITY_KEYS}

    def to_json(self):
        """The definition's canonical JSON text: what the store keeps and
        what a worker is handed."""
        form = {key: getattr(self, attribute) for attribute, key in JSON_KEYS.items()}
        form["start_point"] = list(self.start_point)
        if self.source_path is None:
            del form["source_path"]
        return canonical_json(form)

    @classmethod
    def from_json(cls, text):
        """The definition a JSON text holds; DefinitionError where it is not
        JSON or not a run's definition (a key missing or unknown, a value
        of the wrong kind). A definition read so always has a JSON form."""
        try:
            form = json.loads(text, parse_constant=_refuse_constant)
        except (TypeError, ValueError, RecursionError) as error:
            raise DefinitionError("not JSON: %s" % error) from None
        if not isinstance(form, dict):
            raise DefinitionError("not a run's definition: a JSON %s, not an object" % _kind(form))
        missing = sorted(set(_ATTRIBUTES) - OPTIONAL - set(form))
        if missing:
            raise DefinitionError("not a run's definition: it lacks %s" % ", ".join(map(repr, missing)))
        unknown = sorted(set(form) - set(_ATTRIBUTES))
        if unknown:
            raise DefinitionError("not a run's definition: it holds %s, which a definition has not"
                                  % ", ".join(map(repr, unknown)))
        values = {_ATTRIBUTES[key]: value for key, value in form.items()}
        for attribute in _WHOLE:
            _expect(values, attribute, _is_int(values[attribute]), "a whole number")
        _expect(values, "key", isinstance(values["key"], str), "a text")
        _expect(values, "start_point", isinstance(values["start_point"], list)
                and all(_is_number(x) for x in values["start_point"]), "a list of numbers")
        if "source_path" in values:
            _expect(values, "source_path", isinstance(values["source_path"], str), "a text")
        _expect_settings(values, "problem", (("name", str), ("model", str), ("n", int)))
        _expect_settings(values, "solver", (("name", str), ("library", str)))
        return cls(**values)


def unreadable(error):
    """Why a stored definition could not be used, for people: what
    from_json says, or the error's kind and text."""
    return str(error) if isinstance(error, DefinitionError) else "%s: %s" % (type(error).__name__, error)


def _refuse_constant(name):
    raise ValueError("%s is not a number a definition holds" % name)


def _expect(values, attribute, holds, what):
    if not holds:
        raise DefinitionError("not a run's definition: its %r must be %s, not %s"
                              % (JSON_KEYS[attribute], what, _shown(values[attribute])))


def _expect_settings(values, attribute, needed):
    """The problem or solver: an object holding what every reader takes
    from it (the rest is its plug-in's to read)."""
    settings = values[attribute]
    if not isinstance(settings, dict):
        raise DefinitionError("not a run's definition: its %r must be an object, not %s"
                              % (attribute, _shown(settings)))
    for name, kind in needed:
        value = settings.get(name)
        if not (_is_int(value) if kind is int else isinstance(value, kind)):
            raise DefinitionError("not a run's definition: its %s's %r must be %s, not %s"
                                  % (attribute, name, "a whole number" if kind is int else "a text",
                                     "absent" if name not in settings else _shown(value)))


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _kind(value):
    return {list: "array", str: "text", bool: "true or false", type(None): "null"}.get(type(value), "number")


def _shown(value):
    text = json.dumps(value)
    return text if len(text) <= 60 else text[:57] + "..."
