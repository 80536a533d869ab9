#!/usr/bin/env python3
"""Tells with protego whether the crawler "Zelmora" may fetch paths under robots.txt bodies.

Standard input holds blocks of
    robots <byte count>\\n<that many bytes>\\n
followed by any number of
    path <path>\\n
lines; for each path line, "allow" or "disallow" is printed, in order.
"""

import sys

try:
    from protego import Protego
except ImportError:
    sys.exit("robots_oracle: protego is missing (Debian package python3-protego)")

PRODUCT_TOKEN = "Zelmora"


def main():
    source = sys.stdin.buffer
    rules = None
    for line in iter(source.readline, b""):
        kind, _, rest = line.rstrip(b"\n").partition(b" ")
        if kind == b"robots":
            body = source.read(int(rest))
            source.read(1)  # the line feed after the body
            # Decoded as a fetcher hands it over, without its byte order mark.
            rules = Protego.parse(body.decode("utf-8-sig", errors="replace"))
        elif kind == b"path" and rules is not None:
            url = "http://example.com" + rest.decode("utf-8", errors="replace")
            print("allow" if rules.can_fetch(url, PRODUCT_TOKEN) else "disallow")
        else:
            sys.exit(f"robots_oracle: unexpected line {line!r}")


main()
