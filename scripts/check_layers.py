#!/usr/bin/env python3
"""Fails when an include under src/ goes up a layer, or when a Windows header is included
outside the win32 backend.

    scripts/check_layers.py [source root]

Each file belongs to the layer of its folder under src/ (src/platform/win32 and
src/platform/sim are layers of their own, the rest of src/platform is the port). A quoted
include "<folder>/..." names the layer it reaches. Which layers a layer may include is not
written here: it is what the build links, read from CMakeLists.txt and cmake/*.cmake. A
layer's target (`ondrivel_library(<target> src/<folder> <links>...)`, or an executable
built from src/<folder>) may include the layers of the targets it links, and theirs in
turn. Prints one line per violation and exits 1 when there is any; a violation listed in
KNOWN_EXCEPTIONS is printed as such and does not fail, but an exception that no longer
happens does, so the list cannot go stale.
"""
import pathlib
import re
import sys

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


CMAKE_CALL = re.compile(r"^[ \t]*(ondrivel_library|add_library|add_executable|target_link_libraries)\(([^)]*)\)",
                        re.MULTILINE)
LINK_SCOPES = {"PUBLIC", "PRIVATE", "INTERFACE"}


def build_links(root):
    """The layers' links as the build states them: {layer: set of layers it links directly},
    or an error text. A target is a layer's when its sources are a folder of src/."""
    files = [root / "CMakeLists.txt"] + sorted((root / "cmake").glob("*.cmake"))
    calls = []
    for path in files:
        text = "\n".join(line.split("#", 1)[0] for line in path.read_text(encoding="utf-8").splitlines())
        calls += [(command, arguments.split()) for command, arguments in CMAKE_CALL.findall(text)]
    layer_of_target = {}
    linked = {}  # target -> the targets it links
    for command, arguments in calls:
        if not arguments:
            continue
        target = arguments[0]
        if command == "ondrivel_library" and len(arguments) >= 2:
            folder = pathlib.PurePosixPath(arguments[1]).parts
            layer_of_target[target] = layer_of_path(folder[1:]) if folder[:1] == ("src",) else None
            linked.setdefault(target, []).extend(arguments[2:])
        elif command in ("add_library", "add_executable"):
            for argument in arguments[1:]:
                match = re.search(r"(?:^|/)src/(.+)/[^/]+\.cpp$", argument)
                if match:
                    layer_of_target.setdefault(target, layer_of_path(pathlib.PurePosixPath(match.group(1)).parts))
        elif command == "target_link_libraries":
            linked.setdefault(target, []).extend(a for a in arguments[1:] if a not in LINK_SCOPES)
    links = {layer: set() for layer in layer_of_target.values() if layer is not None}
    for target, layer in layer_of_target.items():
        if layer is None:
            return None, f"the target {target} is built from a folder of src/ that is no layer"
        links[layer] |= {layer_of_target[t] for t in linked.get(target, []) if t in layer_of_target} - {layer}
    missing = LAYER_FOLDERS - {layer.split("/")[0] for layer in links}
    if missing:
        return None, "no target of the build is made from src/" + ", src/".join(sorted(missing))
    return links, None


def reachable(links):
    """Every layer each layer reaches through its links, or the layers on a cycle."""
    allowed = {}
    for start in links:
        seen = set()
        pending = list(links[start])
        while pending:
            layer = pending.pop()
            if layer not in seen:
                seen.add(layer)
                pending.extend(links.get(layer, ()))
        allowed[start] = seen
    cyclic = sorted(layer for layer, seen in allowed.items() if layer in seen)
    return allowed, cyclic


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = root / "src"
    links, error = build_links(root)
    if error:
        print(f"layers: cannot read the build's links: {error}")
        return 1
    allowed, cyclic = reachable(links)
    violations = []  # (file, message, exception key or None)
    for layer in cyclic:
        violations.append((f"src/{layer}", "reaches itself through the build's links (a cycle)", None))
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
            if target in allowed.get(own, set()):
                continue
            violations.append((where, f"({own}) includes \"{name}\" ({target}), which its target does not link",
                               (relative, target)))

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
