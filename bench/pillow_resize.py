#!/usr/bin/python3
"""Resizes every image of a folder tree to half its size with Pillow, one file after the
other, into a mirror tree: the script a user would write instead of a dedicated tool.

  pillow_resize.py IMAGES/ OUT/

Lanczos filtering; each copy is saved in its source's format with Pillow's defaults.
Palette and bilevel images are resized in full colour (Pillow would otherwise fall back
to nearest-neighbour for them) and saved back in their format.
"""

import os
import sys

from PIL import Image

ENDINGS = (".bmp", ".png", ".gif", ".jpg", ".jpeg", ".tif", ".tiff")


def resize(source, destination):
    with Image.open(source) as image:
        image_format = image.format
        if image.mode in ("P", "1"):
            image = image.convert("RGBA" if "transparency" in image.info else "RGB")
        size = (max(1, image.width // 2), max(1, image.height // 2))
        image.resize(size, Image.LANCZOS).save(destination, image_format)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: pillow_resize.py IMAGES/ OUT/")
    images, out = sys.argv[1], sys.argv[2]
    failed = 0
    for folder, dirs, names in os.walk(images):
        dirs.sort()
        target = os.path.join(out, os.path.relpath(folder, images))
        os.makedirs(target, exist_ok=True)
        for name in sorted(names):
            if name.lower().endswith(ENDINGS):
                try:
                    resize(os.path.join(folder, name), os.path.join(target, name))
                except OSError as error:
                    failed += 1
                    print(f"{os.path.join(folder, name)}: {error}", file=sys.stderr)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
