#!/usr/bin/env python3
"""Prints the zelmira coefficient runs as C++ initialisers.

Usage: correlation_table.py MODEL_TEXT

MODEL_TEXT is the Markdown model description. The script finds the table whose
header is "| Monomial | Coefficient by lowest index i |" and turns each of its
runs ("i = 2 to 16: 128") into one line

    {degree, {offsets...}, first, last, coefficient},

in the order the table gives them, so that no coefficient is ever retyped.
"""
import re
import sys

HEADER = "| Monomial | Coefficient by lowest index i |"


def main():
    text = open(sys.argv[1], encoding="utf-8").read()
    table = text[text.index(HEADER):]
    table = table[:table.index("\n\n")]
    for line in table.splitlines()[2:]:  # skip the header and its rule
        monomial, coefficients = [c.strip() for c in line.strip().strip("|").split("|")]
        offsets = [int(o) if o else 0 for o in re.findall(r"x\(i(?:\+(\d+))?\)", monomial)]
        slots = ", ".join(str(o) for o in offsets + [0] * (4 - len(offsets)))
        for part in coefficients.split(";"):
            m = re.fullmatch(r"\s*i = (\d+)(?: to (\d+))?: (-?\d+)\s*", part)
            if not m:
                sys.exit(f"cannot read the run {part!r} of {monomial!r}")
            first, last, coefficient = m[1], m[2] or m[1], m[3]
            print(f"    {{{len(offsets)}, {{{slots}}}, {first}, {last}, {coefficient}.0f}},")


if __name__ == "__main__":
    main()
