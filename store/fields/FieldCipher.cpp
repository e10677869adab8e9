#include "store/fields/FieldCipher.h"

#include "config/Deployment.h"
#include "store/fields/Base64NoPad.h"
#include "store/fields/DerivedCipher.h"

#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace velkin {
namespace {

constexpr const char* kFieldCipher = "camellia256";

std::shared_ptr<const DerivedCipher> FieldCipherFor(std::string_view key) {
    return DerivedCipher::Get(kFieldCipher, key, BuiltinDeployment().fieldSalt);
}

// One deflate stream per thread, reset for each text: setting a stream up allocates some
// 256 KB, which the C library maps afresh each time, and that cost dwarfs compressing a note.
// A reset stream compresses exactly as a new one with the same (default) parameters.
class Deflater {
public:
    Deflater() { m_ok = deflateInit(&m_stream, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~Deflater() {
        if (m_ok)
            deflateEnd(&m_stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::string Run(std::string_view text) {
        if (!m_ok || deflateReset(&m_stream) != Z_OK)
            return {};
        std::string out(deflateBound(&m_stream, static_cast<uLong>(text.size())), '\0');
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        m_stream.avail_in = static_cast<uInt>(text.size());
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&m_stream, Z_FINISH) != Z_STREAM_END)
            return {};
        out.resize(m_stream.total_out);
        return out;
    }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

std::string Deflate(std::string_view text) {
    thread_local Deflater deflater;
    return deflater.Run(text);
}

// One inflate stream per thread, reset for each text, as for deflating. The whole text is
// inflated with Z_FINISH into one buffer, grown when too small: zlib then keeps no sliding
// window of its own, which it would otherwise allocate and copy every text into. The buffer
// never grows past one byte more than `limit`: a stream still going there is too long.
class Inflater {
public:
    Inflater() { m_ok = inflateInit(&m_stream) == Z_OK; }
    ~Inflater() {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    std::optional<std::string> Run(std::string_view data, size_t limit) {
        if (!m_ok || inflateReset(&m_stream) != Z_OK || limit >= std::numeric_limits<uInt>::max())
            return std::nullopt;
        // Notes deflate to about a third; a guess too small costs one more round.
        std::string out(std::min(std::max<size_t>(data.size() * 4, 256), limit + 1), '\0');
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        m_stream.avail_in = static_cast<uInt>(data.size());
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = static_cast<uInt>(out.size());
        for (;;) {
            const int rc = inflate(&m_stream, Z_FINISH);
            if (rc == Z_STREAM_END)
                break;
            // Anything but a full output buffer is an error, or a stream that ended without
            // its end marker.
            if ((rc != Z_OK && rc != Z_BUF_ERROR) || m_stream.avail_out != 0 || out.size() > limit)
                return std::nullopt;
            const size_t done = out.size();
            out.resize(std::min(done * 2, limit + 1));
            m_stream.next_out = reinterpret_cast<Bytef*>(out.data() + done);
            m_stream.avail_out = static_cast<uInt>(out.size() - done);
        }
        if (m_stream.total_out > limit)
            return std::nullopt;
        out.resize(m_stream.total_out);
        return out;
    }

private:
    z_stream m_stream{};
    bool m_ok = false;
};

std::optional<std::string> Inflate(std::string_view data, size_t limit) {
    thread_local Inflater inflater;
    return inflater.Run(data, limit);
}

} // namespace

std::string EncipherField(std::string_view text, std::string_view key, bool compress) {
    if (key.empty())
        return std::string(text);
    if (text.empty())
        return {};
    const auto cipher = FieldCipherFor(key);
    if (!compress)
        return Base64NoPadEncode(cipher->Encipher(text));
    const std::string deflated = Deflate(text);
    return Base64NoPadEncode(cipher->Encipher(deflated));
}

size_t NoteSizeLimit(int64_t recordedSize, size_t storedLength) {
    if (recordedSize <= 0 || static_cast<uint64_t>(recordedSize) == storedLength)
        return kMaxNoteBytes;
    return std::min(static_cast<size_t>(recordedSize), kMaxNoteBytes);
}

std::optional<std::string> TryDecipherField(std::string_view stored, std::string_view key, bool compress,
                                            size_t maxPlain) {
    if (key.empty())
        return std::string(stored);
    if (stored.empty())
        return std::string();
    const auto raw = Base64NoPadDecode(stored);
    if (!raw)
        return std::nullopt;
    auto plain = FieldCipherFor(key)->Decipher(*raw);
    if (!plain || !compress)
        return plain;
    return Inflate(*plain, maxPlain);
}

std::string DecipherField(std::string_view stored, std::string_view key, bool compress, size_t maxPlain) {
    return TryDecipherField(stored, key, compress, maxPlain).value_or(std::string());
}

std::optional<std::string> RekeyField(std::string_view stored, std::string_view from, std::string_view to,
                                      bool compress, size_t maxPlain) {
    if (from.empty() || to.empty()) {
        const auto plain = TryDecipherField(stored, from, compress, maxPlain);
        return plain ? std::optional(EncipherField(*plain, to, compress)) : std::nullopt;
    }
    if (stored.empty())
        return std::string();
    const auto raw = Base64NoPadDecode(stored);
    const auto bytes = raw ? FieldCipherFor(from)->Decipher(*raw) : std::nullopt;
    if (!bytes)
        return std::nullopt;
    // Inflating nothing fails, and an empty text is stored as nothing.
    if (bytes->empty())
        return compress ? std::nullopt : std::optional(std::string());
    return Base64NoPadEncode(FieldCipherFor(to)->Encipher(*bytes));
}

std::string MakeVerifier(std::string_view password) {
    unsigned char random[8];
    if (RAND_bytes(random, sizeof random) != 1)
        return {};
    std::string plain(reinterpret_cast<const char*>(random), 8);
    plain.append(reinterpret_cast<const char*>(random), 7);
    return Base64NoPadEncode(FieldCipherFor(password)->Encipher(plain));
}

bool CheckVerifier(std::string_view checksum, std::string_view password) {
    if (checksum.empty())
        return true;
    if (checksum.size() != 22 || password.empty())
        return false;
    const auto raw = Base64NoPadDecode(checksum);
    if (!raw)
        return false;
    const auto plain = FieldCipherFor(password)->Decipher(*raw);
    if (!plain || plain->size() < 15)
        return false;
    return std::memcmp(plain->data(), plain->data() + 8, 7) == 0;
}

} // namespace velkin
