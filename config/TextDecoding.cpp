#include "config/TextDecoding.h"

#include "base/Utf8.h"

#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace velkin {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

class Converter {
public:
    explicit Converter(const char* from) : m_cd(::iconv_open("UTF-8", from)) {}
    ~Converter() {
        if (ok())
            ::iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of `in`; with `lenient` an undecodable byte becomes U+FFFD and decoding goes on
    // after it, otherwise the first one fails the whole conversion.
    std::optional<std::string> Run(std::string_view in, bool lenient) {
        std::string out;
        char buffer[4096];
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        while (left > 0) {
            char* dst = buffer;
            std::size_t room = sizeof buffer;
            const std::size_t r = ::iconv(m_cd, &src, &left, &dst, &room);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (r != static_cast<std::size_t>(-1) || errno == E2BIG)
                continue;
            if (!lenient)
                return std::nullopt;
            out += kReplacement;
            ++src;
            --left;
            ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        ::iconv(m_cd, nullptr, nullptr, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        return out;
    }

private:
    iconv_t m_cd;
};

// The codeset of the user's locale, as the environment sets it, without touching the process's
// global locale (which belongs to the program, not to a library).
std::string LocaleCodeset() {
    if (locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        std::string codeset = ::nl_langinfo_l(CODESET, loc);
        ::freelocale(loc);
        return codeset;
    }
    return ::nl_langinfo(CODESET);
}

// Every byte that starts no well-formed sequence becomes U+FFFD; the runs between such bytes
// are copied whole.
std::string ReplaceInvalidUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const std::size_t length = utf8::Decode(bytes.substr(i), cp);
        if (length == 0) {
            out.append(bytes.substr(run, i - run));
            out += kReplacement;
            run = ++i;
        } else {
            i += length;
        }
    }
    out.append(bytes.substr(run));
    return out;
}

std::string DecodeLenient(std::string_view bytes, const char* encoding) {
    Converter converter(encoding);
    std::string text;
    if (converter.ok()) {
        text = converter.Run(bytes, true).value_or("");
    } else {
        Converter utf8("UTF-8");
        text = utf8.ok() ? utf8.Run(bytes, true).value_or("") : std::string();
    }
    // The C library's UTF-8 decoder passes sequences beyond U+10FFFF through (lead bytes F5 to
    // F7), so what a UTF-8 locale gives is not yet UTF-8 for certain.
    return utf8::IsValid(text) ? text : ReplaceInvalidUtf8(text);
}

} // namespace

std::optional<std::string> ConvertToUtf8(std::string_view bytes, const char* encoding) {
    Converter converter(encoding);
    if (!converter.ok())
        return std::nullopt;
    return converter.Run(bytes, false);
}

DecodedText DecodeLanguageText(std::string_view bytes) {
    if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
        const char* encoding = bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE";
        return {DecodeLenient(bytes.substr(2), encoding), TextEncoding::Utf16};
    }
    if (utf8::IsValid(bytes)) {
        if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        return {std::string(bytes), TextEncoding::Utf8};
    }
    if (auto gbk = ConvertToUtf8(bytes, "GBK"))
        return {std::move(*gbk), TextEncoding::Gbk};
    return {DecodeLenient(bytes, LocaleCodeset().c_str()), TextEncoding::Locale};
}

} // namespace velkin
