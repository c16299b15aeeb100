#!/usr/bin/env python3
"""Writes variants of a starkit that tavel built, for the tests of its unpacker.

    kitzip.py KIT OUT CASE [N]

The variant keeps KIT's script header (everything up to its Ctrl-Z byte) and
follows it with an archive of KIT's own entries, changed as CASE says:

    zipfile N   Python's zipfile writes the entries and N more small files
                under filler/ (with 65,535 or more entries it writes ZIP64
                end records)
    zip64       every size, offset and count in its ZIP64 form: ZIP64 extra
                fields, a ZIP64 end record and its locator
    shifted     offsets counted from the start of the archive, not the file
    cut22       the last 22 bytes (the end record) cut off
    cutcd       10 bytes cut out of the middle of the central directory
    count0      the end record counts no entries
    climb       one more entry named ../evil.txt
    absolute    one more entry named /abs.txt
    encrypted   main.tcl flagged as encrypted
    method      main.tcl compressed with an unknown method
    bomb        one more entry that inflates to 2.5 GiB and says so
    liar        one more entry that inflates to 2.5 GiB and claims 1,000 bytes
    crc         main.tcl with a wrong checksum
    twice       main.tcl twice
    nomain      no main.tcl
    local       main.tcl's local header offset pointing at nothing
    short       main.tcl's compressed size larger than the data it has
    overlap     main.tcl first, declaring 10 bytes more than it has, which
                run over the next entry, filler.txt
"""
import struct
import sys
import zipfile
import zlib


def header(kit):
    data = open(kit, "rb").read()
    return data[: data.index(b"\x1a") + 1]


def zeros(size):
    """A raw deflate stream of `size` zero bytes (a multiple of 1 MiB), made
    of one fully flushed block repeated, so that it is quick to make."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = c.compress(bytes(1 << 20)) + c.flush(zlib.Z_FULL_FLUSH)
    return block * (size >> 20) + b"\x03\x00"


class Entry:
    def __init__(self, name, data, mode=0o644):
        self.name = name.encode()
        self.size = len(data)
        self.crc = zlib.crc32(data)
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        self.data = c.compress(data) + c.flush()
        self.method = 8
        self.flags = 0
        self.mode = mode
        self.csize = None  # the declared compressed size, when not the data's


def write(out, head, entries, zip64=False, shift=False, count=None, offsets=None):
    body = bytearray(head)
    base = len(head) if shift else 0
    cd = bytearray()
    for i, e in enumerate(entries):
        offset = len(body) - base
        clen = len(e.data) if e.csize is None else e.csize
        body += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e.flags, e.method, 0, 0x5021, e.crc, clen, e.size,
                            len(e.name), 0) + e.name + e.data
        if offsets and i in offsets:
            offset = offsets[i]
        extra = b""
        csize, usize, local = clen, e.size, offset
        if zip64:
            extra = struct.pack("<HHQQQ", 1, 24, usize, csize, local)
            csize = usize = local = 0xFFFFFFFF
        cd += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 45 if zip64 else 20, e.flags, e.method, 0,
                          0x5021, e.crc, csize, usize, len(e.name), len(extra), 0, 0, 0, e.mode << 16,
                          local) + e.name + extra
    cdoff = len(body) - base
    body += cd
    n = len(entries) if count is None else count
    if zip64:
        z64 = len(body) - base
        body += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(cd), cdoff)
        body += struct.pack("<IIQI", 0x07064B50, 0, z64, 1)
        body += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        body += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(cd), cdoff, 0)
    open(out, "wb").write(body)
    return cdoff + base, len(cd)


def main():
    kit, out, case = sys.argv[1:4]
    head = header(kit)
    with zipfile.ZipFile(kit) as z:
        own = [(i.filename, z.read(i), (i.external_attr >> 16) & 0o777) for i in z.infolist()]
    if case == "zipfile":
        with open(out, "wb") as f:
            f.write(head)
            with zipfile.ZipFile(f, "w", zipfile.ZIP_DEFLATED) as z:
                for name, data, _ in own:
                    z.writestr(name, data)
                for i in range(int(sys.argv[4])):
                    z.writestr("filler/%05d.txt" % i, "%d\n" % i)
        return
    entries = [Entry(name, data, mode or 0o644) for name, data, mode in own]
    main_tcl = next(e for e in entries if e.name == b"main.tcl")
    kw = {}
    if case == "zip64":
        kw["zip64"] = True
    elif case == "shifted":
        kw["shift"] = True
    elif case == "count0":
        kw["count"] = 0
    elif case in ("climb", "absolute"):
        entries.append(Entry("../evil.txt" if case == "climb" else "/abs.txt", b"evil\n"))
    elif case == "encrypted":
        main_tcl.flags |= 1
    elif case == "method":
        main_tcl.method = 12
    elif case in ("bomb", "liar"):
        big = Entry("big.dat", b"")
        big.data = zeros(2560 << 20)
        big.size = 2560 << 20 if case == "bomb" else 1000
        entries.append(big)
    elif case == "crc":
        main_tcl.crc ^= 1
    elif case == "twice":
        entries.append(main_tcl)
    elif case == "nomain":
        entries.remove(main_tcl)
    elif case == "local":
        kw["offsets"] = {entries.index(main_tcl): 3}
    elif case == "short":
        # The last entry's declared data reaches into the central directory.
        main_tcl.csize = len(main_tcl.data) + 64
        entries.remove(main_tcl)
        entries.append(main_tcl)
    elif case == "overlap":
        main_tcl.csize = len(main_tcl.data) + 10
        entries.remove(main_tcl)
        entries[:0] = [main_tcl, Entry("filler.txt", b"filler\n")]
    cdoff, cdsize = write(out, head, entries, **kw)
    data = open(out, "rb").read()
    if case == "cut22":
        data = data[:-22]
    elif case == "cutcd":
        data = data[: cdoff + cdsize // 2] + data[cdoff + cdsize // 2 + 10:]
    open(out, "wb").write(data)


main()
