/*
 * Hashes files with MD5, and signs and checks them with Ed25519 through OpenSSL.
 * MakeReleaseKeyPair produces what the other two signature functions take: the PEM file goes to
 * SignReleaseFile, the base64 public key to VerifyReleaseFile. Both of those load the whole file
 * into memory, because OpenSSL's Ed25519 takes the message in one call.
 */
#include "sync/service/ReleaseSignature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace velkin::service {
namespace {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

std::optional<std::string> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::string Base64(const unsigned char* data, size_t size) {
    // The extra byte is for the NUL that EVP_EncodeBlock writes after the text; the resize below
    // drops it. For 32 bytes the buffer has 45 and the text 44 characters.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(n);
    return out;
}

// Strict base64 of exactly `expected` bytes.
std::optional<std::string> Unbase64(std::string_view text, size_t expected) {
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * ((expected + 2) / 3))
        return std::nullopt;
    // Sized for undiminished groups of three: 44 characters give 33 bytes, and the one '=' of a
    // 32-byte key then brings the size to 32. For a 64-byte signature, 88 characters give 66, less
    // two.
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    size_t size = static_cast<size_t>(n);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --size;
    if (size != expected)
        return std::nullopt;
    out.resize(size);
    return out;
}

std::string OpenSslError() {
    // Takes the oldest entry off the calling thread's error queue, so an entry left by an earlier
    // call would be reported instead of the latest failure.
    const unsigned long e = ERR_get_error();
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    return buffer;
}

} // namespace

std::optional<std::string> FileMd5Hex(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) == 1;
    std::vector<unsigned char> buffer(1 << 16);
    while (ok) {
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        if (n > 0)
            ok = EVP_DigestUpdate(ctx.get(), buffer.data(), n) == 1;
        // A short read means either the end of the file or an error, and ferror tells them apart.
        // A file of exactly 65536 bytes needs a second read, which returns 0 and ends the loop.
        if (n < buffer.size()) {
            ok = ok && !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return std::nullopt;
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so the byte 0x4f becomes "4f".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::optional<std::string> SignReleaseFile(const std::string& path, const std::string& keyFile, std::string& error) {
    std::FILE* f = std::fopen(keyFile.c_str(), "rb");
    if (!f) {
        error = "cannot read the release key " + keyFile;
        return std::nullopt;
    }
    KeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    // Keys of other types are turned away here: their signatures need not fit the 64-byte buffer
    // below, and VerifyReleaseFile builds only Ed25519 keys.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        error = keyFile + " holds no Ed25519 private key";
        return std::nullopt;
    }
    const auto bytes = ReadAll(path);
    if (!bytes) {
        error = "cannot read " + path;
        return std::nullopt;
    }
    MdCtxPtr ctx(EVP_MD_CTX_new());
    unsigned char signature[64];
    size_t length = sizeof signature;
    // The digest argument stays null because Ed25519 does its own hashing and OpenSSL rejects a
    // separate digest for it.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(bytes->data()),
                       bytes->size()) != 1) {
        error = "signing failed: " + OpenSslError();
        return std::nullopt;
    }
    return Base64(signature, length);
}

bool VerifyReleaseFile(const std::string& path, std::string_view signature, std::string_view publicKey) {
    const auto raw = Unbase64(publicKey, 32);
    const auto sig = Unbase64(signature, 64);
    if (!raw || !sig)
        return false;
    KeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                           reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
    const auto bytes = ReadAll(path);
    if (!key || !bytes)
        return false;
    MdCtxPtr ctx(EVP_MD_CTX_new());
    const bool ok = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                                     reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()) == 1;
    // A failed check can leave entries in the thread's error queue; they are dropped so that a
    // later OpenSslError does not report them.
    ERR_clear_error();
    return ok;
}

bool MakeReleaseKeyPair(const std::string& privatePemFile, const std::string& publicFile, std::string& error) {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        error = "key generation failed: " + OpenSslError();
        return false;
    }
    // O_EXCL makes the call fail if the file exists, so an earlier private key is never
    // overwritten, and the mode applies from the moment of creation. A failure further down leaves
    // the file in place, and a retry under the same name is then refused until it is removed.
    const int fd = ::open(privatePemFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + privatePemFile + " (it must not exist yet)";
        return false;
    }
    std::FILE* f = fdopen(fd, "wb");
    const bool written = f && PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Once fdopen succeeds the FILE owns the descriptor, and fclose closes both; only when it
    // failed must `fd` be closed directly.
    if (f)
        std::fclose(f);
    else
        ::close(fd);
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (!written || EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1) {
        error = "cannot write " + privatePemFile;
        return false;
    }
    std::ofstream pub(publicFile, std::ios::binary | std::ios::trunc);
    // The newline is not part of the key: VerifyReleaseFile needs the 44 characters without it,
    // since 45 is not a multiple of 4 and Unbase64 refuses it.
    pub << Base64(raw, length) << "\n";
    if (!pub) {
        error = "cannot write " + publicFile;
        return false;
    }
    return true;
}

} // namespace velkin::service
