#!/usr/bin/env python3
"""Writes the grid partition member headers from the model description.

Usage: gridpartition_tables.py MODEL_TEXT [OUT_DIR]

MODEL_TEXT is the markdown description of the models. For each grid member
the script reads its shape from the family's member table and its weight
tables (one per dimension) from the member's own section, checks the row
labels against the node numbering, and writes OUT_DIR/<name>.h (default
models/gridpartition beside this script) holding the member as data: shape,
weight tables and input count. The weights are copied as written, never
retyped, so a header can be regenerated and compared at any time.
"""

import os
import re
import sys

MEMBERS = ["korrin", "korval", "kornelt", "korbesh", "kordane", "korsett", "kormaro", "korlume", "korpiva"]

DIMENSION_RULE = {
    1: "((i1 + 1) mod d1, i2, i3)",
    2: "(i1, (i2 + 1) mod d2, i3)",
    3: "(i1, i2, (i3 + 1) mod d3)",
}


def sections(lines):
    """Splits the text at its top-level headings: [(heading, body lines)]."""
    out = []
    for line in lines:
        if line.startswith("# "):
            out.append((line[2:].strip(), []))
        elif out:
            out[-1][1].append(line)
    return out


def table_rows(lines, start):
    """The data rows of the markdown table that begins at or after `start`."""
    i = start
    while not lines[i].startswith("|"):
        i += 1
    rows = []
    while i < len(lines) and lines[i].startswith("|"):
        rows.append([c.strip() for c in lines[i].strip().strip("|").split("|")])
        i += 1
    # The first row names the columns, the second only separates.
    return rows[2:]


def member_table(parts):
    """name -> dict(n, shape, edges, terms, weight_sum) from the family table."""
    family = next(body for heading, body in parts if "Grid partition family" in heading)
    start = next(i for i, l in enumerate(family) if l.startswith("| Part | Deliverable"))
    members = {}
    for cells in table_rows(family, start):
        name = cells[1].strip("`")
        shape = [int(d) for d in re.split(r"\s*×\s*", cells[3])]
        members[name] = dict(n=int(cells[2]), shape=shape, nodes=int(cells[4]), edges=int(cells[5]),
                             terms=int(cells[6]), weight_sum=int(cells[8]))
    return members


def member_lines(parts, name):
    """The lines of the member's own weight tables."""
    body = next(body for heading, body in parts if re.search(r"\bModels? .*\b%s\b" % name, heading))
    marks = [i for i, l in enumerate(body) if l.startswith("Weights of `")]
    if not marks:
        return body
    own = next(i for i in marks if l_has(body[i], name))
    end = next((i for i in marks if i > own), len(body))
    return body[own:end]


def l_has(line, name):
    return line.startswith("Weights of `%s`" % name)


def weight_tables(lines, shape):
    """Reads 'Dimension k:' tables; checks that rows cover the nodes they name."""
    dims = len(shape)
    d = shape + [1] * (3 - dims)
    tables = []
    for k in range(1, dims + 1):
        start = next(i for i, l in enumerate(lines) if l.startswith("Dimension %d:" % k))
        rows = table_rows(lines, start + 1)
        # Row labels name the higher coordinates and the nodes they cover.
        expected = []
        for i3 in range(d[2]):
            for i2 in range(d[1]):
                if k == 2 and d[1] == 2 and i2 == 1:
                    continue
                if k == 3 and d[2] == 2 and i3 == 1:
                    continue
                first = 1 + d[0] * i2 + d[0] * d[1] * i3
                expected.append((i3, i2, first, first + d[0] - 1))
        if len(rows) != len(expected):
            raise SystemExit("dimension %d: %d rows, expected %d" % (k, len(rows), len(expected)))
        table = []
        for cells, (i3, i2, first, last) in zip(rows, expected):
            label = cells[0]
            m = re.match(r"(?:(\d+), )?(\d+) \(nodes (\d+) to (\d+)\)$", label)
            if not m:
                raise SystemExit("unexpected row label %r" % label)
            got = (int(m.group(1) or 0), int(m.group(2)), int(m.group(3)), int(m.group(4)))
            if got != (i3, i2, first, last):
                raise SystemExit("row %r does not match coordinates %r" % (label, (i3, i2, first, last)))
            values = cells[1:]
            if len(values) != d[0] or not all(re.fullmatch(r"[+-]?\d+", v) for v in values):
                raise SystemExit("row %r: bad entries" % label)
            table.append((label, [int(v) for v in values]))
        tables.append(table)
    return tables


