"""The Python module: model list, one point, batches, buffers and errors."""

import array
import math
import struct
import unittest

import objeval


class ModelList(unittest.TestCase):
    def test_lists_every_model_with_its_input_count(self):
        models = objeval.models()
        self.assertEqual(models["plovane"], 12)
        self.assertEqual(list(models), sorted(models))
        for name, n in models.items():
            self.assertEqual(objeval.inputs(name), n)
            self.assertGreaterEqual(n, 10)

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

    def test_wrong_lengths_raise(self):
        for point in ([1] * 11, [1] * 13, [], array.array("f", [1.0] * 11)):
            with self.assertRaisesRegex(ValueError, "needs 12 numbers"):
                objeval.evaluate("plovane", point)

    def test_text_that_is_not_a_number_raises(self):
        with self.assertRaises(ValueError):
            objeval.evaluate("plovane", ["x"] * 12)


class Batches(unittest.TestCase):
    def test_batch_equals_one_by_one(self):
        points = [[float(i + j) / 7 for j in range(12)] for i in range(5)]
        single = [objeval.evaluate("plovane", p) for p in points]
        self.assertEqual(list(objeval.evaluate_batch("plovane", points)), single)
        flat = array.array("f", [v for p in points for v in p])
        self.assertEqual(list(objeval.evaluate_batch("plovane", flat)), single)

    def test_empty_batch(self):
        self.assertEqual(len(objeval.evaluate_batch("plovane", [])), 0)

    def test_a_flat_buffer_must_hold_whole_points(self):
        with self.assertRaisesRegex(ValueError, "multiple of 12"):
            objeval.evaluate_batch("plovane", array.array("f", [1.0] * 13))

    def test_writable_float_buffer_is_read_in_place(self):
        buffer = array.array("f", [1.0] * 24)
        address, count, _ = objeval._float_buffer(memoryview(buffer)[12:])
        self.assertEqual(count, 12)
        self.assertEqual(address, buffer.buffer_info()[0] + 12 * 4, "no copy is made")


class ValueText(unittest.TestCase):
    def test_format_cases(self):
        cases = [(1.5, "1.500000"), (1e10, "10000000000.000000"), (2.0 ** -30, "0.000000"),
                 (-(2.0 ** -30), "-0.000000"), (-0.0, "-0.000000"), (math.inf, "inf"),
                 (-math.inf, "-inf"), (math.nan, "nan")]
        for value, text in cases:
            self.assertEqual(objeval.format_value(value), text)


if __name__ == "__main__":
    unittest.main()
