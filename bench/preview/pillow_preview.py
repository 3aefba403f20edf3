#!/usr/bin/python3
"""Peer for preview_bench: Pillow shrinking the same kind of 3840 x 2160 picture to the
default preview's 520 x 292, with its box filter (area averaging) and its bilinear filter.
Prints the median wall time of each in milliseconds."""
import statistics
import time

from PIL import Image

W, H = 3840, 2160
picture = Image.effect_noise((W, H), 40).convert("RGB")


def median_ms(fn, runs=15):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


print(f"PillowResizeBox      {median_ms(lambda: picture.resize((520, 292), Image.BOX)):8.2f} ms")
print(f"PillowResizeBilinear {median_ms(lambda: picture.resize((520, 292), Image.BILINEAR)):8.2f} ms")
print(f"PillowReduce7        {median_ms(lambda: picture.reduce(7)):8.2f} ms")
