#!/usr/bin/python3
"""Builds the benchmark image trees under bench/work/ from the photos of two Debian
wallpaper packages (lomiri-wallpapers-16.04 and mate-backgrounds, see install-peers.sh).

  tree/       about 200 images in three folder levels, a mix like a real photo folder:
              mostly JPEG at a range of sizes up to the largest photo (about 18 MP), some
              PNG (a few with alpha), GIF, TIFF and BMP made from the same photos, and a
              few files that are not images.
  tree-many/  2,000 small images in 40 folders, for the peak-memory check.
  tree-one/   the single largest photo, the reference for that check.
  tree-small/ 20,000 images of about 320x240 in 200 folders of 100: crops of the photos,
              half the folders JPEG and half PNG but for four GIF, four TIFF and four BMP
              folders.
  tree-start/ one small JPEG alone, for the start-up time.

Everything is derived from the packages' files with fixed choices and a seeded generator,
so the same packages and Pillow give the same bytes on every run. The trees are rebuilt
only when this script or the inputs change (a stamp file records what they were made of).
"""

import hashlib
import math
import multiprocessing
import os
import random
import shutil
import subprocess
import sys

from PIL import Image, ImageDraw

PHOTO_PACKAGES = ["lomiri-wallpapers-16.04", "mate-backgrounds"]
BENCH = os.path.dirname(os.path.abspath(__file__))
WORK = os.path.join(BENCH, "work")

JPEG_COUNT, PNG_COUNT, GIF_COUNT, TIFF_COUNT, BMP_COUNT = 156, 23, 9, 6, 4
MANY_COUNT, MANY_FOLDERS = 2000, 40
SMALL_FOLDERS, SMALL_PER_FOLDER = 200, 100
SMALL_SIZE = (320, 240)

# Megapixel sizes follow a log-normal spread around a 1.6 MP median (a few small web
# images, many camera-phone-sized ones, a tail of large originals), capped by the photo.
MEDIAN_MP, SIGMA = 1.6, 0.9


def photo_sources():
    files = []
    for package in PHOTO_PACKAGES:
        try:
            listing = subprocess.run(["dpkg-query", "-L", package], check=True,
                                     capture_output=True, text=True).stdout
        except (OSError, subprocess.CalledProcessError):
            sys.exit(f"make-tree: package {package} is not installed; run bench/install-peers.sh")
        files += [line for line in listing.splitlines()
                  if line.lower().endswith((".jpg", ".jpeg")) and os.path.isfile(line)]
    files = sorted(set(files))
    if not files:
        sys.exit("make-tree: no photos found in " + ", ".join(PHOTO_PACKAGES))
    return files


def folders():
    """Three levels: year / event / picks, plus a scans branch and the top folder."""
    result = [""]
    for year in ("2021", "2022", "2023", "2024"):
        result.append(year)
        for event in ("01-winter", "04-spring", "07-summer", "10-autumn"):
            result.append(f"{year}/{event}")
            if (int(year) + len(event)) % 2 == 0 or event == "07-summer":
                result.append(f"{year}/{event}/picks")
    result += ["scans", "scans/letters", "scans/letters/1998"]
    return result


def target_size(rng, width, height, megapixels=None):
    if megapixels is None:
        megapixels = rng.lognormvariate(math.log(MEDIAN_MP), SIGMA)
    megapixels = max(0.08, megapixels)
    scale = min(1.0, math.sqrt(megapixels * 1e6 / (width * height)))
    return max(1, round(width * scale)), max(1, round(height * scale))


