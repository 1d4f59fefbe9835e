#!/usr/bin/env python3
"""Makes a directory of WordPerfect macros among other files, for timing kirvo.

    bench/make_fixture.py DIR --macros N --others M [--non-macros K] [--all-aliases] [--seed S]

DIR gets N macros and K non-macro files named *.wpm (documents, text, empty and cut-off files),
in mixed case (memo17.wpm, MEMO18.WPM, Memo19.Wpm), among M other files: WordPerfect documents,
text files, backups, Editor macros, a part with long names that only an alias reaches. The
macro heads are laid out as the macro compiler writes them (see tests/data/real/README.md):
signature, document-area pointer at offset 4, file type 1 at offset 9, description offset 36 at
offset 32, the title, a zero byte, then the macro body. The same arguments always give the
same directory. DIR must not exist yet, or be empty. With --all-aliases every other file has a
name that is no 8.3 name (other000017.txt), so that each of them needs an alias.
"""

import argparse
import os
import random
import struct
import sys

TITLES = [
    "Memo",
    "Print a No. 10 envelope from the address",
    "Insert the standard closing paragraph",
    "Sign-off: Yours sincerely",
    "Letterhead with date and reference line",
    "Fax cover sheet, one page",
    "Two-column newsletter layout",
    "Mail merge: labels 3 x 10",
    "Table of contents from marked headings",
    "Swap two paragraphs",
    "Print the current page twice",
    "Save, then back up to drive A:",
    "Invoice form with running total",
    "Brief an M\xfcller: Gr\xfc\xdfe aus K\xf6ln",
    "Minutes of the weekly meeting",
    "",
]

MACRO_STEMS = ["memo", "lett", "env", "sign", "fax", "news", "mrg", "toc", "swap", "inv"]
OTHER_KINDS = [".doc", ".txt", ".bak", ".wp", ".dat", ".lst", ".edm", ""]
LONG_WORDS = ["Quarterly report", "Letter to", "Meeting notes", "Draft", "Budget", "Old copy"]

# A few WordPerfect key codes, as the compiler stores a macro body: 16-bit words.
BODY_WORDS = [0x8025, 0x800A, 0x8009, 0x8017, 0x8008] + [ord(c) for c in "MEMORANDUM To: From:"]


def macro_head_and_body(title, rng, file_type=1):
    """The bytes of a compiled macro (or, with file type 10, a document) with this title."""
    text = title.encode("latin-1")
    document_area = 16 + 16 + 4 + len(text) + 1
    prefix = b"\xffWPC" + struct.pack("<I", document_area) + bytes([1, file_type, 1, 1, 0, 0, 0, 0])
    index = bytes.fromhex("fbff0400280000000000" "0100") + struct.pack("<I", len(text) + 1)
    packet = struct.pack("<I", 36) + text + b"\0"
    words = [rng.choice(BODY_WORDS) for _ in range(rng.randrange(8, 60))]
    body = b"".join(struct.pack("<H", w) for w in words) + b"\0\0\0"
    return prefix + index + packet + body


def mixed_case(name, i):
    """memo17.wpm, MEMO18.WPM, Memo19.Wpm in turn."""
    kind = i % 3
    if kind == 0:
        return name.lower()
    if kind == 1:
        return name.upper()
    return ".".join(part.capitalize() for part in name.split("."))


def non_macro_content(i, rng):
    kind = i % 4
    if kind == 0:  # a WordPerfect document that happens to end in .wpm
        return macro_head_and_body(rng.choice(TITLES[:-1]), rng, file_type=10)
    if kind == 1:  # plain text
        return b"Notes kept with the macros.\r\nNothing to run here.\r\n" * rng.randrange(1, 5)
    if kind == 2:  # an empty file
        return b""
    return b"\xffWP"  # cut off inside the signature


def other_content(extension, rng):
    if extension in (".doc", ".wp"):
        return macro_head_and_body(rng.choice(TITLES[:-1]), rng, file_type=10)
    if extension == ".edm":
        return macro_head_and_body(rng.choice(TITLES), rng)
    if extension in (".txt", ".lst", ""):
        return b"The quick brown fox jumps over the lazy dog.\r\n" * rng.randrange(1, 8)
    return bytes(rng.randrange(256) for _ in range(rng.randrange(16, 400)))


def write(directory, name, data):
    with open(os.path.join(directory, name), "xb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--macros", type=int, required=True, help="macro files *.wpm")
    parser.add_argument("--others", type=int, required=True, help="files of other kinds")
    parser.add_argument("--non-macros", type=int, default=0, help="non-macro files *.wpm")
    parser.add_argument("--long-names", type=float, default=0.1,
                        help="share of the other files that have long names (default 0.1)")
    parser.add_argument("--all-aliases", action="store_true",
                        help="name every other file so that it needs an alias")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    os.makedirs(args.directory, exist_ok=True)
    if os.listdir(args.directory):
        sys.exit(f"make_fixture: {args.directory} is not empty")
    rng = random.Random(args.seed)

    # Numbers run on across the stems, so no two names differ in case alone.
    for i in range(args.macros):
        name = mixed_case(f"{MACRO_STEMS[i % len(MACRO_STEMS)]}{i}.wpm", i)
        write(args.directory, name, macro_head_and_body(TITLES[i % len(TITLES)], rng))
    for i in range(args.non_macros):
        write(args.directory, mixed_case(f"odd{i}.wpm", i), non_macro_content(i, rng))
    long_every = round(1 / args.long_names) if args.long_names > 0 else 0
    for i in range(args.others):
        extension = OTHER_KINDS[i % len(OTHER_KINDS)]
        if args.all_aliases:
            name = mixed_case(f"other{i:06d}{extension}", i)
        elif long_every and i % long_every == 0:
            name = f"{LONG_WORDS[i % len(LONG_WORDS)]} {i}{extension}"
        else:
            name = mixed_case(f"f{i}{extension}", i)
        write(args.directory, name, other_content(extension, rng))


if __name__ == "__main__":
    main()
