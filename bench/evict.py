#!/usr/bin/env python3
"""Drops the *.wpm files of a directory (any case) from the page cache, so that the next run
reads their heads from the disk: posix_fadvise(POSIX_FADV_DONTNEED) on each, which needs no
root (the directory's own blocks and the inodes stay cached).

    bench/evict.py DIR
"""

import os
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: evict.py DIR")
    directory = sys.argv[1]
    for name in os.listdir(directory):
        if not name.lower().endswith(".wpm"):
            continue
        path = os.path.join(directory, name)
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        except OSError:
            continue
        try:
            os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(fd)


if __name__ == "__main__":
    main()
