"""The Python module: model list, one point, batches, buffers and errors."""

import array
import ctypes
import decimal
import fractions
import os
import subprocess
import sys
import tempfile
import textwrap
import math
import struct
import unittest

import objeval

try:
    import numpy
except ImportError:
    numpy = None


class ModelList(unittest.TestCase):
    def test_lists_every_model_with_its_input_count(self):
        models = objeval.models()
        self.assertEqual(models["plovane"], 12)
        self.assertEqual(list(models), sorted(models))
        for name, n in models.items():
            self.assertEqual(objeval.inputs(name), n)
            self.assertGreaterEqual(n, 1)

    def test_unknown_names_raise(self):
        for name in ("nosuchmodel", "", "PLOVANE", None, 12):
            with self.assertRaises(objeval.ObjevalError):
                objeval.evaluate(name, [0.0] * 12)
        with self.assertRaises(objeval.ObjevalError):
            objeval.inputs("nosuchmodel")


class OnePoint(unittest.TestCase):
    def test_values_and_their_text(self):
        self.assertEqual(objeval.value_text("plovane", [1] * 12), "1.040133")
        zero = objeval.evaluate("plovane", [0] * 12)
        self.assertEqual(zero, 0.0)
        self.assertEqual(math.copysign(1.0, zero), -1.0, "all zeros give -0")
        self.assertEqual(objeval.value_text("plovane", [0] * 12), "-0.000000")
        self.assertEqual(objeval.value_text("plovane", [1e6] * 12), "122463117312.000000")

    def test_value_is_the_single_precision_number(self):
        value = objeval.evaluate("plovane", [1] * 12)
        self.assertEqual(value, struct.unpack("f", struct.pack("f", value))[0])

    def test_accepts_sequences_and_float_buffers(self):
        expected = objeval.evaluate("plovane", [1.0] * 12)
        for point in ([1] * 12, tuple([1.0] * 12), array.array("f", [1.0] * 12),
                      array.array("d", [1.0] * 12), memoryview(array.array("f", [1.0] * 12)),
                      memoryview(array.array("f", [1.0] * 12).tobytes()).cast("f"),
                      (x for x in [1.0] * 12)):
            self.assertEqual(objeval.evaluate("plovane", point), expected)

    def test_a_double_is_rounded_to_single_precision_first(self):
        # 0.1 as a double is not a float: the point holds the nearest float.
        self.assertEqual(objeval.evaluate("plovane", [0.1] * 12),
                         objeval.evaluate("plovane", array.array("f", [0.1] * 12)))


class Misuse(unittest.TestCase):
    """Wrong shapes and types are errors, never a value of something else."""

    def test_points_that_are_not_n_numbers(self):
        cases = [
            (ValueError, [1] * 11), (ValueError, [1] * 13), (ValueError, []),
            (ValueError, array.array("f", [1.0] * 11)),
            (TypeError, [[1.0] * 6] * 2),            # a batch is not a point
            (TypeError, "111111111111"),             # text split into digits
            (TypeError, b"\0" * 48),                 # bytes read as raw floats
            (TypeError, bytearray(48)),
            (TypeError, memoryview(b"\0" * 48)),
            (TypeError, ["x"] * 12),
            # Containers whose iteration is not the point's order: a mapping
            # gives its keys, a set an order of its own.
            (TypeError, {float(i): 1.0 for i in range(12)}),
            (TypeError, set(range(12))),
            (TypeError, frozenset(range(12))),
            (TypeError, {i: 1.0 for i in range(12)}.keys()),
            (TypeError, {i: 1.0 for i in range(12)}.values()),
            (TypeError, 12),                          # not a sequence at all
            (TypeError, None),
            (TypeError, [1.0] * 11 + [None]),
            (TypeError, [1.0] * 11 + [1j]),
            (TypeError, [1.0] * 11 + [[1.0]]),
        ]
        for error, point in cases:
            with self.subTest(point=point):
                with self.assertRaises(error):
                    objeval.evaluate("plovane", point)
                with self.assertRaises(error):
                    objeval.value_text("plovane", point)

    def test_batches_that_are_not_count_by_n(self):
        cases = [
            (ValueError, [[0.5] * 11, [0.5] * 13]),  # ragged rows
            (ValueError, [[0.5] * 12, [0.5] * 11]),
            (ValueError, array.array("f", [1.0] * 13)),
            (TypeError, ["0.5" * 12]),
            (TypeError, [[0.5] * 12, "x" * 12]),
            (TypeError, b"\0" * 96),
            (TypeError, [[0.5] * 12, set(range(12))]),
            (TypeError, [[0.5] * 12, {i: 0.5 for i in range(12)}]),
            (TypeError, {i: [0.5] * 12 for i in range(2)}),
            (TypeError, [[0.5] * 12, 7]),
        ]
        for error, points in cases:
            with self.subTest(points=points):
                with self.assertRaises(error):
                    objeval.evaluate_batch("plovane", points)

    def test_ragged_rows_are_named(self):
        with self.assertRaisesRegex(ValueError, "point 1 of the batch has 13 numbers"):
            objeval.evaluate_batch("plovane", [[0.5] * 12, [0.5] * 13])


