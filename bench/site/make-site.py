#!/usr/bin/env python3
"""Writes a generated web site for the crawl benchmark: linked pages and images.

Usage: make-site.py FOLDER [PAGES] [IMAGES] [PAGE_KB]

Page i links to pages 2i+1 and 2i+2 (so every page is reached breadth-first from index.html),
to two pages picked at random (links seen again), and shows about IMAGES/PAGES images, some
shared with other pages. PAGE_KB, when given, pads every page's text to about that many
kilobytes (pages far larger than the web's usual ones, for the memory a crawl needs).
Everything is deterministic, so runs are comparable.
"""
import os
import random
import sys
import zlib


def chunk(kind, data):
    return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")


def image_bytes(rng, index):
    # A PNG signature and header chunk that state the picture's size, then filler: what the
    # image checks read, and enough for the crawler's size rule.
    size = rng.randint(2048, 12288)
    width, height = 64 + index % 512, 48 + index % 384
    header = b"\x89PNG\r\n\x1a\n" + chunk(
        b"IHDR", width.to_bytes(4, "big") + height.to_bytes(4, "big") + b"\x08\x02\x00\x00\x00")
    return header + chunk(b"IDAT", rng.randbytes(size - len(header) - 12))


def page_name(index):
    return "index.html" if index == 0 else f"p/{index // 100}/page{index}.html"


def main():
    folder = sys.argv[1]
    pages = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    images = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    page_kb = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    rng = random.Random(20261217)

    for index in range(images):
        path = os.path.join(folder, "img", str(index // 100), f"photo{index}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(image_bytes(rng, index))

    per_page = max(1, -(-images // pages))
    for index in range(pages):
        links = [child for child in (2 * index + 1, 2 * index + 2) if child < pages]
        links += [rng.randrange(pages) for _ in range(2)]
        own = [(index * per_page + k) % images for k in range(per_page)]
        shared = [rng.randrange(images) for _ in range(1)]
        body = [f"<!DOCTYPE html><html><head><title>Page {index}</title></head><body>"]
        body += [f'<a href="/{page_name(link)}">Page {link}</a>' for link in links]
        body += [
            f'<img src="/img/{image // 100}/photo{image}.png" alt="Photo {image}">'
            for image in own + shared
        ]
        body.append("<p>" + "Some text about the pictures on this page. " * 20 + "</p>")
        if page_kb:
            line = "More words that nobody reads, only the crawler. " * 20 + "\n"
            body.append("<p>" + line * (page_kb * 1024 // len(line)) + "</p>")
        body.append("</body></html>")
        path = os.path.join(folder, page_name(index))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as out:
            out.write("\n".join(body) + "\n")


if __name__ == "__main__":
    main()
