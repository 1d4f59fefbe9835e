#!/usr/bin/env python3
"""What a user might write instead of kirvo: macros in DIR with their descriptions.

    bench/describe.py DIR
"""

import os
import sys

HEAD_SIZE = 128


def description(head):
    start, end = head[32], head[4] - 1
    if end - start < 1 or start >= HEAD_SIZE or head[start] == 0:
        return b""
    return head[start:min(end, HEAD_SIZE)].split(b"\0", 1)[0]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: describe.py DIR")
    out = sys.stdout.buffer
    with os.scandir(sys.argv[1]) as entries:
        for entry in entries:
            if not entry.name.lower().endswith(".wpm"):
                continue
            with open(entry.path, "rb") as f:
                head = f.read(HEAD_SIZE).ljust(HEAD_SIZE, b"\0")
            if head[:4] == b"\xffWPC" and head[9] == 1:
                out.write(entry.name.encode(errors="surrogateescape").ljust(16) + description(head) + b"\n")


if __name__ == "__main__":
    main()
