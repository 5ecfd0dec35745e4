#!/usr/bin/env python3
"""The release package and the check kit, made by the Windows build on every build:

    python3 package.py release <ondrivel.exe> <source dir> <output dir> <zip name>
    python3 package.py checks <port_check.exe> <source dir> <output dir> <zip name>

Writes <output dir>/<zip name> holding, at its top level, ondrivel.exe, README.md and LICENSE
(release), or port_check.exe, README.txt (from tests/e2e/check_kit.txt, with Windows line ends)
and LICENSE (checks); and <zip name>.sha256 in the form "sha256sum --check" reads. A zip is the
same byte for byte wherever and whenever the same commit is built: the entries come in a fixed
order with fixed permissions and no extra fields (no owner, no access times), all dated to the
commit's time (SOURCE_DATE_EPOCH when set, else the commit's time from git, else 1980-01-01).
Files are rewritten only when their content changes.
"""
import hashlib
import io
import os
import subprocess
import sys
import time
import zipfile

# 1980-01-01 00:00:00 UTC: the earliest time a zip entry can carry.
EARLIEST_ZIP_TIME = 315532800

# Per package, its entries in order: (name in the zip, permissions, source, Windows line
# ends). The source is EXE for the exe named on the command line, otherwise a path in the
# sources. The exe is executable, the texts not.
EXE = None
PACKAGES = {
    "release": (("ondrivel.exe", 0o755, EXE, False), ("README.md", 0o644, "README.md", False),
                ("LICENSE", 0o644, "LICENSE", False)),
    "checks": (("port_check.exe", 0o755, EXE, False), ("README.txt", 0o644, "tests/e2e/check_kit.txt", True),
               ("LICENSE", 0o644, "LICENSE", False)),
}


def commit_time(source):
    given = os.environ.get("SOURCE_DATE_EPOCH", "")
    if given.isdigit():
        return int(given)
    try:
        # Only a checkout of its own counts: a copy of the sources that happens to lie inside
        # some other repository must not take that repository's time.
        top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                             capture_output=True, text=True, check=True).stdout.strip()
        if os.path.realpath(top) != os.path.realpath(source):
            return EARLIEST_ZIP_TIME
        stamp = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return int(stamp)
    except (OSError, subprocess.CalledProcessError, ValueError):
        return EARLIEST_ZIP_TIME


def entry_data(path, windows_line_ends):
    with open(path, "rb") as file:
        data = file.read()
    # Notepad before Windows 10 1809 shows a text with bare line feeds as one line.
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n") if windows_line_ends else data


def zip_bytes(entries, exe, source, stamp):
    # Zip entries hold the time as broken-down fields without a zone: UTC here, so that the
    # builder's time zone does not matter.
    date_time = time.gmtime(max(stamp, EARLIEST_ZIP_TIME))[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, mode, path, windows_line_ends in entries:
            entry = zipfile.ZipInfo(name, date_time)
            entry.create_system = 3  # Unix, so that the permissions below are read
            entry.external_attr = (0o100000 | mode) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            data = entry_data(exe if path is EXE else os.path.join(source, path), windows_line_ends)
            archive.writestr(entry, data, compresslevel=9)
    return out.getvalue()


def write_if_changed(path, data):
    try:
        with open(path, "rb") as file:
            if file.read() == data:
                return
    except OSError:
        pass
    with open(path, "wb") as file:
        file.write(data)


def main(argv):
    if len(argv) != 6 or argv[1] not in PACKAGES:
        print("\n".join(line.strip() for line in __doc__.strip().splitlines()[2:4]), file=sys.stderr)
        return 2
    kind, exe, source, output, name = argv[1:]
    data = zip_bytes(PACKAGES[kind], exe, source, commit_time(source))
    write_if_changed(os.path.join(output, name), data)
    digest = hashlib.sha256(data).hexdigest()
    write_if_changed(os.path.join(output, name + ".sha256"), f"{digest}  {name}\n".encode())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
