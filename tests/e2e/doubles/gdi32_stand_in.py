#!/usr/bin/env python3
"""The stand-in gdi32.dll's export list, from a real gdi32's export table.

    gdi32_stand_in.py def <gdi32.dll> <out.def>   the stand-in's module-definition file
    gdi32_stand_in.py names <dll>                  a DLL's exported names, one a line
    gdi32_stand_in.py forwards <dll>               "<name> <forwarder or ->", one a line
    gdi32_stand_in.py check <stand-in> <gdi32.dll>  exit 0 when the stand-in forwards exactly
                                                   that gdi32's names as it should; else the
                                                   differences, one a line

The stand-in exports every name of the given gdi32 as a forwarder to its renamed copy,
RENAMED, in the same folder, except the kernel graphics entry points the program uses, which
forward to kmt_double.dll (and are added when that gdi32 lacks them). It holds no code of
gdi32: only names, read from the export table of the DLL given at build time; the harness
checks them against the prefix's own gdi32 before each use.
"""
import struct
import sys

RENAMED = "wine_gdi32"
DOUBLE = "kmt_double"
KMT_ENTRY_POINTS = ("D3DKMTCloseAdapter", "D3DKMTEnumAdapters2", "D3DKMTQueryAdapterInfo", "D3DKMTQueryStatistics")


def exports(path):
    """[(name, forwarder or None)] from a PE image's export directory, in name order."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    export_rva, export_size = struct.unpack_from("<II", data, directories)
    table = optional + optional_size
    spans = [struct.unpack_from("<IIII", data, table + 40 * i + 8) for i in range(sections)]

    def offset(rva):
        for virtual_size, address, raw_size, raw_at in spans:
            if address <= rva < address + max(virtual_size, raw_size):
                return rva - address + raw_at
        sys.exit(f"{path}: RVA {rva:#x} lies in no section")

    def text(rva):
        at = offset(rva)
        return data[at:data.index(b"\0", at)].decode("ascii")

    if export_rva == 0:
        return []
    (functions_count, names_count, functions, names, ordinals) = struct.unpack_from("<IIIII", data, offset(export_rva) + 20)
    found = []
    for i in range(names_count):
        name = text(struct.unpack_from("<I", data, offset(names) + 4 * i)[0])
        index = struct.unpack_from("<H", data, offset(ordinals) + 2 * i)[0]
        target = struct.unpack_from("<I", data, offset(functions) + 4 * index)[0]
        forwarder = text(target) if export_rva <= target < export_rva + export_size else None
        found.append((name, forwarder))
    return found


def forwarders_for(gdi32):
    """{name: forwarder} that a stand-in for this gdi32 must export."""
    names = {name for name, _ in exports(gdi32)} | set(KMT_ENTRY_POINTS)
    return {name: f"{DOUBLE if name in KMT_ENTRY_POINTS else RENAMED}.{name}" for name in names}


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "def":
        lines = ["LIBRARY gdi32.dll", "EXPORTS"]
        lines += [f"    {name} = {forwarder}" for name, forwarder in sorted(forwarders_for(sys.argv[2]).items())]
        open(sys.argv[3], "w").write("\n".join(lines) + "\n")
    elif len(sys.argv) == 4 and sys.argv[1] == "check":
        wanted = forwarders_for(sys.argv[3])
        have = dict(exports(sys.argv[2]))
        wrong = [f"{name}: {have.get(name) or 'missing'}, not {forwarder}" for name, forwarder in sorted(wanted.items())
                 if have.get(name) != forwarder]
        wrong += [f"{name}: not in {sys.argv[3]}" for name in sorted(set(have) - set(wanted))]
        print("\n".join(wrong))
        sys.exit(1 if wrong else 0)
    elif len(sys.argv) == 3 and sys.argv[1] == "names":
        for name, _ in exports(sys.argv[2]):
            print(name)
    elif len(sys.argv) == 3 and sys.argv[1] == "forwards":
        for name, forwarder in exports(sys.argv[2]):
            print(name, forwarder or "-")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
