// libFuzzer target: the key block appended to the program file. A damaged block decodes to
// nothing; a block that decodes gives valid key material that encodes and decodes the same;
// any valid key material survives the round trip.

#include "config/Deployment.h"
#include "fuzz/FuzzCheck.h"
#include "store/fields/DerivedCipher.h"
#include "store/keys/KeyMaterial.h"

#include <Poco/MD5Engine.h>

#include <cstring>

#include <string>

namespace {

using namespace velkin;

bool Same(const KeyMaterial& a, const KeyMaterial& b) {
    return a.defaultDbPassword == b.defaultDbPassword && a.dbKeyPassphrase == b.dbKeyPassphrase &&
           a.serverKeyPassphrase == b.serverKeyPassphrase;
}

// A block around any content, made as the key-block writer makes one (marker, version,
// length, the content with its digest enciphered under the salts' key), so that the reader of
// the deciphered content sees the fuzzer's bytes.
std::string BlockAround(std::string_view content, std::string_view fieldSalt, std::string_view keySalt) {
    Poco::MD5Engine md5;
    md5.update(content.data(), content.size());
    const auto& digest = md5.digest();
    std::string plain(content);
    plain.append(reinterpret_cast<const char*>(digest.data()), 4);
    std::string passphrase = "velkin key block ";
    for (const unsigned char c : keySalt) {
        passphrase += "0123456789abcdef"[c >> 4];
        passphrase += "0123456789abcdef"[c & 15];
    }
    const std::string cipherText = DerivedCipher::Get("camellia256", passphrase, fieldSalt)->Encipher(plain);
    std::string block(kKeyBlockSize, '\0');
    std::memcpy(block.data(), "VKKEYMAT\x01", 9);
    block[9] = static_cast<char>(std::min<size_t>(cipherText.size(), 255));
    std::memcpy(block.data() + 10, cipherText.data(), std::min(cipherText.size(), kKeyBlockSize - 10));
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& fieldSalt = BuiltinDeployment().fieldSalt;
    const std::string& keySalt = BuiltinDeployment().keySalt;
    const auto [pick, rest] = fuzz::Split(data, size);
    if (pick % 3 != 2) {
        const std::string block =
            pick % 3 == 0 ? std::string(rest) : BlockAround(rest.substr(0, 100), fieldSalt, keySalt);
        const auto material = DecodeKeyBlock(block, fieldSalt, keySalt);
        if (!material)
            return 0;
        FUZZ_CHECK(block.size() == kKeyBlockSize && material->Valid());
        const auto again = DecodeKeyBlock(EncodeKeyBlock(*material, fieldSalt, keySalt), fieldSalt, keySalt);
        FUZZ_CHECK(again && Same(*again, *material));
        return 0;
    }
    // Three strings cut from the input, each at most 14 bytes.
    KeyMaterial material;
    std::string* parts[] = {&material.defaultDbPassword, &material.dbKeyPassphrase, &material.serverKeyPassphrase};
    std::string_view left = rest;
    for (std::string* part : parts) {
        const size_t n = std::min<size_t>(left.empty() ? 0 : static_cast<uint8_t>(left[0]) % 16, left.size());
        left.remove_prefix(left.empty() ? 0 : 1);
        part->assign(left.substr(0, std::min(n, left.size())));
        left.remove_prefix(std::min(n, left.size()));
    }
    if (!material.Valid())
        return 0;
    const std::string block = EncodeKeyBlock(material, fieldSalt, keySalt);
    FUZZ_CHECK(block.size() == kKeyBlockSize);
    const auto back = DecodeKeyBlock(block, fieldSalt, keySalt);
    FUZZ_CHECK(back && Same(*back, material));
    return 0;
}
