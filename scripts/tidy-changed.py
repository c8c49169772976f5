#!/usr/bin/env python3
"""Runs clang-tidy 14 with the project's .clang-tidy over the code that a change wrote, and fails
on any finding there: tidy-changed.py [BUILD_FOLDER]

The change is what differs from the merge base with main, the working tree included (on main
itself that is only what is not committed); where there is no main, it is the last commit. Each
touched source is checked, and each touched header through the source of the same name beside it;
findings count only on the lines that the change wrote, so code it did not touch is left as it is.
The compile commands come from the build folder, the clang sanitizer build (build/sanitize) unless
another is named, such as the gcc debug build; it must be built, for its generated sources.
clang-tidy reads each unit's precompiled-header list as a plain header: a precompiled form beside
it may come from gcc, which clang cannot read. A unit whose first line says that it does not build,
on purpose, is one that a test expects the build to refuse, and is left out."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path


# The first line of a unit that must not build
NOT_BUILDING_MARK = "// Does not build, on purpose"


def git(*arguments):
    return subprocess.run(["git", *arguments], capture_output=True, text=True).stdout.strip()


def change_base():
    for branch in ("main", "origin/main"):
        base = git("merge-base", "HEAD", branch)
        if base:
            return base
    # A first commit is compared with the empty tree
    empty_tree = git("hash-object", "-t", "tree", "/dev/null")
    return git("rev-parse", "--verify", "-q", "HEAD~1") or empty_tree


def written_lines(base):
    """The line ranges that the change wrote, by file; files only moved or shortened have none"""
    diff = git("diff", "-U0", "--no-color", "--diff-filter=d", base, "--", "*.cpp", "*.h",
               ":!:Fuzz/Corpus/*", ":!:Fuzz/Reproducers/*")
    ranges = {}
    name = None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            name = line[6:]
        elif match := re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line):
            start, count = int(match[1]), int(match[2] or 1)
            if count:
                ranges.setdefault(name, []).append([start, start + count - 1])
    return ranges


def must_not_build(source):
    """Whether the source is a unit that a test builds to see the build refuse it, which says so
    in its first line"""
    with open(source, encoding="utf-8", errors="replace") as unit:
        return unit.readline().startswith(NOT_BUILDING_MARK)


def commands_without_precompiled_headers(folder, into):
    """Writes the build's compile commands into the folder `into`, each forced include of a
    precompiled-header list pointing at a copy of that list with no precompiled form beside it"""
    entries = json.loads((Path(folder) / "compile_commands.json").read_text())
    copies = {}

    def plain_copy(header):
        if header not in copies:
            copy = Path(into) / str(len(copies)) / Path(header).name
            copy.parent.mkdir()
            shutil.copyfile(header, copy)
            copies[header] = str(copy)
        return copies[header]

    for entry in entries:
        entry["command"] = re.sub(
            r"-include (\S+cmake_pch\.hxx)", lambda match: "-include " + plain_copy(match[1]),
            entry["command"]).replace(" -Winvalid-pch", "")
    (Path(into) / "compile_commands.json").write_text(json.dumps(entries))


def main():
    os.chdir(Path(__file__).resolve().parent.parent)
    folder = sys.argv[1] if len(sys.argv) > 1 else "build/sanitize"
    commands = Path(folder) / "compile_commands.json"
    if not commands.is_file():
        sys.exit(f"tidy: no compile commands in {folder}; build it first (cmake --preset sanitize)")
    compiled = {entry["file"] for entry in json.loads(commands.read_text())}

    base = change_base()
    ranges = written_lines(base)
    sources = set()
    for name in ranges:
        source = re.sub(r"\.h$", ".cpp", name)
        if str(Path.cwd() / source) in compiled and not must_not_build(source):
            sources.add(source)
    sources = sorted(sources)
    written = f"{len(ranges)} file{'' if len(ranges) == 1 else 's'} written since {base[:12]}"
    if not sources:
        print(f"tidy: nothing to check for the {written}")
        return

    print(f"tidy: {len(sources)} sources for the {written}")
    line_filter = json.dumps([{"name": name, "lines": lines} for name, lines in ranges.items()])

    commands_folder = tempfile.mkdtemp(prefix="tidy-")
    commands_without_precompiled_headers(folder, commands_folder)

    def tidy(source):
        return subprocess.run(
            ["clang-tidy-14", "-p", commands_folder, "--quiet", "--warnings-as-errors=*",
             "--header-filter=.*", f"--line-filter={line_filter}", source],
            capture_output=True, text=True)

    failed = 0
    with ThreadPoolExecutor(os.cpu_count()) as pool:
        for source, result in zip(sources, pool.map(tidy, sources)):
            if result.returncode != 0:
                failed += 1
                print(result.stdout, end="")
                # Less the counts of the warnings that the filters held back
                for line in result.stderr.splitlines():
                    if not re.fullmatch(r"\d+ warnings? generated\.", line):
                        print(line, file=sys.stderr)
    shutil.rmtree(commands_folder)
    if failed:
        sys.exit(f"tidy: findings in {failed} of {len(sources)} sources")


if __name__ == "__main__":
    main()
