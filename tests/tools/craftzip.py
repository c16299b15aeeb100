#!/usr/bin/env python3
"""Writes a small hostile or damaged ZIP archive for the tests.

    craftzip.py KIND OUT

KIND is one of:
  huge64      one entry whose ZIP64 field declares 4.2 GB of compressed bytes
  encrypted   one entry flagged as encrypted, its bytes plain
  climbing    an entry named ../../evil.txt
  absolute    an entry named /abs.txt
  zero        the end record counts no entries, the central directory is there
The archives are built record by record, so that nothing normalises them.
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


def main():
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
    else:
        sys.exit("unknown kind " + kind)
    with open(out, "wb") as f:
        f.write(blob)


main()
