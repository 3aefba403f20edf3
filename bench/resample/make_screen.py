"""Writes a 3840 x 2160 screen-like picture (binary PPM): a gradient window, title bars,
and rows of glyph-like marks on a light background, the mix a desktop grab holds."""
import random
import sys

from PIL import Image, ImageDraw


def main(path):
    random.seed(1)
    width, height = 3840, 2160
    image = Image.new("RGB", (width, height), (235, 235, 235))
    draw = ImageDraw.Draw(image)
    for y in range(1400):
        draw.line([(0, y), (1199, y)], fill=(90, 40 + y // 40, 60 + y // 12))
    for y in range(0, height, 400):
        draw.rectangle([0, y, width - 1, y + 29], fill=(40, 90, 170))
    for y in range(0, height, 20):
        for x in range(1200, width, 9):
            if random.random() < 0.6:
                draw.rectangle([x, y + 2, x + 4, y + 11], fill=(20, 20, 20))
    image.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
