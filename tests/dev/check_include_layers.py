#!/usr/bin/env python3
"""Checks that the product's #include "..." lines keep the layering.

Usage: check_include_layers.py SOURCE_DIR

Reads every quoted include of the product folders and fails, naming the
file and the include, on
- a folder including a header of a folder above it in its own tree (a
  subfolder its parent's, as dsp/detail/ of dsp/): the parent includes the
  subfolder, so the two would need each other;
- a layer including one it may not know (LAYERS below, the map in
  CONTRIBUTING.md): fft/ nothing of dsp/, dsp/ nothing of the hosts, the
  base services nothing of the effect, cpu/ nothing above it, the tool's
  job folders nothing of the command line;
- a header of a detail/ folder included from outside the folder that holds
  the detail/ (and its subfolders), or from a header of a layer's own
  folder (fft/, dsp/, ...: what other layers include), so that no public
  header shows the internals;
- an include circle between folders, with one include for each step
  (every circle: each group of folders that need one another).
"""

import os
import re
import sys

# The product folders: each one, with every folder below it, is read.
PRODUCT_ROOTS = ("cpu", "fft", "dsp", "au", "platform", "state", "cli", "lv2", "tools")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".mm", ".inc")

# Each layer and what it may include directly; through those it may use
# what they may (an arrow only ever points down). A folder belongs to the
# longest layer name that prefixes it (dsp/tracking/ to dsp); its own
# subfolders it may include, its parents never. An entry ending in .h allows
# that header alone.
LAYERS = {
    "cpu": [],
    "fft": ["cpu"],
    "dsp": ["fft"],
    "platform": ["cpu"],
    "au/base": ["platform", "cpu"],
    "au/quelo": ["au/base", "dsp"],
    "state": ["platform"],
    "lv2": ["dsp"],
    "tools": ["dsp"],
    "cli/files": [],
    "cli/analysis": ["dsp"],
    "cli/host": ["au/quelo", "state"],
    "cli/report": ["cli/analysis", "cli/files/file_error.h"],
    "cli": ["cli/files", "cli/analysis", "cli/host", "cli/report", "state"],
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)


def layer_of(folder):
    parts = folder.split("/")
    for n in range(len(parts), 0, -1):
        name = "/".join(parts[:n])
        if name in LAYERS:
            return name
    return None


def allowed_uses(layer):
    """The layers and single headers a layer may include, transitively."""
    seen, todo = set(), [layer]
    while todo:
        for used in LAYERS.get(todo.pop(), []):
            if used not in seen:
                seen.add(used)
                if not used.endswith(".h"):
                    todo.append(used)
    return seen


def read_includes(source_dir):
    """(file, line number, included path) for every quoted include."""
    found = []
    for root in PRODUCT_ROOTS:
        for folder, subfolders, files in os.walk(os.path.join(source_dir, root)):
            subfolders.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, source_dir).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    line = text.count("\n", 0, match.start()) + 1
                    included = match.group(1)
                    if "/" not in included:  # beside the file
                        included = os.path.dirname(relative) + "/" + included
                    found.append((relative, line, included))
    return found


def is_below(folder, other):
    return folder.startswith(other + "/")


def rule_faults(file, included):
    folder, target = os.path.dirname(file), os.path.dirname(included)
    if folder == target:
        return []
    if target.split("/")[0] not in PRODUCT_ROOTS:
        return ["a header outside the product folders"]
    if is_below(folder, target):
        return ["a subfolder includes its parent folder %s/" % target]
    faults = []
    parts = target.split("/")
    if "detail" in parts:
        owner = "/".join(parts[: parts.index("detail")])
        if folder != owner and not is_below(folder, owner):
            faults.append("a header of %s/ outside %s/" % (target, owner))
        elif folder in LAYERS and file.endswith((".h", ".hpp")):
            faults.append("a header of %s/ in a header other layers include" % target)
    own, used = layer_of(folder), layer_of(target)
    if own is None:
        faults.append("a file of a folder with no layer (add %s/ to LAYERS)" % folder)
    elif used is None:
        faults.append("a folder with no layer (add %s/ to LAYERS)" % target)
    elif own != used and not is_below(used, own):
        uses = allowed_uses(own)
        if used not in uses and included not in uses:
            faults.append("%s/ may not know %s/" % (own, used))
    return faults


def strongly_connected(edges):
    """The folder graph's components of more than one folder (Tarjan)."""
    index, low, stack, on_stack, components = {}, {}, [], set(), []

    def visit(folder):
        index[folder] = low[folder] = len(index)
        stack.append(folder)
        on_stack.add(folder)
        for target in sorted(edges.get(folder, {})):
            if target not in index:
                visit(target)
                low[folder] = min(low[folder], low[target])
            elif target in on_stack:
                low[folder] = min(low[folder], index[target])
        if low[folder] == index[folder]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == folder:
                    break
            if len(component) > 1:
                components.append(sorted(component))

    for folder in sorted(edges):
        if folder not in index:
            visit(folder)
    return components


def circle_in(component, edges):
    """A circle through the component's first folder, within the component."""
    start, members = component[0], set(component)
    paths, todo = {start: [start]}, [start]
    while todo:  # breadth first: the shortest way round
        folder = todo.pop(0)
        for target in sorted(edges.get(folder, {})):
            if target == start:
                return paths[folder] + [start]
            if target in members and target not in paths:
                paths[target] = paths[folder] + [target]
                todo.append(target)
    return component + [start]


def faults_in(source_dir):
    """The faults' lines (empty when the tree keeps the map), the number of
    includes read and of folders that include another."""
    includes = read_includes(source_dir)
    faults = []
    edges = {}  # folder -> {included folder: (file, line, include)}
    for file, line, included in includes:
        for fault in rule_faults(file, included):
            faults.append('%s:%d: #include "%s": %s' % (file, line, included, fault))
        folder, target = os.path.dirname(file), os.path.dirname(included)
        if folder != target:
            edges.setdefault(folder, {}).setdefault(target, (file, line, included))
    for component in strongly_connected(edges):
        circle = circle_in(component, edges)
        faults.append("include circle: " + " -> ".join(f + "/" for f in circle))
        for folder, target in zip(circle, circle[1:]):
            file, line, included = edges[folder][target]
            faults.append('  %s:%d: #include "%s"' % (file, line, included))
        if len(component) > len(circle) - 1:
            faults.append("  (one way round; these need one another: %s)" % ", ".join(f + "/" for f in component))
    return faults, len(includes), len(edges)


def main(argv):
    if len(argv) != 2:
        print("usage: check_include_layers.py SOURCE_DIR", file=sys.stderr)
        return 2
    faults, includes, folders = faults_in(argv[1])
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("include layers: %d includes, %d folders that include another: the map holds" % (includes, folders))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
