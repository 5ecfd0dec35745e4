#!/usr/bin/env python3
"""Fails when an include under src/ goes up a layer, or when a Windows header is included
outside the win32 backend.

    scripts/check_layers.py [source root]

Each file belongs to the layer of its folder under src/ (src/platform/win32 and
src/platform/sim are layers of their own, the rest of src/platform is the port). A quoted
include "<folder>/..." names the layer it reaches. Prints one line per violation and exits
1 when there is any; a violation listed in KNOWN_EXCEPTIONS is printed as such and does not
fail, but an exception that no longer happens does, so the list cannot go stale.
"""
import pathlib
import re
import sys

# Which layers each layer may include, besides itself. Arrows point down: common uses
# nothing; the port uses common; the subsystems use common and the port, and the few
# neighbours listed; app uses every layer of the program; main, the entry point, uses app
# and the win32 backend. The two backends use the port; neither the program nor the other
# backend includes a backend.
ALLOWED = {
    "common": set(),
    "platform": {"common"},
    "platform/sim": {"common", "platform"},
    "platform/win32": {"common", "platform"},
    "adapters": {"common", "platform"},
    # The samplers keep each adapter's record (GpuAdapter) beside its readings.
    "engines": {"common", "platform", "adapters"},
    # The strip shows readings and adapter names; the tray and the strip may share drawing
    # helpers (neither uses the other today).
    "render": {"common", "platform", "adapters", "engines", "tray"},
    "tray": {"common", "platform", "render"},
    # The report reads adapters and samples engines as the program does.
    "probe": {"common", "platform", "adapters", "engines"},
    "app": {"common", "platform", "adapters", "engines", "render", "tray", "probe"},
    # The entry point puts a backend and the program together: the one layer above app, and
    # the only one besides the backends' own that may include a backend.
    "main": {"common", "platform", "platform/win32", "adapters", "engines", "render", "tray", "probe", "app"},
}

# (file, included layer): known upward includes, each with the reason it is still there.
KNOWN_EXCEPTIONS = set()

# Headers of the Windows SDK (and of MinGW-w64's copy of it), by name.
WINDOWS_HEADER = re.compile(
    r"^(windows|windef|winbase|winuser|wingdi|winreg|winnt|winerror|winternl|winsock2?|winver|"
    r"minwindef|minwinbase|ntstatus|ntdef|basetsd|guiddef|initguid|unknwn|objbase|ole2|wtypes|"
    r"shellapi|shlobj|shlwapi|commctrl|dwmapi|powrprof|psapi|tlhelp32|versionhelpers|"
    r"pdh|pdhmsg|d3dkmthk|d3d\w*|dxgi\w*|\w+api)\.h$",
    re.IGNORECASE,
)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
LAYER_FOLDERS = {"common", "platform", "adapters", "engines", "render", "tray", "probe", "app", "main"}


def layer_of_path(parts):
    """The layer of a path given as folder parts below src/ (the file name excluded)."""
    if not parts or parts[0] not in LAYER_FOLDERS:
        return None
    if parts[0] == "platform" and len(parts) > 1 and parts[1] in ("sim", "win32"):
        return "platform/" + parts[1]
    return parts[0]


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = root / "src"
    violations = []  # (file, message, exception key or None)
    uses = {}  # layer -> the other layers it includes, as allowed
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".hpp", ".cpp", ".h", ".cc", ".ipp", ".inl"):
            continue
        relative = path.relative_to(root).as_posix()
        own = layer_of_path(path.relative_to(src).parts[:-1])
        if own is None:
            violations.append((relative, "is in no layer (a folder of src/ the check does not know)", None))
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, name = match.groups()
            where = f"{relative}:{number}"
            if bracket == "<":
                if own != "platform/win32" and WINDOWS_HEADER.match(pathlib.PurePosixPath(name).name):
                    violations.append((where, f"includes the Windows header <{name}> outside src/platform/win32", None))
                continue
            target = layer_of_path(pathlib.PurePosixPath(name).parts[:-1])
            if target is None or target == own:
                continue
            if target in ALLOWED[own]:
                uses.setdefault(own, set()).add(target)
                continue
            violations.append((where, f"({own}) includes \"{name}\" ({target}), which it may not use",
                               (relative, target)))

    # Layers allowed to use each other (render and tray) must not do so both ways.
    for own, targets in sorted(uses.items()):
        for target in sorted(targets):
            if own < target and own in uses.get(target, set()):
                violations.append((f"src/{own} and src/{target}", "include each other (a cycle)", None))

    failed = False
    seen_exceptions = set()
    for where, message, key in violations:
        if key in KNOWN_EXCEPTIONS:
            seen_exceptions.add(key)
            print(f"known exception: {where} {message}")
        else:
            failed = True
            print(f"layering violation: {where} {message}")
    for key in sorted(KNOWN_EXCEPTIONS - seen_exceptions):
        failed = True
        print(f"stale exception: {key[0]} no longer includes {key[1]}; remove it from KNOWN_EXCEPTIONS")
    print("layers: " + ("violations found" if failed else "ok"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
