#!/usr/bin/python3
"""Resizes every image of a folder tree with Pillow into a mirror tree: the script a user
would write instead of a dedicated tool.

  pillow_resize.py [--jobs N] [--size SIZE] IMAGES/ OUT/

SIZE is N% (50% by default), W,* or *,H (the other side keeps the aspect ratio) or W,H,
of the image as it displays: each is turned upright by its orientation tag first
(ImageOps.exif_transpose).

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
import re
import sys

from PIL import Image, ImageOps

ENDINGS = (".bmp", ".png", ".gif", ".jpg", ".jpeg", ".tif", ".tiff")
CHUNK = 16
SIZE = r"[0-9]+(\.[0-9]+)?%|[0-9]+,\*|\*,[0-9]+|[0-9]+,[0-9]+"


def target(size, width, height):
    """The copy's width and height for SIZE (see above) of a width x height image."""
    if size.endswith("%"):
        percent = float(size[:-1])
        return (max(1, int(width * percent / 100)), max(1, int(height * percent / 100)))
    wanted_width, wanted_height = size.split(",")
    if wanted_height == "*":
        copy_width = int(wanted_width)
        return copy_width, max(1, round(height * copy_width / width))
    if wanted_width == "*":
        copy_height = int(wanted_height)
        return max(1, round(width * copy_height / height)), copy_height
    return int(wanted_width), int(wanted_height)


def resize(source, destination, size="50%"):
    with Image.open(source) as image:
        image_format = image.format
        image = ImageOps.exif_transpose(image)
        if image.mode in ("P", "1"):
            image = image.convert("RGBA" if "transparency" in image.info else "RGB")
        size = target(size, image.width, image.height)
        copy = image.resize(size, Image.LANCZOS, reducing_gap=3.0)
        options = {"quality": 90} if image_format == "JPEG" else {}
        copy.save(destination, image_format, **options)


def resize_pair(pair, size="50%"):
    """Returns the failure message, or None."""
    try:
        resize(*pair, size)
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
    args, jobs, size = sys.argv[1:], None, "50%"
    while len(args) > 2 and args[0] in ("--jobs", "--size"):
        if args[0] == "--jobs" and args[1].isdigit():
            jobs = int(args[1]) or len(os.sched_getaffinity(0))
        elif args[0] == "--size" and re.fullmatch(SIZE, args[1]):
            size = args[1]
        else:
            break
        args = args[2:]
    if len(args) != 2:
        sys.exit("usage: pillow_resize.py [--jobs N] [--size SIZE] IMAGES/ OUT/")
    work = pairs(*args)
    sizes = [size] * len(work)
    if jobs is None:
        failures = [f for f in map(resize_pair, work, sizes) if f]
    else:
        with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
            failures = [f for f in pool.map(resize_pair, work, sizes, chunksize=CHUNK) if f]
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
