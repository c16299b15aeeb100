#!/usr/bin/env python3
"""Writes a small hostile or damaged ZIP archive for the tests.

    craftzip.py KIND OUT
    craftzip.py DAMAGE IN OUT [OLD NEW]

KIND is one of:
  huge64      one entry whose ZIP64 field declares 4.2 GB of compressed bytes
  encrypted   one entry flagged as encrypted, its bytes plain
  climbing    an entry named ../../evil.txt
  absolute    an entry named /abs.txt
  zero        the end record counts no entries, the central directory is there
  overlapping two entries, the first declaring bytes that run over the second
  zip64       two entries, with ZIP64 end records and ZIP64 fields in both headers
The archives are built record by record, so that nothing normalises them.

DAMAGE copies the archive IN (a classic end record, no comment) to OUT with:
  cut22       the last 22 bytes (the end record) cut off
  cdcut       10 bytes cut out of the middle of the central directory
  nocount     the end record's entry counts set to 0
  rename      the entry OLD renamed NEW (of the same length) in both its headers
"""
import struct
import sys
import zlib


def local(name, data, flags=0, method=0, crc=None, csize=None, size=None, extra=b""):
    crc = zlib.crc32(data) if crc is None else crc
    csize = len(data) if csize is None else csize
    size = len(data) if size is None else size
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x5021, crc, csize, size,
                       len(name), len(extra)) + name + extra + data


def central(name, offset, data, flags=0, method=0, crc=None, csize=None, size=None, extra=b""):
    crc = zlib.crc32(data) if crc is None else crc
    csize = len(data) if csize is None else csize
    size = len(data) if size is None else size
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 0x0314, 20, flags, method, 0, 0x5021, crc, csize,
                       size, len(name), len(extra), 0, 0, 0, 0o100644 << 16, offset) + name + extra


def end(count, cd, offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(cd), offset, 0)


def archive(entries, count=None):
    """entries: (name, data, options) triples; options go to both headers."""
    body, cd = b"", b""
    for name, data, opts in entries:
        cd += central(name, len(body), data, **opts)
        body += local(name, data, **opts)
    return body + cd + end(len(entries) if count is None else count, cd, len(body))


def damage(kind, data, args):
    count, cd_size, cd_offset = struct.unpack("<HII", data[-12:-2])
    cd_start = len(data) - 22 - cd_size  # offsets may count from the file or from the archive
    if kind == "cut22":
        return data[:-22]
    if kind == "cdcut":
        middle = cd_start + cd_size // 2
        return data[:middle] + data[middle + 10:]
    if kind == "nocount":
        return data[:-14] + struct.pack("<HH", 0, 0) + data[-10:]
    if kind == "rename":
        old, new = args[0].encode(), args[1].encode()
        assert len(old) == len(new)
        out, at = bytearray(data), cd_start
        for _ in range(count):
            n, x, c = struct.unpack("<HHH", out[at + 28:at + 34])
            local = struct.unpack("<I", out[at + 42:at + 46])[0] + cd_start - cd_offset
            if out[at + 46:at + 46 + n] == old:
                out[at + 46:at + 46 + n] = new
                out[local + 30:local + 30 + n] = new
            at += 46 + n + x + c
        return bytes(out)
    sys.exit("unknown damage " + kind)


def main():
    if sys.argv[1] in ("cut22", "cdcut", "nocount", "rename"):
        with open(sys.argv[2], "rb") as f:
            data = f.read()
        with open(sys.argv[3], "wb") as f:
            f.write(damage(sys.argv[1], data, sys.argv[4:]))
        return
    kind, out = sys.argv[1], sys.argv[2]
    text = b"puts {hello}\n"
    if kind == "huge64":
        declared = 4200000000
        extra = struct.pack("<HHQQ", 1, 16, declared, declared)
        blob = archive([(b"lib/huge.tcl", text, dict(csize=0xFFFFFFFF, size=0xFFFFFFFF, extra=extra))])
    elif kind == "encrypted":
        blob = archive([(b"lib/secret.tcl", text, dict(flags=1))])
    elif kind == "climbing":
        blob = archive([(b"lib/ok.tcl", text, {}), (b"../../evil.txt", b"evil\n", {})])
    elif kind == "absolute":
        blob = archive([(b"/abs.txt", b"absolute\n", {})])
    elif kind == "zero":
        blob = archive([(b"main.tcl", text, {})], count=0)
    elif kind == "overlapping":
        second = local(b"lib/b.tcl", text)
        over = dict(csize=len(text) + len(second), size=len(text) + len(second), crc=0)
        first = local(b"lib/a.tcl", text, **over)
        body = first + second
        cd = central(b"lib/a.tcl", 0, text, **over) + central(b"lib/b.tcl", len(first), text)
        blob = body + cd + end(2, cd, len(body))
    elif kind == "zip64":
        body, cd = b"", b""
        for name, data in ((b"main.tcl", text), (b"lib/a.tcl", b"set a 1\n" * 20)):
            packed = zlib.compress(data, 9)[2:-4]
            crc = zlib.crc32(data)
            local_extra = struct.pack("<HHQQ", 1, 16, len(data), len(packed))
            central_extra = struct.pack("<HHQQQ", 1, 24, len(data), len(packed), len(body))
            cd += central(name, 0xFFFFFFFF, data, method=8, crc=crc, csize=0xFFFFFFFF, size=0xFFFFFFFF,
                          extra=central_extra)
            body += local(name, packed, method=8, crc=crc, csize=0xFFFFFFFF, size=0xFFFFFFFF, extra=local_extra)
        end64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 0x032D, 45, 0, 0, 2, 2, len(cd), len(body))
        locator = struct.pack("<IIQI", 0x07064B50, 0, len(body) + len(cd), 1)
        blob = body + cd + end64 + locator + struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF,
                                                         0xFFFFFFFF, 0xFFFFFFFF, 0)
    else:
        sys.exit("unknown kind " + kind)
    with open(out, "wb") as f:
        f.write(blob)


main()
