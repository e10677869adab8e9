#include "app/StartupReport.h"

#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace velkin {
namespace {

// Field 22 of /proc/self/stat: the start time in clock ticks since boot. The command name
// (field 2) may hold blanks, so the fields are counted after its closing parenthesis.
long long StartTicks() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return std::stoll(field);
    return -1;
}

long ResidentKiB() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

} // namespace

bool WriteStartupReport(const std::string& path) {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const long long ticks = StartTicks();
    if (ticks < 0)
        return false;
    const double startMs = 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    std::ofstream out(path, std::ios::trunc);
    out << "ready " << static_cast<long long>(nowMs - startMs) << " " << ResidentKiB() << "\n";
    return static_cast<bool>(out.flush());
}

} // namespace velkin
