// Makes one of tavel's basekits: the runtime program followed by a ZIP archive
// of the script libraries it needs.
//
//   mkkit ?-platform <platform>? <outdir> <kind> <tclversion> <runtime> <name>=<dir-or-file>...
//
// Writes <outdir>/application-base-<kind>-thread-<tclversion>-<platform>,
// named for the platform given or else the one that tavel itself reports
// (with ".exe" for a win32 platform), with every regular file below each
// <dir> (C sources left out, and the pkgIndex.tcl of Tk's library, whose
// shared library a basekit does not hold: its runtime has Tk linked in and
// declares it to every interpreter) stored under <name>/, and removes any older
// basekit of that kind and Tcl major version, for Windows or else for another
// system, from <outdir>.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/clock.hpp"
#include "support/error.hpp"
#include "support/paths.hpp"
#include "support/platform.hpp"
#include "support/zipwriter.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::string plat;
    if (argc > 2 && std::string(argv[1]) == "-platform") {
        plat = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 5) {
        std::fprintf(stderr, "usage: mkkit ?-platform platform? outdir kind tclversion runtime name=path...\n");
        return 2;
    }
    try {
        std::string outdir = argv[1], kind = argv[2], version = argv[3];
        if (plat.empty()) plat = platform::identify();
        std::string suffix = plat.rfind("win32-", 0) == 0 ? ".exe" : "";
        std::vector<zip::Entry> entries;
        for (int i = 5; i < argc; ++i) {
            std::string entry = argv[i];
            auto eq = entry.find('=');
            if (eq == std::string::npos) throw Error({"NONE"}, "bad entry \"" + entry + "\"");
            std::string name = entry.substr(0, eq);
            fs::path src = entry.substr(eq + 1);
            if (fs::is_regular_file(src)) {
                entries.push_back({name, src.string()});
                continue;
            }
            std::vector<zip::Entry> found;
            const bool tk_library = fs::path(name).filename().string().rfind("tk", 0) == 0;
            for (const auto& item : fs::recursive_directory_iterator(src)) {
                if (!item.is_regular_file() || item.path().extension() == ".c") continue;
                if (tk_library && fs::relative(item.path(), src) == "pkgIndex.tcl") continue;
                found.push_back({name + "/" + fs::relative(item.path(), src).generic_string(), item.path().string()});
            }
            std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
            entries.insert(entries.end(), found.begin(), found.end());
        }
        std::string prefix = "application-base-" + kind + "-thread-";
        std::string major = version.substr(0, version.find('.') + 1);  // "9." of 9.0.1
        std::string out = file_join(outdir, prefix + version + "-" + plat + suffix);
        zip::Options options;
        std::ifstream runtime(argv[4], std::ios::binary);
        options.prefix.assign(std::istreambuf_iterator<char>(runtime), std::istreambuf_iterator<char>());
        if (!runtime.good() && !runtime.eof()) throw Error({"NONE"}, std::string("cannot read ") + argv[4]);
        if (options.prefix.empty()) throw Error({"NONE"}, std::string("empty runtime ") + argv[4]);
        options.mode = 0755;
        options.fixed_time = source_date_epoch();
        zip::write(out, entries, options);
        for (const auto& item : fs::directory_iterator(outdir)) {
            std::string tail = item.path().filename().string();
            // The Windows basekits and the others, and those of each major
            // version of Tcl, are written by separate steps: each step
            // replaces only its own.
            bool same_kind = tail.rfind(prefix + major, 0) == 0 &&
                             (tail.size() >= 4 && tail.substr(tail.size() - 4) == ".exe") == !suffix.empty();
            if (same_kind && item.path().string() != out) fs::remove(item.path());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkkit: %s\n", e.what());
        return 1;
    }
    return 0;
}
