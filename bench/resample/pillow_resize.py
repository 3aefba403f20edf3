"""Times Pillow's resize in-process: prints the fastest of N runs, in CPU milliseconds."""
import sys
import time

from PIL import Image

FILTERS = {"BOX": Image.BOX, "BILINEAR": Image.BILINEAR, "HAMMING": Image.HAMMING,
           "BICUBIC": Image.BICUBIC, "LANCZOS": Image.LANCZOS}


def main(path, name, width, height, repeat):
    image = Image.open(path)
    image.load()
    best = None
    for _ in range(repeat):
        start = time.thread_time()
        image.resize((width, height), FILTERS[name])
        elapsed = (time.thread_time() - start) * 1000
        best = elapsed if best is None else min(best, elapsed)
    print(f"{best:.1f}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
