// A stand-in program that is no script: it runs the shell script beside it,
// "<its own path>.sh", with its arguments.  Tests use it where a stand-in
// must be an executable file of its own, since tavel keeps the version
// answers of such programs between runs but never those of a script.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("readlink /proc/self/exe");
        return 127;
    }
    std::string script = std::string(self, static_cast<size_t>(n)) + ".sh";
    std::vector<char*> args{const_cast<char*>("sh"), script.data()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv("/bin/sh", args.data());
    std::perror("/bin/sh");
    return 127;
}
