// The replace tool: global text replacement across files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/tool.hpp"
#include "app/tools/tools.hpp"
#include "support/error.hpp"
#include "support/files.hpp"
#include "support/output.hpp"
#include "support/text.hpp"

namespace {

const char* const k_help = R"(
        The "tavel replace" tool looks for the target text in the named files,
        and replaces it with the substitution text, saving the old content to
        backup files.  E.g.,

            $ tavel replace Fred George *.tcl

        replaces all occurrences of "Fred" with "George" in the .tcl files
        in the current directory.

        NOTE: "tavel replace" is not tied to the project tree; it can be used
        with any text files.
    )";

[[noreturn]] void CopyError(const std::string& file, const std::string& backup, int err) {
    std::string reason = to_lower(std::strerror(err));
    throw Error({"POSIX", "COPY", reason}, "error copying \"" + file + "\" to \"" + backup + "\": " + reason);
}

// Copies the file byte for byte, with its permission bits, to `backup`,
// replacing an older copy.
void Backup(const std::string& file, const std::string& backup) {
    int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) CopyError(file, backup, errno);
    struct stat st {};
    ::fstat(in, &st);
    int out = ::open(backup.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        CopyError(file, backup, err);
    }
    ::fchmod(out, st.st_mode & 07777);  // an older backup takes the file's bits too
    char buf[65536];
    int err = 0;
    while (true) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) err = errno;
            break;
        }
        for (ssize_t done = 0; done < n && err == 0;) {
            ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
            if (w < 0 && errno != EINTR) err = errno;
            if (w > 0) done += w;
        }
        if (err) break;
    }
    ::close(in);
    if (::close(out) != 0 && err == 0) err = errno;
    if (err) CopyError(file, backup, err);
}

void Execute(const StringList& args) {
    const std::string& target = args[0];
    const std::string& subtext = args[1];
    StringList files(args.begin() + 2, args.end());

    // Every name is checked before the first file is touched.
    for (const auto& name : files) {
        if (!is_regular_file(name)) fatal("No such file: " + name);
    }

    for (const auto& name : files) {
        try {
            std::string text = readfile(name);
            if (target.empty() || text.find(target) == std::string::npos) continue;
            print(name);
            std::string changed = replace_all(text, target, subtext);
            Backup(name, name + "~");
            writefile(name, changed);
        } catch (const Error& e) {
            fatal("Error replacing in \"" + name + "\": " + e.message());
        }
    }
}

}  // namespace

void tools::define_replace() {
    tool::define("replace",
                 {"Global text replacement across files.", {3, tool::k_unbounded, "<target> <subtext> <file> ?<file>...?"},
                  false},
                 k_help, Execute);
}
