#!/usr/bin/env python3
"""Lists a ZIP archive as Python's zipfile reads it, one entry per line.

Each line holds, separated by tabs: the name, the Unix mode in octal, the
compression method (0 stored, 8 deflated), the host system, the date and time,
the size, and the content: in hex up to 64 bytes, else its CRC-32 as read.
A first line gives the archive comment.  Every entry is read back in full, so a
bad CRC or a bad deflate stream fails the run.
"""
import sys
import zipfile
import zlib

with zipfile.ZipFile(sys.argv[1]) as z:
    print("comment:" + z.comment.decode("latin-1"))
    for info in z.infolist():
        data = z.read(info)
        content = data.hex() if len(data) <= 64 else "crc32:%08x" % zlib.crc32(data)
        stamp = "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time
        print("\t".join([info.filename, "%o" % (info.external_attr >> 16), str(info.compress_type),
                         str(info.create_system), stamp, str(info.file_size), content]))
