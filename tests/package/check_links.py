#!/usr/bin/env python3
"""Every relative link of the README and the guides leads somewhere.

    tests/package/check_links.py README.md doc/*.md

A link names a file that exists and, after '#', a heading of that file, as
the anchor a Markdown renderer makes of it: lower case, punctuation dropped
but for '-' and '_', blanks as '-'. Prints each broken link with its file
and line and exits 1, or exits 0.
"""
import os
import re
import sys


def anchors(path):
    found = set()
    fenced = False
    with open(path, encoding="utf-8") as text:
        for line in text:
            if line.startswith("```"):
                fenced = not fenced
            heading = None if fenced else re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
            if heading:
                title = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower())
                found.add(title.replace(" ", "-"))
    return found


def main(paths):
    broken = 0
    for path in paths:
        with open(path, encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                for link in re.findall(r"\]\(([^)\s]+)\)", line):
                    if re.match(r"[a-z]+:", link):
                        continue
                    target, _, anchor = link.partition("#")
                    file = os.path.normpath(os.path.join(os.path.dirname(path), target)) if target else path
                    if not os.path.isfile(file):
                        print(f"{path}:{number}: {link}: no file {file}")
                        broken += 1
                    elif anchor and anchor not in anchors(file):
                        print(f"{path}:{number}: {link}: no heading #{anchor} in {file}")
                        broken += 1
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
