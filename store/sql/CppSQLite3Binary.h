#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkin {

// Encodes binary data as a NUL-free text that can be quoted into SQL (the scheme of SQLite's
// contributed encode.c): one offset byte, then every byte shifted by it, with 0x00, 0x01 and
// the quote escaped. Used for the view-state block kept in vk_user.
class CppSQLite3Binary {
public:
    void setBinary(std::string_view bytes);
    void setBinary(const unsigned char* data, size_t length);
    // Throws CppSQLite3Exception "Cannot decode binary" when `text` is not such an encoding.
    void setEncoded(std::string_view text);

    const std::string& getEncoded() const { return m_encoded; }
    const unsigned char* getBinary() const { return reinterpret_cast<const unsigned char*>(m_binary.data()); }
    size_t getBinaryLength() const { return m_binary.size(); }
    const std::string& binary() const { return m_binary; }

    static std::string Encode(std::string_view bytes);
    static std::optional<std::string> Decode(std::string_view text);

private:
    std::string m_binary;
    std::string m_encoded = "x";
};

} // namespace velkin
