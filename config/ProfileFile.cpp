/*
 * Puts typed values on top of IniDocument: integers become decimal text, bytes become pairs of
 * hexadecimal digits. The constructor loads the file, getters and setters work on the document in
 * memory, and Save writes it back.
 */
#include "config/ProfileFile.h"

#include "config/FileAccess.h"

#include <charconv>
#include <cstdint>

namespace velkin {

ProfileFile::ProfileFile(std::filesystem::path path) : m_path(std::move(path)) {
    std::string text;
    const ReadStatus status = ReadWholeFile(m_path, kMaxBytes, text);
    // Any status but Unreadable allows saving; if it is not Ok either, the document starts empty
    // and Save can create the file.
    m_usable = status != ReadStatus::Unreadable;
    if (status == ReadStatus::Ok)
        m_document = IniDocument(text);
}

std::optional<std::string> ProfileFile::GetString(std::string_view section, std::string_view name) const {
    return m_document.Get(section, name);
}

std::optional<int> ProfileFile::GetInt(std::string_view section, std::string_view name) const {
    const auto text = m_document.Get(section, name);
    if (!text || text->empty())
        return std::nullopt;
    const char* first = text->data();
    const char* last = first + text->size();
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    // The end test rejects trailing characters, as in "12a". from_chars takes a minus sign but no
    // plus sign or leading blanks.
    if (ec != std::errc{} || end != last || value < INT32_MIN || value > UINT32_MAX)
        return std::nullopt;
    // 4294967295 becomes -1, and a stored -1 stays -1.
    return static_cast<int>(static_cast<std::uint32_t>(value));
}

std::optional<std::string> ProfileFile::GetBinary(std::string_view section, std::string_view name) const {
    const auto text = m_document.Get(section, name);
    // Empty text passes and gives empty bytes, which is not the same as an absent value.
    if (!text || text->size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text->size() / 2);
    for (std::size_t i = 0; i < text->size(); i += 2) {
        unsigned byte = 0;
        const char* at = text->data() + i;
        // Both characters must be digits: for "4g" ptr stops one short, and the whole value counts
        // as absent.
        if (std::from_chars(at, at + 2, byte, 16).ptr != at + 2)
            return std::nullopt;
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

bool ProfileFile::SetString(std::string_view section, std::string_view name, std::string_view value) {
    return m_document.Set(section, name, value);
}

bool ProfileFile::SetInt(std::string_view section, std::string_view name, int value) {
    return m_document.Set(section, name, std::to_string(value));
}

bool ProfileFile::SetBinary(std::string_view section, std::string_view name, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // High digit first, as GetBinary reads it: the byte 0xAF becomes "af". The cast keeps the
        // index within 0 to 15.
        text += kHex[static_cast<unsigned char>(c) >> 4];
        text += kHex[static_cast<unsigned char>(c) & 15];
    }
    return m_document.Set(section, name, text);
}

bool ProfileFile::Save() const {
    return m_usable && WriteFileAtomically(m_path, m_document.Text());
}

} // namespace velkin
