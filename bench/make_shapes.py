#!/usr/bin/env python3
"""Makes a tree of one of the shapes that real macro archives take, for timing kirvo's Linux
listing (`kirvo -r TREE`) beside the floors.

    bench/make_shapes.py SHAPE TREE [--seed S]

SHAPE is one of:
  nested  ~60,000 files in 1,500 directories nested up to 12 deep (40 files a directory, one
          in ten a macro, *.wpm and now and then *.edm)
  chains  120 chains of 12 levels, 50 files per level (5 of them macros)
  tiny    20,000 directories of one macro each (100 groups of 200)
  wide    one directory of 50,000 subdirectories, one macro in each
  deep    a chain 2,000 levels deep (one-letter names, so that every path stays below
          PATH_MAX for the floors' `head`), a side directory at each level, one macro in
          each of the 4,000 directories
  big     1,000,000 files in 10,000 directories (100 groups of 100; 100 files a directory,
          one in ten a macro)
The shapes for peak memory only (paths longer than PATH_MAX, trees too big to time often):
  flat      one directory of 1,000,000 macros
  siblings  ten sibling directories of 100,000 macros each
  wider     one directory of 200,000 subdirectories, one macro in each
  deeper    the deep shape 4,000 levels deep (8,000 directories, 8,000 macros)

The heads are laid out as bench/make_fixture.py lays them out; the other files are documents,
text, backups and data. Every directory is made relative to its parent's descriptor, so depth
is no limit. Prints the number of macros made (what `kirvo -r TREE` lists, one line each).
The same arguments always give the same tree; TREE must not exist yet, or be empty.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixture import (LONG_WORDS, MACRO_STEMS, TITLES, macro_head_and_body,  # noqa: E402
                          mixed_case, other_content)

OTHER_KINDS = [".doc", ".txt", ".bak", ".wp", ".dat", ".lst", ""]
DIRECTORY = os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC


class Maker:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.macros = 0
        self.others = 0

    def directory(self, parent_fd, name):
        """Makes `name` below the open directory and returns a descriptor of it."""
        os.mkdir(name, dir_fd=parent_fd)
        return os.open(name, DIRECTORY, dir_fd=parent_fd)

    def write(self, parent_fd, name, data):
        fd = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o644,
                     dir_fd=parent_fd)
        try:
            os.write(fd, data)
        finally:
            os.close(fd)

    def macro(self, parent_fd, name=None):
        i = self.macros
        if name is None:
            extension = ".edm" if i % 25 == 7 else ".wpm"
            if i % 10 == 0:
                name = f"{LONG_WORDS[i % len(LONG_WORDS)]} macro {i}{extension}"
            else:
                name = mixed_case(f"{MACRO_STEMS[i % len(MACRO_STEMS)]}{i}{extension}", i)
        self.write(parent_fd, name, macro_head_and_body(TITLES[i % len(TITLES)], self.rng))
        self.macros += 1

    def other(self, parent_fd):
        i = self.others
        extension = OTHER_KINDS[i % len(OTHER_KINDS)]
        if i % 10 == 0:
            name = f"{LONG_WORDS[i % len(LONG_WORDS)]} {i}{extension}"
        else:
            name = mixed_case(f"f{i}{extension}", i)
        self.write(parent_fd, name, other_content(extension, self.rng))
        self.others += 1

    def files(self, parent_fd, count, macro_every=10):
        for k in range(count):
            if k % macro_every == 0:
                self.macro(parent_fd)
            else:
                self.other(parent_fd)


def nested(maker, root_fd):
    # Each new directory goes below a recent one half of the time, else anywhere not yet 12
    # deep: a few long branches among bushy ones, as archives grow.
    rng = random.Random(7)
    parents = [None]  # index of each directory's parent; 0 is the root
    depth = [0]
    while len(parents) < 1500:
        candidates = range(max(0, len(parents) - 20), len(parents)) if rng.random() < 0.5 \
            else range(len(parents))
        parent = rng.choice(list(candidates))
        if depth[parent] >= 12:
            continue
        parents.append(parent)
        depth.append(depth[parent] + 1)
    children = [[] for _ in parents]
    for index, parent in enumerate(parents[1:], start=1):
        children[parent].append(index)
    stack = [(0, root_fd)]
    while stack:
        index, fd = stack.pop()
        maker.files(fd, 40)
        for number, child in enumerate(children[index]):
            stack.append((child, maker.directory(fd, f"Folder {number:02d}" if number % 3 == 0
                                                 else f"dir{child}")))
        if fd != root_fd:
            os.close(fd)


def chains(maker, root_fd):
    for chain in range(120):
        fd = maker.directory(root_fd, f"chain{chain:03d}")
        for level in range(12):
            maker.files(fd, 50)
            if level < 11:
                below = maker.directory(fd, f"level{level + 1:02d}")
                os.close(fd)
                fd = below
        os.close(fd)


def tiny(maker, root_fd):
    for group in range(100):
        group_fd = maker.directory(root_fd, f"group{group:02d}")
        for member in range(200):
            fd = maker.directory(group_fd, f"d{group * 200 + member:05d}")
            maker.macro(fd)
            os.close(fd)
        os.close(group_fd)


def wide(maker, root_fd, name="wide", members=50000, digits=5):
    wide_fd = maker.directory(root_fd, name)
    for member in range(members):
        fd = maker.directory(wide_fd, f"d{member:0{digits}d}")
        maker.macro(fd)
        os.close(fd)
    os.close(wide_fd)


def deep(maker, root_fd, levels=2000):
    fd = os.dup(root_fd)
    for _ in range(levels):
        below = maker.directory(fd, "d")
        os.close(fd)
        fd = below
        side = maker.directory(fd, "s")
        maker.macro(side, "m.wpm")
        os.close(side)
        maker.macro(fd, "m.wpm")
    os.close(fd)


def big(maker, root_fd):
    for group in range(100):
        group_fd = maker.directory(root_fd, f"group{group:02d}")
        for member in range(100):
            fd = maker.directory(group_fd, f"d{member:02d}")
            maker.files(fd, 100)
            os.close(fd)
        os.close(group_fd)


def flat(maker, root_fd):
    fd = maker.directory(root_fd, "flat")
    for _ in range(1000000):
        maker.macro(fd)
    os.close(fd)


def siblings(maker, root_fd):
    for sibling in range(10):
        fd = maker.directory(root_fd, f"sibling{sibling}")
        for _ in range(100000):
            maker.macro(fd)
        os.close(fd)


def wider(maker, root_fd):
    wide(maker, root_fd, "wider", 200000, 6)


def deeper(maker, root_fd):
    deep(maker, root_fd, 4000)


SHAPES = {"nested": nested, "chains": chains, "tiny": tiny, "wide": wide, "deep": deep,
          "big": big, "flat": flat, "siblings": siblings, "wider": wider, "deeper": deeper}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("shape", choices=sorted(SHAPES))
    parser.add_argument("tree")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    os.makedirs(args.tree, exist_ok=True)
    if os.listdir(args.tree):
        sys.exit(f"make_shapes: {args.tree} is not empty")
    maker = Maker(args.seed)
    root_fd = os.open(args.tree, DIRECTORY)
    try:
        SHAPES[args.shape](maker, root_fd)
    finally:
        os.close(root_fd)
    print(maker.macros)


if __name__ == "__main__":
    main()
