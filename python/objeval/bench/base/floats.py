"""Single-precision numbers as text, and as bits."""

import numpy as np


def float_text(x):
    """The shortest text that reads back as this single-precision number:
    the fewest significant digits that identify it, written plainly or
    with an exponent, whichever is shorter (plainly on a tie), as C++'s
    std::to_chars writes a float: 0.1, 137.5, 1e+05, 1.5e-07, 240823472."""
    x = np.float32(x)
    plain = np.format_float_positional(x, unique=True, trim="-")
    if "." not in plain and abs(x) >= 1:
        # A whole number: its exact digits are as short as the shortest
        # digits padded with zeros, and to_chars takes the nearer of equals.
        plain = "%d" % x
    scientific = np.format_float_scientific(x, unique=True, trim="-", exp_digits=2)
    return scientific if len(scientific) < len(plain) else plain


def point_text(point):
    """A point's numbers, each as float_text, blank-separated."""
    return " ".join(float_text(x) for x in point)


def hex_text(x):
    """The number (a float32 widened to double) as C's "%a" writes a double:
    a hexadecimal float, which reads back exactly: -0x1.4aa236p-4, 0x0p+0."""
    text = float(x).hex()  # e.g. -0x1.4aa2360000000p-4, 0x0.0p+0
    mantissa, exponent = text.split("p")
    whole, fraction = mantissa.split(".")
    fraction = fraction.rstrip("0")
    return "%s%sp%s" % (whole, "." + fraction if fraction else "", exponent)


def bits(values):
    """The bit patterns of float32 values (an array, or little-endian bytes)."""
    if isinstance(values, (bytes, bytearray, memoryview)):
        return np.frombuffer(values, dtype="<u4")
    return np.asarray(values, dtype="<f4").view("<u4")
