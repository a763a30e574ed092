"""Throughput of the batch evaluator on one core.

    python3 bench/batch_bench.py BUILD/bin/objeval

For a large model (pallastre, 470 inputs) and a small one (plovane, 12),
writes a file of points as an optimiser would ("%.9g" numbers in [-10, 10),
one point a line), runs `objeval MODEL FILE` on it five times with the values
going to /dev/null, and reports the median: MB/s of point text read and
points/s. The file is read from the page cache after the first run.
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

CASES = (("pallastre", 470, 20000), ("plovane", 12, 500000))
RUNS = 5


def write_points(path, n, count, seed):
    rng = random.Random(seed)
    with open(path, "w") as out:
        for _ in range(count):
            out.write(" ".join("%.9g" % rng.uniform(-10.0, 10.0) for _ in range(n)))
            out.write("\n")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: batch_bench.py PATH/TO/objeval")
    objeval = sys.argv[1]
    print("| model | N | points | MB of text | median s | MB/s | points/s |")
    print("|---|--:|--:|--:|--:|--:|--:|")
    with tempfile.TemporaryDirectory() as folder:
        for model, n, count in CASES:
            path = os.path.join(folder, model + ".txt")
            write_points(path, n, count, seed=n)
            size = os.path.getsize(path)
            times = []
            with open(os.devnull, "w") as null:
                for _ in range(RUNS):
                    start = time.perf_counter()
                    subprocess.run([objeval, model, path], stdout=null, check=True)
                    times.append(time.perf_counter() - start)
            t = statistics.median(times)
            print("| %s | %d | %d | %.1f | %.3f | %.0f | %.0f |"
                  % (model, n, count, size / 1e6, t, size / 1e6 / t, count / t))


if __name__ == "__main__":
    main()