# 2**53 + 2**29 + 1 lies just above the halfway point between the floats
# 2**53 and 2**53 + 2**30; a double cannot hold it and rounds it down to
# 2**53 + 2**29, exactly that halfway point, from which the float rounds to
# even, 2**53. Likewise 2**63 + 2**39 + 1 through a double ends at 2**63.
ABOVE_HALFWAY = 2 ** 53 + 2 ** 29 + 1
ABOVE_HALFWAY_64 = 2 ** 63 + 2 ** 39 + 1
FLOAT_MAX = (2 - 2.0 ** -23) * 2.0 ** 127


def _long_double(integer):
    """The integer as a NumPy long double, exactly (None where that type
    holds no more than a double)."""
    if numpy is None or numpy.finfo(numpy.longdouble).nmant <= 52:
        return None
    return numpy.longdouble(integer - (integer & 0xFFFFFFFF)) + numpy.longdouble(integer & 0xFFFFFFFF)


class OneRounding(unittest.TestCase):
    """Every number is rounded once, from its exact value, to the nearest
    float, ties to even: the float a point file holding that value in
    decimal gives."""

    def cases(self):
        # (label, number, its decimal text, the float it must become)
        rows = [
            ("int above a halfway point", ABOVE_HALFWAY, str(ABOVE_HALFWAY), 2.0 ** 53 + 2.0 ** 30),
            ("negative int", -ABOVE_HALFWAY, str(-ABOVE_HALFWAY), -(2.0 ** 53 + 2.0 ** 30)),
            ("int at a halfway point", 2 ** 24 + 1, str(2 ** 24 + 1), 2.0 ** 24),
            ("int just below the overflow threshold", 2 ** 128 - 2 ** 103 - 1, str(2 ** 128 - 2 ** 103 - 1),
             FLOAT_MAX),
            ("int at the overflow threshold", 2 ** 128 - 2 ** 103, str(2 ** 128 - 2 ** 103), math.inf),
            ("int beyond any double", 10 ** 400, "1e400", math.inf),
            ("Fraction above a halfway point", fractions.Fraction(ABOVE_HALFWAY, 2 ** 60),
             str(decimal.Decimal(ABOVE_HALFWAY) / decimal.Decimal(2 ** 60)), 2.0 ** -7 + 2.0 ** -30),
            ("Fraction among the subnormals", fractions.Fraction(3, 2 ** 151), None, 2.0 ** -149),
            ("Fraction at half the least subnormal", fractions.Fraction(1, 2 ** 150), None, 0.0),
            ("Decimal with 33 digits", decimal.Decimal("1.00000005960464477539062500000001"),
             "1.00000005960464477539062500000001", 1 + 2.0 ** -23),
            ("Decimal int", decimal.Decimal(ABOVE_HALFWAY), str(ABOVE_HALFWAY), 2.0 ** 53 + 2.0 ** 30),
            ("Decimal minus zero", decimal.Decimal("-0"), "-0", -0.0),
            ("Decimal infinity", decimal.Decimal("-Infinity"), "-inf", -math.inf),
        ]
        if numpy is not None:
            rows.append(("NumPy uint64", numpy.uint64(ABOVE_HALFWAY_64), str(ABOVE_HALFWAY_64),
                         2.0 ** 63 + 2.0 ** 40))
        if _long_double(ABOVE_HALFWAY) is not None:
            rows.append(("NumPy long double", _long_double(ABOVE_HALFWAY), str(ABOVE_HALFWAY),
                         2.0 ** 53 + 2.0 ** 30))
        return rows

    def test_each_number_becomes_its_nearest_float(self):
        # The number in every input of plovane, whose value tells the
        # floats apart; the float expected is given exactly, as a double.
        for label, number, _, expected in self.cases():
            with self.subTest(label):
                want = objeval.evaluate("plovane", [expected] * 12)
                got = objeval.evaluate("plovane", [number] * 12)
                self.assertTrue(got == want or (math.isnan(got) and math.isnan(want)), (got, want))
                self.assertEqual(objeval.evaluate("plovane", [1.0] * 11 + [number]),
                                 objeval.evaluate("plovane", [1.0] * 11 + [expected]))

    def test_a_double_on_the_way_would_have_given_another_value(self):
        # The table is no idle check: rounding through a double lands
        # elsewhere for the numbers that lie just above a halfway point.
        for number, expected in ((ABOVE_HALFWAY, 2.0 ** 53 + 2.0 ** 30),
                                 (ABOVE_HALFWAY_64, 2.0 ** 63 + 2.0 ** 40)):
            self.assertNotEqual(objeval.evaluate("plovane", [float(number)] * 12),
                                objeval.evaluate("plovane", [expected] * 12))

    @unittest.skipIf(numpy is None, "NumPy is not installed")
    def test_arrays_of_every_dtype_round_once(self):
        arrays = {
            "int64": (numpy.full(12, ABOVE_HALFWAY, dtype=numpy.int64), 2.0 ** 53 + 2.0 ** 30),
            "uint64": (numpy.full(12, ABOVE_HALFWAY_64, dtype=numpy.uint64), 2.0 ** 63 + 2.0 ** 40),
            "objects": (numpy.array([ABOVE_HALFWAY] * 12, dtype=object), 2.0 ** 53 + 2.0 ** 30),
            "objects of mixed kinds": (numpy.array([ABOVE_HALFWAY, fractions.Fraction(ABOVE_HALFWAY)] * 6,
                                                   dtype=object), 2.0 ** 53 + 2.0 ** 30),
        }
        if _long_double(ABOVE_HALFWAY) is not None:
            arrays["long double"] = (numpy.full(12, _long_double(ABOVE_HALFWAY)), 2.0 ** 53 + 2.0 ** 30)
        for label, (point, expected) in arrays.items():
            with self.subTest(label):
                want = objeval.evaluate("plovane", [expected] * 12)
                self.assertEqual(objeval.evaluate("plovane", point), want)
                self.assertEqual(list(objeval.evaluate_batch("plovane", numpy.stack([point, point]))),
                                 [want, want])

    @unittest.skipIf(numpy is None, "NumPy is not installed")
    def test_object_arrays_hold_numbers_only(self):
        nested = numpy.empty(12, dtype=object)
        for i in range(12):
            nested[i] = [1.0]
        for label, point in {"text": numpy.array(["1"] * 12, dtype=object),
                             "one text among numbers": numpy.array([1.0] * 11 + ["1"], dtype=object),
                             "None": numpy.array([None] * 12, dtype=object),
                             "lists": nested}.items():
            with self.subTest(label):
                with self.assertRaises(TypeError):
                    objeval.evaluate("plovane", point)
                with self.assertRaises(TypeError):
                    objeval.evaluate_batch("plovane", point.reshape(1, 12))

    def test_lists_and_batches_round_alike(self):
        for label, number, _, expected in self.cases():
            with self.subTest(label):
                want = objeval.evaluate("plovane", [expected] * 12)
                got = list(objeval.evaluate_batch("plovane", [[number] * 12, [1.0] * 12]))
                self.assertTrue(got[0] == want or (math.isnan(got[0]) and math.isnan(want)), (got, want))

    @unittest.skipUnless(os.environ.get("OBJEVAL_BIN"), "OBJEVAL_BIN names no folder of built programs")
    def test_as_the_program_reads_the_decimal_text(self):
        program = os.path.join(os.environ["OBJEVAL_BIN"], "plovane")
        for label, number, text, _ in self.cases():
            if text is None:
                continue
            with self.subTest(label), tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, "input.txt"), "w") as point_file:
                    point_file.write(" ".join(["1"] * 11 + [text]))
                subprocess.run([program], cwd=folder, check=True, stdin=subprocess.DEVNULL)
                with open(os.path.join(folder, "output.txt")) as value_file:
                    self.assertEqual(objeval.value_text("plovane", [1] * 11 + [number]), value_file.read())


