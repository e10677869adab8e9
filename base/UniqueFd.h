#pragma once

#include <unistd.h>

#include <utility>

namespace velkin {

// Owns one file descriptor and closes it when it goes, so that no path out of a function (an
// early return, an exception) can leak it. Move-only; a moved-from owner holds nothing.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { CloseQuietly(m_fd); }

    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

    // Gives the descriptor up to the caller, who closes it from now on.
    [[nodiscard]] int release() noexcept { return std::exchange(m_fd, -1); }

    // Closes the descriptor held (if any) and takes `fd` instead.
    void reset(int fd = -1) noexcept { CloseQuietly(std::exchange(m_fd, fd)); }

    // Closes now and reports what close said, for the callers to whom it matters: on some file
    // systems the last write error of a file shows only here. The owner holds nothing after,
    // whatever the result.
    int close() noexcept {
        const int fd = release();
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    // Errors are ignored: there is nothing left to do with the descriptor. EINTR is not
    // retried either, since Linux has released the number by then, and a second close could
    // hit a descriptor another thread has just been given.
    static void CloseQuietly(int fd) noexcept {
        if (fd >= 0)
            static_cast<void>(::close(fd));
    }

    int m_fd = -1;
};

} // namespace velkin