def plan_tree(sources, sizes):
    """Returns the list of jobs: (relative path, source index, width, height, kind, options)."""
    rng = random.Random(204)
    dirs = folders()
    photo_dirs = [d for d in dirs if not d.startswith("scans")]
    scan_dirs = [d for d in dirs if d.startswith("scans")]
    largest = max(range(len(sources)), key=lambda i: sizes[i][0] * sizes[i][1])
    jobs = []

    def add(folder, name, source, kind, megapixels=None, **options):
        width, height = sizes[source]
        if options.get("rotate"):
            width, height = height, width
        w, h = target_size(rng, width, height, megapixels)
        jobs.append((os.path.join(folder, name), source, w, h, kind, options))

    endings = [".jpg"] * 7 + [".JPG", ".jpeg", ".JPEG"]
    for i in range(JPEG_COUNT):
        source = i % len(sources)
        folder = photo_dirs[(i * 7) % len(photo_dirs)]
        options = {"quality": (75, 85, 92)[i % 3], "subsampling": 2 if i % 4 else 0,
                   "progressive": i % 5 == 0, "gray": i % 37 == 5, "rotate": i % 9 == 4}
        megapixels = None
        if i == 0:
            # The largest photo appears once at its full size, as the top of the range.
            source, megapixels = largest, 1e9
        add(folder, f"IMG_{1000 + i:04d}{endings[i % len(endings)]}", source, "JPEG",
            megapixels, **options)
    for i in range(PNG_COUNT):
        add(photo_dirs[(i * 5 + 3) % len(photo_dirs)], f"screen_{i:02d}.png",
            (i * 3 + 1) % len(sources), "PNG", alpha=i % 5 == 2)
    for i in range(GIF_COUNT):
        add(photo_dirs[(i * 11 + 1) % len(photo_dirs)], f"web_{i:02d}.gif",
            (i * 7 + 2) % len(sources), "GIF", rng.uniform(0.1, 0.6))
    for i in range(TIFF_COUNT):
        add(scan_dirs[i % len(scan_dirs)], f"scan_{i:02d}" + (".tif", ".TIFF")[i % 2],
            (i * 5 + 4) % len(sources), "TIFF", rng.uniform(2.0, 8.0),
            compression=("tiff_lzw", "raw", "tiff_adobe_deflate")[i % 3])
    for i in range(BMP_COUNT):
        add(scan_dirs[(i + 1) % len(scan_dirs)], f"page_{i:02d}" + (".bmp", ".BMP")[i % 2],
            (i * 9 + 6) % len(sources), "BMP", rng.uniform(0.8, 2.0))
    return jobs


def plan_many(sources, sizes):
    rng = random.Random(2000)
    jobs = []
    kinds = ["JPEG"] * 36 + ["PNG"] * 2 + ["GIF", "TIFF"]
    endings = {"JPEG": ".jpg", "PNG": ".png", "GIF": ".gif", "TIFF": ".tif"}
    for i in range(MANY_COUNT):
        source = (i * 13) % len(sources)
        kind = kinds[i % len(kinds)]
        folder = f"set{(i % MANY_FOLDERS) // 8:02d}/roll{i % MANY_FOLDERS:02d}"
        width, height = sizes[source]
        w, h = target_size(rng, width, height, rng.uniform(0.1, 0.6))
        jobs.append((os.path.join(folder, f"DSC_{i:05d}{endings[kind]}"), source, w, h,
                     kind, {"quality": 85, "subsampling": 2, "compression": "tiff_lzw"}))
    return jobs


def small_folder_kind(index):
    """Four folders each of GIF, TIFF and BMP spread over the tree, the rest alternating
    between JPEG and PNG."""
    special = {7: "GIF", 24: "TIFF", 41: "BMP"}.get(index % 50)
    return special or ("JPEG", "PNG")[index % 2]


def small_folder(index):
    return f"cam{index // 20:02d}/day{index:03d}"


SMALL_ENDINGS = {"JPEG": ".jpg", "PNG": ".png", "GIF": ".gif", "TIFF": ".tif", "BMP": ".bmp"}

# One copy per worker process of each photo reduced to about 1 MP, made when first needed.
_reduced = {}


def reduced_photo(path):
    if path not in _reduced:
        with Image.open(path) as opened:
            width, height = target_size(None, *opened.size, 1.0)
            opened.draft("RGB", (width, height))
            photo = opened.convert("RGB")
        _reduced[path] = photo.resize((width, height), Image.LANCZOS)
    return _reduced[path]