class Batches(unittest.TestCase):
    def test_batch_equals_one_by_one(self):
        points = [[float(i + j) / 7 for j in range(12)] for i in range(5)]
        single = [objeval.evaluate("plovane", p) for p in points]
        self.assertEqual(list(objeval.evaluate_batch("plovane", points)), single)
        flat = array.array("f", [v for p in points for v in p])
        self.assertEqual(list(objeval.evaluate_batch("plovane", flat)), single)

    def test_empty_batch(self):
        self.assertEqual(len(objeval.evaluate_batch("plovane", [])), 0)

    def test_writable_float_buffer_is_read_in_place(self):
        buffer = array.array("f", [1.0] * 24)
        layout = objeval._layout(memoryview(buffer)[12:], "plovane", 12, batch=True)
        self.assertEqual(layout.count, 1)
        self.assertEqual(layout.address, buffer.buffer_info()[0] + 12 * 4, "no copy is made")

    def test_results_without_numpy_input_are_float_arrays(self):
        values = objeval.evaluate_batch("plovane", [[1.0] * 12])
        self.assertIsInstance(values, array.array)
        self.assertEqual(values.typecode, "f")


@unittest.skipIf(numpy is None, "NumPy is not installed")
class NumpyArrays(unittest.TestCase):
    """Any real array of the right shape gives the values of its float32 copy."""

    def setUp(self):
        rng = numpy.random.default_rng(5)
        self.base = rng.uniform(-2, 2, size=(7, 24)).astype(numpy.float32)
        self.points = self.base[:, :12]
        self.expected = numpy.array([objeval.evaluate("plovane", list(map(float, p))) for p in self.points],
                                    dtype=numpy.float32)

    def test_every_layout_and_dtype(self):
        points = self.points
        layouts = {
            "C order": numpy.ascontiguousarray(points),
            "Fortran order": numpy.asfortranarray(points),
            "a column slice": self.base[:, :12],
            "every other row": numpy.repeat(points, 2, axis=0)[::2],
            "reversed inputs": points[:, ::-1],
            "reversed rows": points[::-1],
            "float64": points.astype(numpy.float64),
            "float64, Fortran": numpy.asfortranarray(points.astype(numpy.float64)),
            "big-endian float32": points.astype(">f4"),
            "big-endian float64": points.astype(">f8"),
            "float16": points.astype(numpy.float16),
            "integers": numpy.rint(points).astype(numpy.int64),
            "read-only": numpy.frombuffer(points.tobytes(), dtype=numpy.float32).reshape(points.shape),
        }
        for label, array_ in layouts.items():
            with self.subTest(label):
                expected = numpy.array([objeval.evaluate("plovane", [float(v) for v in numpy.float32(p)])
                                        for p in array_.astype(numpy.float64)], dtype=numpy.float32)
                if label == "reversed rows":
                    self.assertTrue(numpy.array_equal(expected, self.expected[::-1]))
                got = objeval.evaluate_batch("plovane", array_)
                self.assertIsInstance(got, numpy.ndarray)
                self.assertEqual(got.dtype, numpy.float32)
                self.assertEqual(got.tobytes(), expected.tobytes())
                for k in (0, len(array_) - 1):
                    self.assertEqual(objeval.evaluate("plovane", array_[k]), float(expected[k]))

    def test_wrong_shapes(self):
        x = numpy.ones((3, 12))
        for label, points in {"transposed": x.T, "6 by 6": x.reshape(6, 6), "3-D": x.reshape(3, 3, 4),
                              "a scalar": numpy.float64(1.0)}.items():
            with self.subTest(label):
                with self.assertRaises((ValueError, TypeError)):
                    objeval.evaluate_batch("plovane", points)
        for point in (x, x[0, :11], numpy.ones(13), numpy.array(["1"] * 12), numpy.ones(12, complex)):
            with self.assertRaises((ValueError, TypeError)):
                objeval.evaluate("plovane", point)

    def test_flat_runs_of_whole_points(self):
        flat = numpy.ascontiguousarray(self.points).ravel()
        self.assertEqual(objeval.evaluate_batch("plovane", flat).tobytes(), self.expected.tobytes())
        self.assertEqual(len(objeval.evaluate_batch("plovane", numpy.empty((0, 12)))), 0)


