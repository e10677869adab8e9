#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velkin {

// What binds the stored settings to one machine: the text the settings cipher's pass phrase is
// made from. Copied to another machine (or after a change of network card) the stored record
// no longer deciphers and the defaults apply.
struct MachineIdentity {
    std::string volumeSerial; // eight lowercase hexadecimal digits
    std::string nodeId;       // "xx:xx:xx:xx:xx:xx", the first network adapter's hardware address

    static MachineIdentity Current();
};

// The first 8 hexadecimal digits of the first readable machine-id file among `files`, in
// lowercase; "00000000" when none has them. Linux has no volume serial number of a system drive;
// the machine id is the stable per-installation value that stands in for it.
std::string VolumeSerialFrom(const std::vector<std::filesystem::path>& files);

// POCO's node id, or all zeros when the machine has no network adapter with an address.
std::string CurrentNodeId();

} // namespace velkin
