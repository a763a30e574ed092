"""The faults found in a campaign file, each named with its line and key.

A campaign is checked whole before anything is written, and every fault is
reported at once, each as "FILE:LINE: [[problem]] 2 (label), key: what".
"""

import re

_HEADER = re.compile(r"^\s*(\[\[?)\s*([A-Za-z0-9_.\-]+)\s*\]\]?\s*(#.*)?$")
_KEY = re.compile(r"^\s*([A-Za-z0-9_\-]+)\s*=")


class Lines:
    """Where each table and key of a plain campaign file starts, so that a
    message can name the line. Only for messages: TOML forms this does not
    follow (dotted keys, inline tables) just give messages without a line."""

    def __init__(self, text):
        self.tables, self.keys = {}, {}
        counts, table = {}, ("", 0)
        for number, line in enumerate(text.splitlines(), 1):
            header = _HEADER.match(line)
            if header:
                name = header.group(2)
                index = counts.get(name, 0)
                counts[name] = index + 1
                table = (name, index)
                self.tables.setdefault(table, number)
                continue
            key = _KEY.match(line)
            if key:
                self.keys.setdefault(table + (key.group(1),), number)

    def line(self, table, index=0, key=None):
        if key is not None and (table, index, key) in self.keys:
            return self.keys[(table, index, key)]
        return self.tables.get((table, index))


class Faults:
    """Gathers the faults found in a campaign file, each with its place."""

    def __init__(self, path, text):
        self.path, self.lines, self.found = path, Lines(text), []

    def add(self, table, index, key, label, message):
        where = {"campaign": "[campaign]", "problem": "[[problem]] %d" % (index + 1),
                 "solver": "[[solver]] %d" % (index + 1)}.get(table, table)
        if label:
            where += " (%s)" % label
        if key:
            where += ", %s" % key
        line = self.lines.line(table, index, key)
        prefix = "%s:%d" % (self.path, line) if line else self.path
        self.found.append("%s: %s: %s" % (prefix, where, message))

    def place(self, table, index, label):
        """A function that adds a fault of one table, given its key."""
        return lambda key, message: self.add(table, index, key, label, message)


def is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def is_number(value):
    return is_int(value) or isinstance(value, float)


def describe(value):
    """A value from the file, short enough for a message."""
    text = repr(value)
    return text if len(text) <= 60 else text[:57] + "..."
