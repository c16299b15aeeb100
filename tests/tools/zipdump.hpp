// How tests/tools/zipdump.py shows an entry's content, for comparing its
// listing with the bytes a test expects: hex up to 64 bytes, else the CRC.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>

inline std::string zipdump_content(const std::string& data) {
    if (data.size() <= 64) {
        std::string hex;
        for (unsigned char c : data) {
            hex += "0123456789abcdef"[c >> 4];
            hex += "0123456789abcdef"[c & 15];
        }
        return hex;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "crc32:%08lx",
                  crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    return buf;
}
