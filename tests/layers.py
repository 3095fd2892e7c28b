#!/usr/bin/env python3
"""Fails when a folder of src/ includes a folder above it.

The layers run one way: core is the bottom; wechat and platform stand on it;
windowkit (shared window helpers) on platform; the feature folders on those;
the main window, the composition root, on everything; nothing includes app/.
"""
import pathlib
import re
import sys

FEATURES = {"alerts", "capture", "webwin", "signin", "upkeep"}
ALLOWED = {
    "core": {"core"},
    "wechat": {"core", "wechat"},
    "platform": {"core", "platform"},
    "windowkit": {"core", "platform", "windowkit"},
    "mainwindow": {"core", "wechat", "platform", "windowkit", "mainwindow"} | FEATURES,
}
for feature in FEATURES:
    ALLOWED[feature] = {"core", "wechat", "platform", "windowkit"} | FEATURES

src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1] / "src")
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
faults = []
for path in sorted(src.rglob("*")):
    if path.suffix not in {".h", ".cpp"}:
        continue
    folder = path.relative_to(src).parts[0]
    if folder not in ALLOWED:
        faults.append(f"{path.relative_to(src)}: folder {folder} has no place in the layers")
        continue
    for target in include.findall(path.read_text(encoding="utf-8")):
        top = target.split("/")[0]
        if "/" in target and (src / top).is_dir() and top not in ALLOWED[folder]:
            faults.append(f"{path.relative_to(src)}: includes {target}")
for fault in faults:
    print(fault)
print(f"{len(faults)} layer faults" if faults else "layers: every include runs downwards")
sys.exit(1 if faults else 0)
