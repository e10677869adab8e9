#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

namespace Poco::Crypto {
class CipherKey;
}
struct evp_cipher_st;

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

    explicit DerivedCipher(const Poco::Crypto::CipherKey& key);
    ~DerivedCipher();
    DerivedCipher(const DerivedCipher&) = delete;
    DerivedCipher& operator=(const DerivedCipher&) = delete;

private:
    // Run on OpenSSL's cipher directly, each thread with a context of its own: POCO's string
    // interface builds a context and stream buffers for every call, which cost more than
    // enciphering a field of a few hundred bytes.
    std::optional<std::string> Run(bool encipher, std::string_view in) const;

    evp_cipher_st* m_cipher; // fetched once; OpenSSL shares it between threads
    std::vector<unsigned char> m_key;
    std::vector<unsigned char> m_iv;
};

} // namespace velkin
