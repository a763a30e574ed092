"""The Python module: model list, one point, batches, buffers and errors."""

import array
import os
import subprocess
import sys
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
        ]
        for error, points in cases:
            with self.subTest(points=points):
                with self.assertRaises(error):
                    objeval.evaluate_batch("plovane", points)

    def test_ragged_rows_are_named(self):
        with self.assertRaisesRegex(ValueError, "point 1 of the batch has 13 numbers"):
            objeval.evaluate_batch("plovane", [[0.5] * 12, [0.5] * 13])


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


class ValueText(unittest.TestCase):
    def test_format_cases(self):
        cases = [(1.5, "1.500000"), (1e10, "10000000000.000000"), (2.0 ** -30, "0.000000"),
                 (-(2.0 ** -30), "-0.000000"), (-0.0, "-0.000000"), (math.inf, "inf"),
                 (-math.inf, "-inf"), (math.nan, "nan")]
        for value, text in cases:
            self.assertEqual(objeval.format_value(value), text)


if __name__ == "__main__":
    unittest.main()
