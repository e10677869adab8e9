/*
 * Puts a UTC time with milliseconds before a line and writes both to standard error as one text,
 * bypassing stdio.
 */
#include "server/common/Log.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace velkin::server {

void LogLine(const std::string& line) {
    static std::mutex mutex;
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[40];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string text(stamp, n);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ ", static_cast<int>(ms));
    text += fraction;
    text += line;
    text += '\n';
    // The text is complete before the lock is taken, so threads hold each other up only while
    // writing.
    std::lock_guard lock(mutex);
    // write may take only part of the text; the next round continues from there.
    for (size_t done = 0; done < text.size();) {
        const ssize_t w = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
}

} // namespace velkin::server
