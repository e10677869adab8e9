/*
 * Collects two machine-dependent texts, each with an all-zero fallback so that Current still
 * returns a complete record when a source is missing.
 */
#include "config/MachineIdentity.h"

#include "config/FileAccess.h"

#include <Poco/Environment.h>
#include <Poco/Exception.h>

#include <cctype>

namespace velkin {

std::string VolumeSerialFrom(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        std::string text;
        if (ReadWholeFile(file, 4096, text) != ReadStatus::Ok || text.size() < 8)
            continue;
        std::string serial;
        // Stops at the first character that is no hexadecimal digit; fewer than eight digits send
        // the search on to the next file. "3F2A90BC7d" gives "3f2a90bc".
        for (std::size_t i = 0; i < 8 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i)
            serial += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (serial.size() == 8)
            return serial;
    }
    return "00000000";
}

std::string CurrentNodeId() {
    try {
        return Poco::Environment::nodeId();
    } catch (const Poco::Exception&) {
        return "00:00:00:00:00:00";
    }
}

MachineIdentity MachineIdentity::Current() {
    return {VolumeSerialFrom({"/etc/machine-id", "/var/lib/dbus/machine-id"}), CurrentNodeId()};
}

} // namespace velkin
