#!/usr/bin/python3
"""Direct sums, the allocator and duplicate removal."""

import Korvane as K
import numpy as np

from harness import best_time, report, run_program


def unique_time(points, distance=0.0):
    return best_time(lambda: K.unique3(points, distance, 0, None), repeat=5)


times = run_program("direct_sum")
report("direct biharmonic sum / bare vectorised loop", times["pair"] / times["bare_pair"],
       at_most=1.3, promise="direct sum")
report("direct biharmonic sum, per pair", times["pair"] * 1e9, "ns")
report("freeing oldest first, per block: 50,000 blocks / 5,000",
       times["block_of_many"] / times["block_of_few"])

points = np.random.default_rng(0).random((1_000_000, 3))
large = unique_time(points)
report("unique3: 1,000,000 points / 100,000", large / unique_time(points[:100_000]), at_most=18,
       promise="in step")
report("unique3: 1,000,000 points", large, "s")
report("unique3: 100,000 identical points", unique_time(np.ones((100_000, 3)), 1e-3), "s")
