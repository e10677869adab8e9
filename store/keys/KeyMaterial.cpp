/*
 * Packs three strings into a fixed-size enciphered block, reads such a block back from the end of
 * a file, and uses the strings to derive database and content keys. Encoding and decoding share
 * one layout: marker, version byte, length byte, then the cipher text of three length-prefixed
 * strings and a short digest. The derivation functions take the decoded material and the key salt
 * from their caller, so MakeServerKey and ContentKeyFromServerKey undo each other only when given
 * the same two. Input that fails a check comes back as an empty string or nullopt.
 */
#include "store/keys/KeyMaterial.h"

#include "config/Deployment.h"
#include "store/fields/Base64NoPad.h"
#include "store/fields/DerivedCipher.h"

#include <Poco/MD5Engine.h>
#include <openssl/rand.h>

#include <cstring>
#include <fstream>

namespace velkin {
namespace {

constexpr char kMarker[8] = {'V', 'K', 'K', 'E', 'Y', 'M', 'A', 'T'};
constexpr uint8_t kBlockVersion = 1;
constexpr const char* kKeyCipher = "camellia128";

// Returns the 16 raw digest bytes, not hex text; callers cut them to the length they need.
std::string Md5(std::string_view bytes) {
    Poco::MD5Engine md5;
    md5.update(bytes.data(), bytes.size());
    const auto& d = md5.digest();
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// The block's own cipher key comes from the deployment's salts, so that the block read
// from one deployment's program means nothing under another's.
std::shared_ptr<const DerivedCipher> BlockCipher(std::string_view fieldSalt, std::string_view keySalt) {
    // Salt bytes go in as hex, so a byte of 0x0a adds "0a" and a NUL cannot end the passphrase
    // early. Changing this text makes existing blocks undecipherable.
    std::string passphrase = "velkin key block ";
    for (unsigned char c : keySalt) {
        static const char* hex = "0123456789abcdef";
        passphrase += hex[c >> 4];
        passphrase += hex[c & 15];
    }
    return DerivedCipher::Get("camellia256", passphrase, fieldSalt);
}

// The limit keeps each length in one byte and bounds the block's plain text.
bool ValidPart(const std::string& s) { return !s.empty() && s.size() <= 14; }

} // namespace

bool KeyMaterial::Valid() const {
    return ValidPart(defaultDbPassword) && ValidPart(dbKeyPassphrase) && ValidPart(serverKeyPassphrase);
}

std::string EncodeKeyBlock(const KeyMaterial& material, std::string_view fieldSalt, std::string_view keySalt) {
    if (!material.Valid())
        return {};
    std::string plain;
    for (const std::string* part : {&material.defaultDbPassword, &material.dbKeyPassphrase,
                                    &material.serverKeyPassphrase}) {
        plain.push_back(static_cast<char>(part->size()));
        plain += *part;
    }
    // The digest covers the length bytes as well as the strings, and is computed before it is
    // appended.
    plain += Md5(plain).substr(0, 4);
    const std::string cipherText = BlockCipher(fieldSalt, keySalt)->Encipher(plain);
    std::string block(kKeyBlockSize, '\0');
    std::memcpy(block.data(), kMarker, sizeof kMarker);
    block[8] = static_cast<char>(kBlockVersion);
    // Valid() caps the plain text at 3 * (1 + 14) + 4 = 49 bytes, against 118 bytes of room after
    // the 10-byte head. A higher cap must still fit that room and this single length byte.
    block[9] = static_cast<char>(cipherText.size());
    std::memcpy(block.data() + 10, cipherText.data(), cipherText.size());
    return block;
}

std::optional<KeyMaterial> DecodeKeyBlock(std::string_view block, std::string_view fieldSalt,
                                          std::string_view keySalt) {
    if (block.size() != kKeyBlockSize || std::memcmp(block.data(), kMarker, sizeof kMarker) != 0 ||
        static_cast<uint8_t>(block[8]) != kBlockVersion)
        return std::nullopt;
    const size_t n = static_cast<uint8_t>(block[9]);
    if (n == 0 || n > kKeyBlockSize - 10)
        return std::nullopt;
    const auto plain = BlockCipher(fieldSalt, keySalt)->Decipher(block.substr(10, n));
    if (!plain || plain->size() < 4 || Md5(plain->substr(0, plain->size() - 4)).substr(0, 4) !=
                                           std::string_view(*plain).substr(plain->size() - 4))
        return std::nullopt;
    KeyMaterial material;
    std::string_view rest(plain->data(), plain->size() - 4);
    for (std::string* part : {&material.defaultDbPassword, &material.dbKeyPassphrase,
                              &material.serverKeyPassphrase}) {
        // The length byte counts too: a length of 5 needs at least 6 bytes left.
        if (rest.empty() || static_cast<uint8_t>(rest[0]) + 1u > rest.size())
            return std::nullopt;
        part->assign(rest.substr(1, static_cast<uint8_t>(rest[0])));
        rest.remove_prefix(1 + part->size());
    }
    // Bytes left over after the third string mean a different layout, so they are refused like a
    // bad length.
    if (!rest.empty() || !material.Valid())
        return std::nullopt;
    return material;
}

std::optional<KeyMaterial> ReadKeyBlock(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return std::nullopt;
    const std::streamoff size = in.tellg();
    // This also catches a failed tellg, which returns -1.
    if (size < static_cast<std::streamoff>(kKeyBlockSize))
        return std::nullopt;
    std::string block(kKeyBlockSize, '\0');
    in.seekg(size - static_cast<std::streamoff>(kKeyBlockSize));
    if (!in.read(block.data(), kKeyBlockSize))
        return std::nullopt;
    const Deployment& d = BuiltinDeployment();
    return DecodeKeyBlock(block, d.fieldSalt, d.keySalt);
}

std::string DeriveDbKey(std::string_view password, const KeyMaterial& material, std::string_view keySalt) {
    const std::string digest = Md5(password.empty() ? std::string_view(material.defaultDbPassword) : password);
    const auto cipher = DerivedCipher::Get(kKeyCipher, material.dbKeyPassphrase, keySalt);
    // 22 unpadded Base64 characters hold 16 bytes, one Camellia block; the digest is cut to 15
    // bytes to stay within it.
    return Base64NoPadEncode(cipher->Encipher(digest.substr(0, 15)));
}

std::string ContentKeyFromServerKey(std::string_view serverKey, const KeyMaterial& material,
                                    std::string_view keySalt) {
    if (serverKey.size() != 22)
        return {};
    const auto raw = Base64NoPadDecode(serverKey);
    if (!raw)
        return {};
    const auto plain = DerivedCipher::Get(kKeyCipher, material.serverKeyPassphrase, keySalt)->Decipher(*raw);
    // Bytes 0 to 6 are the key, 7 to 10 random, and 11 repeats byte 7. The size test must come
    // first, as it guards both indexes.
    if (!plain || plain->size() < 12 || (*plain)[7] != (*plain)[11])
        return {};
    std::string key;
    for (int i = 0; i < 7; ++i) {
        static const char* hex = "0123456789abcdef";
        const auto c = static_cast<unsigned char>((*plain)[i]);
        key += hex[c >> 4];
        key += hex[c & 15];
    }
    return key;
}

std::string MakeServerKey(std::string_view contentKey, const KeyMaterial& material, std::string_view keySalt) {
    if (contentKey.size() != 14)
        return {};
    std::string plain;
    for (size_t i = 0; i < 14; i += 2) {
        unsigned v = 0;
        for (char c : contentKey.substr(i, 2)) {
            // Only lowercase hex is accepted, matching what ContentKeyFromServerKey writes; "3f"
            // becomes 3 * 16 + 15 = 63.
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0)
                return {};
            v = v * 16 + static_cast<unsigned>(digit);
        }
        plain.push_back(static_cast<char>(v));
    }
    // Four random bytes, then the first of them again: the check a reader makes.
    unsigned char random[4];
    if (RAND_bytes(random, sizeof random) != 1)
        return {};
    plain.append(reinterpret_cast<const char*>(random), 4);
    plain.push_back(static_cast<char>(random[0]));
    return Base64NoPadEncode(DerivedCipher::Get(kKeyCipher, material.serverKeyPassphrase, keySalt)->Encipher(plain));
}

} // namespace velkin
