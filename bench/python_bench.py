"""Cost of the Python module: one call, and a batch call per point.

    OBJEVAL_LIBRARY=BUILD/lib/libobjeval.so python3 bench/python_bench.py

Every figure is the median of five timeit repeats, in microseconds.
"""

import array
import os
import statistics
import sys
import timeit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import objeval  # noqa: E402

REPEATS = 5


def per_call_us(statement, number, **names):
    times = timeit.repeat(statement, globals=dict(names, objeval=objeval), number=number, repeat=REPEATS)
    return statistics.median(times) / number * 1e6


def main():
    print("| call | model | N | µs per call | µs per point |")
    print("|---|---|--:|--:|--:|")
    batch = 10000
    for model in ("plovane", "pallastre"):
        n = objeval.inputs(model)
        as_list = [0.5] * n
        as_array = array.array("f", as_list)
        many = array.array("f", [0.5] * (n * batch))
        many_lists = [as_list] * 1000
        rows = (
            ("evaluate(list)", per_call_us("objeval.evaluate(m, p)", 2000, m=model, p=as_list), 1),
            ("evaluate(array('f'))", per_call_us("objeval.evaluate(m, p)", 2000, m=model, p=as_array), 1),
            ("value_text(list)", per_call_us("objeval.value_text(m, p)", 2000, m=model, p=as_list), 1),
            ("evaluate_batch(array('f'), %d points)" % batch,
             per_call_us("objeval.evaluate_batch(m, p)", 20, m=model, p=many), batch),
            ("evaluate_batch(list of 1000 lists)",
             per_call_us("objeval.evaluate_batch(m, p)", 5, m=model, p=many_lists), 1000),
        )
        for name, us, points in rows:
            print("| %s | %s | %d | %.2f | %.3f |" % (name, model, n, us, us / points))


if __name__ == "__main__":
    main()
