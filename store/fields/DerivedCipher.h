#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Poco::Crypto {
class Cipher;
}

namespace velkin {

// A Camellia-CBC cipher with PKCS#7 padding whose key and IV are derived from a pass phrase
// and a salt the way OpenSSL's EVP_BytesToKey does it with MD5 and 2000 rounds (the salt
// folded to 8 bytes). The derivation costs thousands of MD5 rounds, so each (cipher, pass
// phrase, salt) is derived once per process and kept; every thread may use the result.
class DerivedCipher {
public:
    static constexpr int kIterations = 2000;

    // `cipherName` is an OpenSSL name such as "camellia256" or "camellia128".
    static std::shared_ptr<const DerivedCipher> Get(std::string_view cipherName, std::string_view passphrase,
                                                    std::string_view salt);
    // Forgets every kept derivation (benchmarks measure the cold path with it).
    static void ClearCache();

    std::string Encipher(std::string_view plain) const;
    // Nothing when the input is not a whole number of blocks or its padding is wrong.
    std::optional<std::string> Decipher(std::string_view cipherText) const;

    explicit DerivedCipher(Poco::Crypto::Cipher* cipher);
    ~DerivedCipher();
    DerivedCipher(const DerivedCipher&) = delete;
    DerivedCipher& operator=(const DerivedCipher&) = delete;

private:
    Poco::Crypto::Cipher* m_cipher;
};

} // namespace velkin
