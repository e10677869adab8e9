#include "store/fields/Identifiers.h"

#include "store/fields/Base64NoPad.h"

#include <Poco/MD5Engine.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace velkin {

std::string NewUuid() {
    // Random (version 4) identifiers: the time-based ones repeat when many are made at once
    // (an import makes one per item in a tight loop), and a repeated identifier fails the
    // write that uses it. OpenSSL's generator rather than POCO's, which opens and reads the
    // system's random device for every identifier: an import of many items felt that.
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes for an identifier");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4: random
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // the RFC 4122 variant
    return Base64NoPadEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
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
