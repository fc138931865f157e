#!/usr/bin/python3
"""Resizes every image of a folder tree with Pillow into a mirror tree: the script a user
would write instead of a dedicated tool.

  pillow_resize.py [--jobs N] [--size SIZE] [--fit] [--format webp] [--quality Q]
                   [--effort E] IMAGES/ OUT/

SIZE is N% (50% by default), W,* or *,H (the other side keeps the aspect ratio) or W,H,
of the image as it displays: each is turned upright by its orientation tag first
(ImageOps.exif_transpose). With --fit, SIZE is W,H and each copy is the largest size
within W x H that keeps the aspect ratio (one side the box's, the other rounded to the
nearest, at least 1), smaller or larger than its source.

--format webp writes every copy as lossy WebP under the source's name with the ending
.webp, at quality Q (90 by default) and libwebp method E (4 by default), without
metadata; --quality also sets the JPEG quality.

Without --jobs the files are done one after the other in one process; with --jobs N a
process pool of N workers takes them in chunks of 16 (N = 0: one worker per core this
process may run on).

Lanczos filtering with reducing_gap=3.0; without --format each copy is saved in its
source's format with Pillow's defaults, JPEG at quality 90 as TavroImageResizer writes it. Palette and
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
BOX = r"[1-9][0-9]*,[1-9][0-9]*"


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


def fitted(box, width, height):
    """The largest size within the box W,H with the aspect ratio of width x height."""
    box_width, box_height = (int(side) for side in box.split(","))
    if width * box_height <= height * box_width:
        return max(1, (2 * width * box_height + height) // (2 * height)), box_height
    return box_width, max(1, (2 * height * box_width + width) // (2 * width))


class Settings:
    """What every copy is made with: the size, whether it is a box to fit, the format
    (None: the source's), its quality and the WebP method."""

    def __init__(self, size="50%", fit=False, image_format=None, quality=90, effort=4):
        self.size, self.fit, self.format = size, fit, image_format
        self.quality, self.effort = quality, effort


def resize(source, destination, settings):
    with Image.open(source) as image:
        image_format = image.format
        image = ImageOps.exif_transpose(image)
        if image.mode in ("P", "1"):
            image = image.convert("RGBA" if "transparency" in image.info else "RGB")
        if settings.fit:
            size = fitted(settings.size, image.width, image.height)
        else:
            size = target(settings.size, image.width, image.height)
        copy = image.resize(size, Image.LANCZOS, reducing_gap=3.0)
        if settings.format == "webp":
            if copy.mode not in ("RGB", "RGBA"):
                copy = copy.convert("RGBA" if "A" in copy.mode else "RGB")
            copy.save(destination, "WEBP", quality=settings.quality, method=settings.effort)
            return
        options = {"quality": settings.quality} if image_format == "JPEG" else {}
        copy.save(destination, image_format, **options)


def resize_pair(pair, settings):
    """Returns the failure message, or None."""
    try:
        resize(*pair, settings)
        return None
    except OSError as error:
        return f"{pair[0]}: {error}"


def copy_name(name, image_format):
    """The copy's file name: the source's, with the format's ending where one is asked."""
    if image_format is None or name.lower().endswith("." + image_format):
        return name
    return os.path.splitext(name)[0] + "." + image_format


def pairs(images, out, image_format=None):
    """Every image's source and destination path in walk order; makes the mirror folders."""
    result = []
    for folder, dirs, names in os.walk(images):
        dirs.sort()
        target = os.path.join(out, os.path.relpath(folder, images))
        os.makedirs(target, exist_ok=True)
        result += [(os.path.join(folder, name), os.path.join(target, copy_name(name, image_format)))
                   for name in sorted(names) if name.lower().endswith(ENDINGS)]
    return result


USAGE = ("usage: pillow_resize.py [--jobs N] [--size SIZE] [--fit] [--format webp] "
         "[--quality Q] [--effort E] IMAGES/ OUT/")


def main():
    args, jobs, settings = sys.argv[1:], None, Settings()
    while len(args) > 2 and args[0].startswith("--"):
        option, value = args[0], args[1]
        if option == "--fit":
            settings.fit = True
            args = args[1:]
            continue
        if option == "--jobs" and value.isdigit():
            jobs = int(value) or len(os.sched_getaffinity(0))
        elif option == "--size" and re.fullmatch(SIZE, value):
            settings.size = value
        elif option == "--format" and value == "webp":
            settings.format = value
        elif option == "--quality" and value.isdigit() and 1 <= int(value) <= 100:
            settings.quality = int(value)
        elif option == "--effort" and value.isdigit() and int(value) <= 6:
            settings.effort = int(value)
        else:
            sys.exit(USAGE)
        args = args[2:]
    if len(args) != 2 or (settings.fit and not re.fullmatch(BOX, settings.size)):
        sys.exit(USAGE)
    work = pairs(*args, settings.format)
    every = [settings] * len(work)
    if jobs is None:
        failures = [f for f in map(resize_pair, work, every) if f]
    else:
        with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
            failures = [f for f in pool.map(resize_pair, work, every, chunksize=CHUNK) if f]
    for failure in failures:
        print(failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
