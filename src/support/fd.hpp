// An owned file descriptor: closed when it goes, so that no error path has to
// remember to close it.
#pragma once

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release();
    // Closes the descriptor (if any), ignoring the outcome.
    void reset();
    // Closes the descriptor now; 0, or the errno of a failed close.
    int close();

private:
    int fd_ = -1;
};
