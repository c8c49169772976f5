#!/usr/bin/env python3
"""Lists the includes that run upward between the engine's areas.

The areas are the folders under Engine/; their order, lowest first, is the list under
"## Layers" in DEVELOPERS.md. An include in area A of a header in area B runs upward when B
stands above A in that list. Prints every such include, grouped by the pair of areas (an
arrow), and then the counts.

    python3 scripts/upward-includes.py          # from the repository's root
    python3 scripts/upward-includes.py --max 8  # fails when more arrows than that run upward
    python3 scripts/upward-includes.py --at main # the includes of a commit, by today's layers
"""

import argparse
import collections
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z]+)/')


def read_layers():
    text = (ROOT / "DEVELOPERS.md").read_text(encoding="utf-8")
    section = re.search(r"^## Layers\n(.*?)(?=^## |\Z)", text, re.M | re.S)
    if not section:
        sys.exit('DEVELOPERS.md has no "## Layers" section')
    layers = re.findall(r"^\d+\.\s+`([A-Za-z]+)/`", section.group(1), re.M)
    if not layers:
        sys.exit('DEVELOPERS.md lists no areas under "## Layers"')
    return layers


def git(*arguments):
    return subprocess.run(["git", *arguments], cwd=ROOT, check=True, capture_output=True,
                          text=True).stdout


def read_areas(revision):
    if revision:
        listing = git("ls-tree", "-d", "--name-only", f"{revision}:Engine")
        return set(listing.split())
    return {entry.name for entry in (ROOT / "Engine").iterdir() if entry.is_dir()}


def read_includes(revision):
    listing = git("grep", "-n", "-E", r'^\s*#\s*include\s+"[A-Za-z]+/',
                  *([revision] if revision else []), "--", "Engine/*/*")
    for line in listing.splitlines():
        if revision:
            line = line[len(revision) + 1:]
        path, number, code = line.split(":", 2)
        match = INCLUDE.match(code)
        if match:
            yield path, int(number), path.split("/")[1], match.group(1), code.strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--max", type=int, help="fail when more arrows than this run upward")
    parser.add_argument("--at", metavar="REVISION", help="read the engine of this commit")
    arguments = parser.parse_args()

    layers = read_layers()
    rank = {area: index for index, area in enumerate(layers)}
    folders = read_areas(arguments.at)
    unlisted = sorted(folders - rank.keys())
    if unlisted:
        sys.exit("areas missing from DEVELOPERS.md's layer list: " + ", ".join(unlisted))

    arrows = collections.defaultdict(list)
    for path, number, source, target, code in read_includes(arguments.at):
        if target in rank and target != source:
            arrows[(source, target)].append(f"{path}:{number}: {code}")

    upward = {pair: lines for pair, lines in arrows.items() if rank[pair[1]] > rank[pair[0]]}
    for (source, target), lines in sorted(upward.items(), key=lambda item: rank[item[0][0]]):
        print(f"{source} -> {target}")
        for line in lines:
            print("    " + line)
    lines = sum(len(found) for found in upward.values())
    print(f"{len(upward)} of {len(arrows)} arrows between areas run upward "
          f"({lines} include lines)")
    if arguments.max is not None and len(upward) > arguments.max:
        sys.exit(f"more than {arguments.max} arrows run upward")


if __name__ == "__main__":
    main()
