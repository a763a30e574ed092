"""Numbers, tables and text for people, as the commands print them.

Names and messages come from campaign files, stores and the output of
optimiser programs: anything at all. They reach a terminal, a report or a
picture only through `shown`, so that none can move the cursor, retitle a
window, recolour the text, hide what follows (a carriage return, a NUL) or
reorder it (a bidirectional override).
"""

import unicodedata

# Unicode's categories of characters that draw nothing and instead act on
# other text, or that no font draws: controls, format characters
# (bidirectional overrides and isolates, zero-width characters), line and
# paragraph separators, surrogates, private use and unassigned code points.
HIDDEN_CATEGORIES = {"Cc", "Cf", "Zl", "Zp", "Cs", "Co", "Cn"}
ESCAPES = {"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}


def _escaped(character):
    code = ord(character)
    if 0xDC80 <= code <= 0xDCFF:
        # A byte that was not UTF-8 (Python's surrogateescape): show the byte.
        return "\\x%02x" % (code - 0xDC00)
    if code <= 0xFF:
        return "\\x%02x" % code
    if code <= 0xFFFF:
        return "\\u%04x" % code
    return "\\U%08x" % code


def shown(text, keep_lines=False):
    """Text from outside as it may be shown: printable text stays (letters
    of any script included); a backslash, a tab, a line break and a carriage
    return become \\\\, \\t, \\n and \\r, and every other control or
    invisible character its code, \\xNN, \\uNNNN or \\UNNNNNNNN, so the text
    shown says exactly what is there. keep_lines keeps line breaks and tabs
    as they are, for text shown as a block (a message, a file)."""
    text = str(text)
    if text.isprintable() and "\\" not in text:
        return text  # the usual case, at once
    out = []
    for character in text:
        if keep_lines and character in "\n\t":
            out.append(character)
        elif character in ESCAPES:
            out.append(ESCAPES[character])
        elif character == " " or unicodedata.category(character) not in HIDDEN_CATEGORIES:
            out.append(character)
        else:
            out.append(_escaped(character))
    return "".join(out)


def shortened(text, limit):
    """Text of at most `limit` characters (the end and the start kept, "…"
    between), for a place of fixed size such as a plot's legend: names that
    differ only at the end stay apart."""
    if len(text) <= limit:
        return text
    tail = (limit - 1) // 3
    return text[:limit - 1 - tail] + "\u2026" + text[len(text) - tail:]


def readable_value(value):
    """A stored value for people: nine significant digits identify a
    single-precision number exactly ("nan" for NULL, a NaN's column)."""
    if value is None:
        return "nan"
    return "%.9g" % value


def count(number, noun, plural=None):
    """"1 run", "2 runs"; "1 worker process", "2 worker processes" with
    the plural given."""
    return "%d %s" % (number, noun if number == 1 else plural or noun + "s")


def grouped(number):
    """A whole number with thousands separated: 12,345."""
    return "{:,}".format(number)


def table(out, rows, left):
    """Writes rows as columns padded to their widest cell; the first `left`
    columns to the left, numbers to the right. Cells are shown as `shown`
    shows text."""
    rows = [[shown(cell) for cell in row] for row in rows]
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    for row in rows:
        cells = [cell.ljust(width) if i < left else cell.rjust(width)
                 for i, (cell, width) in enumerate(zip(row, widths))]
        out.write("  ".join(cells).rstrip() + "\n")
