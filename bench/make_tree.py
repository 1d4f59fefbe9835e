#!/usr/bin/env python3
"""Makes a tree of directories holding WordPerfect macros among other files, for timing
kirvo's Linux listing (`kirvo -r TREE`).

    bench/make_tree.py TREE --directories D --macros N --others M [--seed S]

TREE gets D directories below it (groups of ten: a directory and nine subdirectories of it),
the N macros (*.wpm in mixed case, one in ten with a long name, one in fifty with a case twin
beside it, which counts among the N) and the M other files (documents, text, backups, data;
one in ten with a long name) spread evenly over them. The heads are laid out as
bench/make_fixture.py lays them out. The same arguments always give the same tree; TREE must
not exist yet, or be empty.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_fixture import (LONG_WORDS, MACRO_STEMS, TITLES, macro_head_and_body,  # noqa: E402
                          mixed_case, other_content, write)

# No Editor macros among the other files: the tree's macros are the N *.wpm files alone.
OTHER_KINDS = [".doc", ".txt", ".bak", ".wp", ".dat", ".lst", ""]


def directories(root, count):
    """`count` directory paths below root: a directory, then nine below it, and so on."""
    paths = []
    for group in range((count + 9) // 10):
        top = os.path.join(root, f"Archive {group:02d}")
        paths.append(top)
        for sub in range(9):
            paths.append(os.path.join(top, f"sub{sub}"))
    return paths[:count]


def spread(total, parts, index):
    """How many of `total` fall to part `index` of `parts`, the remainder to the first ones."""
    return total // parts + (1 if index < total % parts else 0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("tree")
    parser.add_argument("--directories", type=int, required=True)
    parser.add_argument("--macros", type=int, required=True)
    parser.add_argument("--others", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    os.makedirs(args.tree, exist_ok=True)
    if os.listdir(args.tree):
        sys.exit(f"make_tree: {args.tree} is not empty")
    rng = random.Random(args.seed)
    macro = 0
    other = 0
    for d, directory in enumerate(directories(args.tree, args.directories)):
        os.makedirs(directory)
        made = 0
        wanted = spread(args.macros, args.directories, d)
        while made < wanted:
            stem = MACRO_STEMS[macro % len(MACRO_STEMS)]
            if macro % 10 == 0:
                name = f"{LONG_WORDS[macro % len(LONG_WORDS)]} macro {macro}.wpm"
            else:
                name = mixed_case(f"{stem}{macro}.wpm", macro)
            write(directory, name, macro_head_and_body(TITLES[macro % len(TITLES)], rng))
            made += 1
            if macro % 50 == 1 and made < wanted:  # its case twin
                twin = name.swapcase()
                write(directory, twin, macro_head_and_body(TITLES[(macro + 1) % len(TITLES)], rng))
                made += 1
            macro += 1
        for _ in range(spread(args.others, args.directories, d)):
            extension = OTHER_KINDS[other % len(OTHER_KINDS)]
            if other % 10 == 0:
                name = f"{LONG_WORDS[other % len(LONG_WORDS)]} {other}{extension}"
            else:
                name = mixed_case(f"f{other}{extension}", other)
            write(directory, name, other_content(extension, rng))
            other += 1


if __name__ == "__main__":
    main()