class WithoutNumpy(unittest.TestCase):
    def test_the_standard_library_path(self):
        # The module must work where NumPy is missing: hide it in a fresh interpreter.
        script = textwrap.dedent("""
            import array, sys
            sys.modules["numpy"] = None
            import objeval
            assert objeval._np is None
            rows = [[i / 7 + j / 3 for j in range(12)] for i in range(4)]
            one = [objeval.evaluate("plovane", r) for r in rows]
            flat_d = array.array("d", [v for r in rows for v in r])
            flat_f = array.array("f", flat_d)
            for points in (rows, flat_d, flat_f, memoryview(flat_f).cast("B").cast("f", (4, 12))):
                values = objeval.evaluate_batch("plovane", points)
                assert isinstance(values, array.array), type(values)
                assert list(values) == [array.array("f", [v])[0] for v in one], points
            for bad in (b"x" * 48, [[0.5] * 11, [0.5] * 13]):
                try:
                    objeval.evaluate_batch("plovane", bad)
                except (TypeError, ValueError):
                    pass
                else:
                    raise AssertionError(bad)
            print("ok")
        """)
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                                env=os.environ.copy())
        self.assertEqual(result.stdout.strip(), "ok", result.stderr)


class CInterface(unittest.TestCase):
    def test_the_recording_struct_is_laid_out_as_the_librarys(self):
        from objeval import _library
        fields = _library.Recording._fields_
        size, offsets = ctypes.c_size_t(), (ctypes.c_size_t * len(fields))()
        count = objeval.c_library().objeval_recording_layout(ctypes.byref(size), offsets, len(fields))
        self.assertEqual(count, len(fields))
        self.assertEqual(size.value, ctypes.sizeof(_library.Recording))
        self.assertEqual(list(offsets), [getattr(_library.Recording, name).offset for name, _ in fields])


class ValueText(unittest.TestCase):
    def test_format_cases(self):
        cases = [(1.5, "1.500000"), (1e10, "10000000000.000000"), (2.0 ** -30, "0.000000"),
                 (-(2.0 ** -30), "-0.000000"), (-0.0, "-0.000000"), (math.inf, "inf"),
                 (-math.inf, "-inf"), (math.nan, "nan")]
        for value, text in cases:
            self.assertEqual(objeval.format_value(value), text)


if __name__ == "__main__":
    unittest.main()
