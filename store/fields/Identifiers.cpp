#include "store/fields/Identifiers.h"

#include "store/fields/Base64NoPad.h"

#include <Poco/MD5Engine.h>
#include <Poco/UUIDGenerator.h>

namespace velkin {

std::string NewUuid() {
    // Random (version 4) identifiers: the time-based ones repeat when many are made at once
    // (an import makes one per item in a tight loop), and a repeated identifier fails the
    // write that uses it.
    const Poco::UUID uuid = Poco::UUIDGenerator::defaultGenerator().createRandom();
    char bytes[16];
    uuid.copyTo(bytes); // network byte order
    return Base64NoPadEncode(std::string_view(bytes, sizeof bytes));
}

std::string Md5Base64(std::string_view bytes) {
    if (bytes.empty())
        return {};
    Poco::MD5Engine md5;
    md5.update(bytes.data(), static_cast<unsigned>(bytes.size()));
    const Poco::DigestEngine::Digest& digest = md5.digest();
    return Base64NoPadEncode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

} // namespace velkin
