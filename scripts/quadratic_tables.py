#!/usr/bin/env python3
"""Extracts the constant tables of quenral, sorvinth and wendlock from the
model description (the markdown text that states them) and prints them as C++
initialiser lists, so the sources hold the very decimals written there and no
entry is retyped by hand.

    scripts/quadratic_tables.py MODEL_DESCRIPTION.md            # C++ tables
    scripts/quadratic_tables.py MODEL_DESCRIPTION.md --python   # repr, for checks

Each table is found in the section that introduces its model and is checked
for its entry count and the input ranges its rows name before it is printed.
"""
import re
import sys


def section_of(text, model):
    """The section (from one '# ' heading to the next) that introduces model."""
    sections = re.split(r'(?m)^(?=# )', text)
    found = [s for s in sections if f'The deliverable `{model}`' in s]
    if len(found) != 1:
        sys.exit(f'{model}: expected one section, found {len(found)}')
    return found[0]


def check_range(model, first, last, expect_first, expect_last):
    if (int(first), int(last)) != (expect_first, expect_last):
        sys.exit(f'{model}: row names x{first} … x{last}, expected x{expect_first} … x{expect_last}')


def quenral_weights(text):
    weights = []
    rows = re.findall(r'(?m)^\| (\d) \| (\d) \| x(\d+) … x(\d+) \|(.*)\|\s*$', section_of(text, 'quenral'))
    for a, g, first, last, cells in rows:
        start = 18 * int(a) + 6 * (int(g) - 1) + 1
        check_range('quenral', first, last, start, start + 5)
        if start != len(weights) + 1:
            sys.exit('quenral: rows out of input order')
        values = [c.strip() for c in cells.split('|')]
        if len(values) != 6:
            sys.exit('quenral: a row needs six weights')
        weights += values
    if len(weights) != 54:
        sys.exit(f'quenral: {len(weights)} weights, expected 54')
    return weights


def sorvinth_coefficients(text):
    coefficients = []
    rows = re.findall(r'(?m)^\s*- Block (\d+) \(x(\d+) … x(\d+)\): (.*?)\.\s*$', section_of(text, 'sorvinth'))
    for block, first, last, cells in rows:
        start = 25 * (int(block) - 1) + 1
        check_range('sorvinth', first, last, start, start + 24)
        if start != len(coefficients) + 1:
            sys.exit('sorvinth: blocks out of input order')
        values = [c.strip() for c in cells.split(',')]
        if len(values) != 25:
            sys.exit(f'sorvinth: block {block} holds {len(values)} coefficients, expected 25')
        coefficients += values
    if len(coefficients) != 250:
        sys.exit(f'sorvinth: {len(coefficients)} coefficients, expected 250')
    return coefficients


def wendlock_targets(text):
    targets = []
    rows = re.findall(r'(?m)^\| x(\d+) … x(\d+) \|(.*)\|\s*$', section_of(text, 'wendlock'))
    for first, last, cells in rows:
        check_range('wendlock', first, last, len(targets) + 1, len(targets) + 10)
        values = [c.strip() for c in cells.split('|')]
        if len(values) != 10:
            sys.exit('wendlock: a row needs ten constants')
        targets += values
    if len(targets) != 60:
        sys.exit(f'wendlock: {len(targets)} constants, expected 60')
    return targets


def check_decimals(name, values):
    for v in values:
        if not re.fullmatch(r'-?\d+(\.\d+)?', v):
            sys.exit(f'{name}: {v!r} is not a plain decimal')


def tables(text):
    result = {
        'quenral_weights': quenral_weights(text),
        'sorvinth_coefficients': sorvinth_coefficients(text),
        'wendlock_targets': wendlock_targets(text),
    }
    for name, values in result.items():
        check_decimals(name, values)
    return result


def cxx_list(values, per_line):
    lines = []
    for i in range(0, len(values), per_line):
        lines.append('    ' + ' '.join(v + ',' for v in values[i:i + per_line]))
    return '\n'.join(lines)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    with open(sys.argv[1], encoding='utf-8') as f:
        found = tables(f.read())
    if sys.argv[2:] == ['--python']:
        print(repr(found))
        return
    per_line = {'quenral_weights': 6, 'sorvinth_coefficients': 5, 'wendlock_targets': 10}
    for name, values in found.items():
        print(f'// {name}: {len(values)} entries')
        print(cxx_list(values, per_line[name]))
        print()


if __name__ == '__main__':
    main()
