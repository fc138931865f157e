#!/usr/bin/python3
"""Resizes every image of a folder tree to half its size with Pillow into a mirror tree:
the script a user would write instead of a dedicated tool.

  pillow_resize.py [--jobs N] IMAGES/ OUT/

Without --jobs the files are done one after the other in one process; with --jobs N a
process pool of N workers takes them in chunks of 16 (N = 0: one worker per core this
process may run on).

Lanczos filtering with reducing_gap=3.0; each copy is saved in its source's format with
Pillow's defaults, JPEG at quality 90 as TavroImageResizer writes it. Palette and
bilevel images are resized in full colour (Pillow would otherwise fall back to
nearest-neighbour for them) and saved back in their format.
"""

import concurrent.futures
import os
import sys

from PIL import Image

ENDINGS = (".bmp", ".png", ".gif", ".jpg", ".jpeg", ".tif", ".tiff")
CHUNK = 16


def resize(source, destination):
    with Image.open(source) as image:
        image_format = image.format
        if image.mode in ("P", "1"):
            image = image.convert("RGBA" if "transparency" in image.info else "RGB")
        size = (max(1, image.width // 2), max(1, image.height // 2))
        copy = image.resize(size, Image.LANCZOS, reducing_gap=3.0)
        options = {"quality": 90} if image_format == "JPEG" else {}
        copy.save(destination, image_format, **options)


def resize_pair(pair):
    """Returns the failure message, or None."""
    try:
        resize(*pair)
        return None
    except OSError as error:
        return f"{pair[0]}: {error}"


def pairs(images, out):
    """Every image's source and destination path in walk order; makes the mirror folders."""
    result = []
    for folder, dirs, names in os.walk(images):
        dirs.sort()
        target = os.path.join(out, os.path.relpath(folder, images))
        os.makedirs(target, exist_ok=True)
        result += [(os.path.join(folder, name), os.path.join(target, name))
                   for name in sorted(names) if name.lower().endswith(ENDINGS)]
    return result


def main():
    args, jobs = sys.argv[1:], None
    if len(args) == 4 and args[0] == "--jobs" and args[1].isdigit():
        jobs = int(args[1]) or len(os.sched_getaffinity(0))
        args = args[2:]
    if len(args) != 2:
        sys.exit("usage: pillow_resize.py [--jobs N] IMAGES/ OUT/")
    work = pairs(*args)
    if jobs is None:
        failures = [f for f in map(resize_pair, work) if f]
    else:
        with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
            failures = [f for f in pool.map(resize_pair, work, chunksize=CHUNK) if f]
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
