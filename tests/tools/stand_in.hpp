// Puts stand-in programs in place for tests (see stand_in.cpp).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

// Makes `path` a new stand-in program (a new file, so a new inode, as a
// rebuilt program is) that runs `script` with /bin/sh.
inline void put_stand_in(const std::string& path, const std::string& script) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path + ".sh", std::ios::trunc) << script;
    std::filesystem::remove(path);
    std::filesystem::copy_file(TAVEL_STAND_IN, path);
    ::chmod(path.c_str(), 0755);
}