def small_image(sources, index, number):
    """A crop of a photo at a seeded place and scale, resized to 320x240 (one in eight
    upright, 240x320): real content, different in every file."""
    rng = random.Random(index * SMALL_PER_FOLDER + number)
    photo = reduced_photo(sources[(index * 7 + number) % len(sources)])
    width, height = SMALL_SIZE if number % 8 else SMALL_SIZE[::-1]
    scale = rng.uniform(0.35, 1.0) * min(photo.width / width, photo.height / height)
    crop_w, crop_h = round(width * scale), round(height * scale)
    left = rng.randrange(photo.width - crop_w + 1)
    top = rng.randrange(photo.height - crop_h + 1)
    image = photo.resize((width, height), Image.LANCZOS,
                         box=(left, top, left + crop_w, top + crop_h))
    return image, rng


def build_small_folder(args):
    root, sources, index = args
    kind = small_folder_kind(index)
    folder = os.path.join(root, small_folder(index))
    os.makedirs(folder, exist_ok=True)
    for number in range(SMALL_PER_FOLDER):
        image, rng = small_image(sources, index, number)
        path = os.path.join(folder, f"img_{number:03d}{SMALL_ENDINGS[kind]}")
        if kind == "JPEG":
            image.save(path, "JPEG", quality=rng.choice((80, 85, 90, 92)),
                       subsampling=2 if number % 5 else 0)
        elif kind == "GIF":
            image.quantize(256, method=Image.Quantize.MEDIANCUT,
                           dither=Image.Dither.FLOYDSTEINBERG).save(path, "GIF")
        elif kind == "TIFF":
            image.save(path, "TIFF", compression="tiff_lzw")
        else:
            image.save(path, kind)


def build_small(sources):
    root = os.path.join(WORK, "tree-small")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    with multiprocessing.Pool(os.cpu_count() or 1) as pool:
        pool.map(build_small_folder, [(root, sources, i) for i in range(SMALL_FOLDERS)],
                 chunksize=1)
    return root


def build_start(sources):
    root = os.path.join(WORK, "tree-start")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    image, _rng = small_image(sources, 0, 1)
    image.save(os.path.join(root, "one.jpg"), "JPEG", quality=90)
    return root