def header(name, info, tables, signed_unit):
    shape = info["shape"]
    dims = len(shape)
    size = shape + [1] * (3 - dims)
    shape_text = " × ".join(str(s) for s in shape)
    kind = "+1/-1 edge weights" if signed_unit else "integer edge weights"
    out = []
    article = "an" if shape_text[0] == "8" else "a"
    out.append("// %s: the grid partition form on %s %s torus with %s." % (name, article, shape_text, kind))
    out.append("// Generated by scripts/gridpartition_tables.py from the model description; do not edit.")
    out.append("#pragma once")
    out.append("")
    out.append("#include <cstddef>")
    out.append("")
    out.append('#include "models/gridpartition/grid_form.h"')
    out.append("")
    out.append("namespace models::%s {" % name)
    out.append("")
    coords = "(i1, i2)" if dims == 2 else "(i1, i2, i3)"
    for k, table in enumerate(tables, start=1):
        rule = DIMENSION_RULE[k]
        if dims == 2:
            rule = rule.replace(", i3)", ")")
        if size[k - 1] == 2:
            out.append("// Dimension %d: weight of the single edge between the two nodes of each pair," % k)
            out.append("// listed at the node whose i%d is 0." % k)
        else:
            out.append("// Dimension %d: weight of the edge from node %s to %s." % (k, coords, rule))
        out.append("inline constexpr float along_%d[] = {" % k)
        for label, values in table:
            out.append("    // %s" % (("i2 = " if dims == 2 else "i3, i2 = ") + label))
            out.append("    " + ", ".join(("%+d" % v) if signed_unit else str(v) for v in values) + ",")
        out.append("};")
        out.append("")
    spans = ", ".join("along_%d" % k for k in range(1, dims + 1))
    if dims == 2:
        spans += ", {}"
    out.append("inline constexpr gridpartition::grid_member member{")
    out.append("    {%d, %d, %d}," % tuple(size))
    out.append("    {%s}," % spans)
    out.append("    gridpartition::weight_kind::%s," % ("signed_unit" if signed_unit else "weighted"))
    out.append("};")
    out.append("")
    out.append("inline constexpr std::size_t N = %d;" % info["n"])
    out.append("float objective(const float* x);")
    out.append("")
    out.append("}  // namespace models::%s" % name)
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    text = open(sys.argv[1], encoding="utf-8").read().splitlines()
    out_dir = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "models", "gridpartition")
    parts = sections(text)
    members = member_table(parts)
    for name in MEMBERS:
        info = members[name]
        tables = weight_tables(member_lines(parts, name), info["shape"])
        weights = [v for table in tables for _, row in table for v in row]
        signed_unit = set(weights) <= {1, -1}
        if len(weights) != info["edges"] or sum(weights) != info["weight_sum"]:
            raise SystemExit("%s: tables disagree with the member table" % name)
        with open(os.path.join(out_dir, name + ".h"), "w", encoding="utf-8") as f:
            f.write(header(name, info, tables, signed_unit))
        print("%-8s N=%-3d shape=%-9s edges=%-3d weight sum=%d" % (
            name, info["n"], "x".join(map(str, info["shape"])), info["edges"], info["weight_sum"]))


if __name__ == "__main__":
    main()
