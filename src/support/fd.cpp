/*
 * Passes a descriptor between owners and closes it, with -1 for none.
 */
#include "support/fd.hpp"

#include <unistd.h>

#include <cerrno>

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int Fd::close() {
    if (fd_ < 0) return 0;
    // Released first, so the destructor cannot close the same number again.
    int rc = ::close(release());
    return rc == 0 ? 0 : errno;
}