def with_alpha(image):
    """A soft elliptical vignette as alpha, as a cut-out or a rounded sticker would have."""
    width, height = image.size
    mask = Image.new("L", (width, height), 0)
    ImageDraw.Draw(mask).ellipse((width // 10, height // 10, width * 9 // 10,
                                  height * 9 // 10), fill=255)
    mask = mask.resize((max(1, width // 8), max(1, height // 8)), Image.BILINEAR)
    mask = mask.resize((width, height), Image.BILINEAR)
    result = image.convert("RGBA")
    result.putalpha(mask)
    return result


def write(root, job, image):
    relative, _source, width, height, kind, options = job
    if options.get("rotate"):
        image = image.transpose(Image.Transpose.ROTATE_90)
    if image.size != (width, height):
        image = image.resize((width, height), Image.LANCZOS)
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind == "JPEG":
        if options.get("gray"):
            image = image.convert("L")
        image.save(path, "JPEG", quality=options["quality"],
                   subsampling=options["subsampling"],
                   progressive=options.get("progressive", False))
    elif kind == "PNG":
        (with_alpha(image) if options.get("alpha") else image).save(path, "PNG")
    elif kind == "GIF":
        image.quantize(256, method=Image.Quantize.MEDIANCUT,
                       dither=Image.Dither.FLOYDSTEINBERG).save(path, "GIF")
    elif kind == "TIFF":
        image.save(path, "TIFF", compression=options["compression"])
    elif kind == "BMP":
        image.save(path, "BMP")


def build_group(args):
    """Writes every job of one source photo, decoding the photo once."""
    root, source_path, group = args
    with Image.open(source_path) as opened:
        photo = opened.convert("RGB")
    for job in group:
        write(root, job, photo)


def build_many_group(args):
    """As build_group, from a copy of the photo reduced once to about 1 MP."""
    root, source_path, group = args
    with Image.open(source_path) as opened:
        photo = opened.convert("RGB")
    width, height = target_size(None, *photo.size, 1.0)
    photo = photo.resize((width, height), Image.LANCZOS)
    for job in group:
        write(root, job, photo)


def build(name, jobs, sources, worker, extra_files=()):
    root = os.path.join(WORK, name)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    groups = {}
    for job in jobs:
        groups.setdefault(job[1], []).append(job)
    tasks = [(root, sources[s], groups[s]) for s in sorted(groups)]
    with multiprocessing.Pool(min(len(tasks), os.cpu_count() or 1)) as pool:
        pool.map(worker, tasks, chunksize=1)
    for relative, data in extra_files:
        path = os.path.join(root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    return root


def non_image_files():
    noise = random.Random(7)
    return [
        ("README.txt", b"Photos from the family archive. Originals are kept elsewhere.\n"),
        ("2022/album.json", b'{"title": "2022", "cover": "07-summer/IMG_1003.jpg"}\n'),
        ("2023/07-summer/IMG_1010.xmp", b'<x:xmpmeta xmlns:x="adobe:ns:meta/"/>\n'),
        ("2021/04-spring/clip.mov", bytes(noise.randrange(256) for _ in range(4096))),
        ("scans/letters/Thumbs.db", bytes(noise.randrange(256) for _ in range(1024))),
    ]


def summary(root):
    counts, megapixels, files = {}, [], 0
    for folder, _dirs, names in os.walk(root):
        for name in names:
            files += 1
            try:
                with Image.open(os.path.join(folder, name)) as image:
                    counts[image.format] = counts.get(image.format, 0) + 1
                    megapixels.append(image.width * image.height / 1e6)
            except OSError:
                pass
    megapixels.sort()
    pixels = sum(megapixels)
    median = megapixels[len(megapixels) // 2] if megapixels else 0
    kinds = ", ".join(f"{counts[k]} {k}" for k in sorted(counts, key=lambda k: -counts[k]))
    return (f"{len(megapixels)} images ({kinds}), {files - len(megapixels)} other files, "
            f"{pixels:.0f} MP, median {median:.1f} MP, largest {megapixels[-1]:.1f} MP")


def stamp_of(sources):
    digest = hashlib.sha256()
    with open(os.path.abspath(__file__), "rb") as script:
        digest.update(script.read())
    digest.update(Image.__version__.encode())
    for path in sources:
        digest.update(f"{path} {os.path.getsize(path)}\n".encode())
    return digest.hexdigest()


def main():
    sources = photo_sources()
    stamp_path = os.path.join(WORK, "trees.stamp")
    stamp = stamp_of(sources)
    if os.path.isfile(stamp_path) and open(stamp_path).read().strip() == stamp \
            and all(os.path.exists(os.path.join(WORK, n))
                    for n in ("tree", "tree-many", "tree-one", "tree-small", "tree-start",
                              "trees.txt")):
        print(f"make-tree: {os.path.join(WORK, 'tree')} is up to date")
        return
    os.makedirs(WORK, exist_ok=True)
    if os.path.exists(stamp_path):
        os.remove(stamp_path)
    sizes = []
    for path in sources:
        with Image.open(path) as image:
            sizes.append(image.size)

    largest = max(range(len(sources)), key=lambda i: sizes[i][0] * sizes[i][1])
    width, height = sizes[largest]
    trees = [
        ("tree", plan_tree(sources, sizes), build_group, non_image_files()),
        ("tree-many", plan_many(sources, sizes), build_many_group, ()),
        ("tree-one", [("large.jpg", largest, width, height, "JPEG",
                       {"quality": 92, "subsampling": 2})], build_group, ()),
    ]
    with open(os.path.join(WORK, "trees.txt"), "w") as summaries:
        for name, jobs, worker, extra in trees:
            line = f"{name}\t{summary(build(name, jobs, sources, worker, extra))}"
            print("make-tree: " + line.replace("\t", ": "))
            summaries.write(line + "\n")
        for name, builder in (("tree-small", build_small), ("tree-start", build_start)):
            line = f"{name}\t{summary(builder(sources))}"
            print("make-tree: " + line.replace("\t", ": "))
            summaries.write(line + "\n")
    with open(stamp_path, "w") as out:
        out.write(stamp + "\n")


if __name__ == "__main__":
    main()
