#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, bottom to top, and what each may include besides itself. A header belongs to the
layer of the longest folder prefix below that names it; docs/architecture.md draws the same
table. Tests, benchmarks and fuzz targets may include anything; nothing may include them.

Usage: check_layers.py SOURCE_ROOT
"""
import os
import re
import sys

BASE = {"base"}
DEPLOYMENT = BASE | {"deployment"}
STORE = DEPLOYMENT | {"store"}
CONFIG = STORE | {"config"}
SYNC_PROTOCOL = CONFIG | {"sync/protocol"}
SYNC = SYNC_PROTOCOL | {"sync/transport", "sync/client", "sync/service"}
CAPTURE = CONFIG | {"platform", "capture"}
APP = CAPTURE | SYNC | {"app"}

# unit: (folder prefixes that make it up, units it may include)
LAYERS = {
    "base": (["base/"], BASE),
    "deployment": (["config/Deployment.", "config/BuiltinDeployment."], DEPLOYMENT),
    "store": (["store/"], STORE),
    "config": (["config/"], CONFIG),
    "platform": (["platform/"], BASE | {"platform"}),
    "capture": (["capture/"], CAPTURE),
    "sync/protocol": (["sync/protocol/"], SYNC_PROTOCOL),
    "sync/transport": (["sync/transport/"], SYNC_PROTOCOL | {"sync/transport"}),
    "sync/client": (["sync/client/"], SYNC_PROTOCOL | {"sync/transport", "sync/client"}),
    "sync/service": (["sync/service/"], CONFIG | {"sync/service"}),
    "server/storage": (["server/storage/"], STORE | {"sync/protocol", "server/storage"}),
    "server/common": (["server/common/"], CONFIG | {"server/common"}),
    "server/syncd": (["server/syncd/"],
                     SYNC_PROTOCOL | {"sync/transport", "server/common", "server/storage", "server/syncd"}),
    "server/serviced": (["server/serviced/"], CONFIG | {"sync/service", "server/common", "server/serviced"}),
    "app": (["app/"], APP),
    "ui": (["ui/"], APP | {"ui"}),
    "tools": (["tools/"], SYNC | {"tools"}),
    # Free to include any layer; no layer may include them.
    "tests": (["tests/", "bench/", "fuzz/"], None),
}

PREFIXES = sorted(((p, unit) for unit, (prefixes, _) in LAYERS.items() for p in prefixes),
                  key=lambda pu: -len(pu[0]))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".cpp", ".h", ".c", ".cc")


def unit_of(path):
    for prefix, unit in PREFIXES:
        if path.startswith(prefix):
            return unit
    return None


def check(root):
    faults = []
    for top in sorted({p.split("/")[0] for p, _ in PREFIXES}):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(SOURCES):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
                unit = unit_of(path)
                allowed = LAYERS[unit][1] if unit else None
                if allowed is None:
                    continue
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    target = unit_of(match.group(1))
                    if target is None or target == unit or target in allowed:
                        continue
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f'{path}:{line}: the {unit} layer includes "{match.group(1)}" of {target}')
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers; see docs/architecture.md", file=sys.stderr)
        return 1
    print("every include keeps to the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
