/*
 * Brings account names to one form, and turns passwords into text that can be stored and checked
 * later. HashPassword and VerifyPassword meet in Derive: the first joins method, cost, salt and
 * derived key with '$', the second splits that text and derives again with the cost and salt found
 * in it. Nothing is kept between calls. A bad name or an unreadable stored text gives an empty or
 * false result, while HashPassword throws.
 */
#include "server/syncd/Accounts.h"

#include "store/fields/Base64NoPad.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace velkin::server {
namespace {

constexpr std::string_view kMethod = "pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

std::string Derive(std::string_view password, std::string_view salt, unsigned iterations) {
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(iterations), EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

// Keeps empty parts, so "a$$b" gives three. The parts are views into `text` and must not outlive
// it.
std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(by, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

} // namespace

std::optional<std::string> NormaliseEmail(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    const size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0 || text.size() > kMaxEmailBytes)
        return std::nullopt;
    std::string out;
    for (char c : text) {
        // Bytes from 0x80 up pass unchanged; without the cast they would be negative where char is
        // signed, and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return std::nullopt;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

std::string HashPassword(std::string_view password, unsigned iterations) {
    if (iterations < kMinHashIterations || iterations > kMaxHashIterations)
        throw std::invalid_argument("password hash cost out of range");
    std::string salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no random bytes for a salt");
    return std::string(kMethod) + "$" + std::to_string(iterations) + "$" + Base64NoPadEncode(salt) + "$" +
           Base64NoPadEncode(Derive(password, salt, iterations));
}

bool VerifyPassword(std::string_view password, std::string_view stored) try {
    const auto parts = Split(stored, '$');
    if (parts.size() != 4 || parts[0] != kMethod)
        return false;
    const unsigned long iterations = std::stoul(std::string(parts[1]));
    const auto salt = Base64NoPadDecode(parts[2]);
    const auto expected = Base64NoPadDecode(parts[3]);
    // Tested before deriving, because the cost comes from the stored text and decides how long
    // Derive runs. kMinHashIterations is not applied here, so a stored hash of 500 iterations
    // still checks. The length must be kHashBytes because the comparison reads that many bytes on
    // both sides.
    if (iterations == 0 || iterations > kMaxHashIterations || !salt || !expected || expected->size() != kHashBytes)
        return false;
    const std::string actual = Derive(password, *salt, static_cast<unsigned>(iterations));
    return CRYPTO_memcmp(actual.data(), expected->data(), kHashBytes) == 0;
} catch (const std::exception&) {
    return false;
}

} // namespace velkin::server
