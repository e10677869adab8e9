/*
 * Turns the bytes of a drag into a record and the record into calls on the store hooks. Control
 * passes through in two stages: MakeRecord runs ParseDrop, which picks one of the offered formats
 * through ParseFormats, and TakeDrop later switches on the record's type and, for a file, reads
 * its content in TakeFile. The stages share only the record, so a failed parse still travels on as
 * an empty text record. The window seen in DragEntered is kept in m_target until the drag leaves
 * or ParseDrop moves it into the record, so DragEntered has to come before MakeRecord for the
 * source to be known.
 */
#include "app/DropController.h"

#include "base/Utf8.h"
#include "config/TextDecoding.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace velkin {
namespace {

namespace fs = std::filesystem;

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which plain char gives for UTF-8 bytes above 0x7F. The size check comes first, since std::equal
// reads as many characters from b as a has.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The format's base type: "text/plain;charset=utf-8" is text/plain.
std::string_view BaseMime(std::string_view mime) {
    // Without a semicolon find gives npos, and substr then keeps the whole name. Spaces before the
    // semicolon go too, so "text/plain ;charset=utf-8" also gives "text/plain". The result is a
    // view into the caller's string.
    const auto semicolon = mime.find(';');
    std::string_view base = mime.substr(0, semicolon);
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    return base;
}

// The first matching format wins when a type is offered twice with different parameters. The
// pointer refers into data and holds only while that vector is unchanged.
const DropFormat* Find(const DropData& data, std::string_view mime) {
    for (const DropFormat& format : data)
        if (EqualNoCase(BaseMime(format.mime), mime))
            return &format;
    return nullptr;
}

// Dragged text as UTF-8. Gecko and Chromium give text/x-moz-url in UTF-16 (little-endian,
// mostly without a mark); everything else is UTF-8. Nothing for bytes that are neither.
std::optional<std::string> DragText(std::string_view bytes) {
    bool utf16 = false;
    // FF FE is the UTF-16LE byte order mark. Without it the second byte decides: "h\0t\0" has a
    // zero there and is read as UTF-16, while "ht" is read as UTF-8.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        bytes.remove_prefix(2);
        utf16 = true;
    } else if (bytes.size() >= 2 && bytes[1] == '\0' && bytes[0] != '\0') {
        utf16 = true; // ASCII first character, high byte zero
    }
    std::string text;
    if (utf16) {
        // UTF-16 units are two bytes, so a lone last byte, such as a one-byte terminator, is
        // dropped before the conversion.
        if (bytes.size() % 2 != 0)
            bytes.remove_suffix(1);
        auto converted = ConvertToUtf8(bytes, "UTF-16LE");
        if (!converted)
            return std::nullopt;
        text = std::move(*converted);
    } else {
        if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
            bytes.remove_prefix(3);
        if (!utf8::IsValid(bytes))
            return std::nullopt;
        text.assign(bytes);
    }
    // Senders often end with the C string's terminator.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    // Trailing NULs are gone by now, so one found here sits inside the text, and the whole payload
    // is refused instead of being cut at that point.
    if (text.find('\0') != std::string::npos)
        return std::nullopt;
    return text;
}

// Splits at "\n" and drops one "\r" before it, so "a\r\nb\n" gives "a" and "b". Empty text gives
// no lines at all, which is why callers check the count before they index.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Tab and line breaks count as control characters here. Bytes from 0x80 up do not, so UTF-8 text
// passes.
bool HasControlCharacters(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// A link address that may be stored: not empty, on one line, not too long, and not one that
// would run script where it is opened.
bool UsableAddress(std::string_view address) {
    // The limit is inclusive and counts bytes: an address of exactly kMaxDropAddressBytes still
    // passes.
    if (address.empty() || address.size() > kMaxDropAddressBytes || HasControlCharacters(address))
        return false;
    for (std::string_view scheme : {"javascript:", "vbscript:", "data:"})
        if (StartsWithNoCase(address, scheme))
            return false;
    return true;
}

// Gives 0 to 15, or -1 for a character that is no hex digit, which PercentDecode takes as
// malformed input.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes into raw bytes without checking that they form UTF-8; LocalPath does that afterwards.
// "a%20b" becomes "a b", with %20 computed as 2 * 16 + 0 = 32. A cut escape such as "%4" or a
// wrong one such as "%zz" fails the whole text.
std::optional<std::string> PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// The local path of a file: URI ("file:///p", "file://localhost/p"); nothing for another host
// or a path that is not absolute, not UTF-8 or holds a NUL.
std::optional<std::string> LocalPath(std::string_view uri) {
    // The caller must have checked for the "file:" prefix, since remove_prefix may not go past the
    // end of the view.
    uri.remove_prefix(5); // "file:"
    if (uri.substr(0, 2) == "//") {
        uri.remove_prefix(2);
        const auto slash = uri.find('/');
        if (slash == std::string_view::npos)
            return std::nullopt;
        const std::string_view host = uri.substr(0, slash);
        if (!host.empty() && !EqualNoCase(host, "localhost"))
            return std::nullopt;
        uri.remove_prefix(slash);
    }
    if (uri.empty() || uri.front() != '/')
        return std::nullopt;
    auto path = PercentDecode(uri);
    // These checks run on the decoded path, because an escape such as %00 or %0A only turns into a
    // control character through decoding.
    if (!path || path->find('\0') != std::string::npos || !utf8::IsValid(*path) || HasControlCharacters(*path) ||
        path->size() > kMaxDropPathBytes)
        return std::nullopt;
    return path;
}

// The first entry of a text/uri-list (comments and blank lines skipped).
std::optional<std::string> FirstUri(const std::string& list) {
    for (const std::string& line : Lines(list)) {
        if (line.empty() || line.front() == '#')
            continue;
        return line;
    }
    return std::nullopt;
}

// A format that was not offered (null) is not too large, so the caller can pass the results of
// Find unchecked.
bool TooLarge(const DropFormat* format) {
    return format && format->data.size() > kMaxDropBytes;
}

// None means the format is not there and the next one may be tried. Refused means it is there but
// unusable, which ends the parse without falling back to another format.
enum class Parse { None, Done, Refused };

// "address\ntitle" as text/x-moz-url and _NETSCAPE_URL carry it.
Parse ParseUrlWithTitle(const DropFormat* format, DropRecord& record) {
    if (!format)
        return Parse::None;
    const auto text = DragText(format->data);
    if (!text)
        return Parse::Refused;
    const std::vector<std::string> lines = Lines(*text);
    if (lines.empty() || !UsableAddress(lines[0]))
        return Parse::Refused;
    record.type = kDropLink;
    record.address = lines[0];
    // A title is optional: when it is missing, empty or holds control characters the address
    // stands in for it, and the link is still accepted.
    record.text = lines.size() > 1 && !HasControlCharacters(lines[1]) ? lines[1] : std::string();
    if (record.text.empty())
        record.text = record.address;
    return Parse::Done;
}

// The order of the branches sets the priority: a file URI first, then a link with a title, then a
// bare URI, then plain text. Browsers offer several of these for one link, so trying plain text
// earlier would turn links into notes.
Parse ParseFormats(const DropData& data, DropRecord& record) {
    const DropFormat* uriList = Find(data, "text/uri-list");
    const DropFormat* mozUrl = Find(data, "text/x-moz-url");
    const DropFormat* netscapeUrl = Find(data, "_NETSCAPE_URL");
    const DropFormat* plain = Find(data, "text/plain");
    if (!plain)
        plain = Find(data, "UTF8_STRING");
    if (!plain)
        plain = Find(data, "STRING");
    // Every format that could be used is measured before any is decoded, so one oversized format
    // refuses the drop even if a smaller one would have been chosen.
    for (const DropFormat* used : {uriList, mozUrl, netscapeUrl, plain})
        if (TooLarge(used))
            return Parse::Refused;

    std::optional<std::string> firstUri;
    if (uriList) {
        const auto list = DragText(uriList->data);
        if (!list)
            return Parse::Refused;
        firstUri = FirstUri(*list);
    }
    // A file from a file manager.
    if (firstUri && StartsWithNoCase(*firstUri, "file:")) {
        const auto path = LocalPath(*firstUri);
        if (!path)
            return Parse::Refused;
        record.type = kDropFile;
        record.text = *path;
        return Parse::Done;
    }
    // A link from a browser, with its title when the browser gives one.
    for (const DropFormat* titled : {mozUrl, netscapeUrl}) {
        // ParseUrlWithTitle gives None only for a null format, so _NETSCAPE_URL is tried only when
        // text/x-moz-url was not offered.
        const Parse parsed = ParseUrlWithTitle(titled, record);
        if (parsed != Parse::None)
            return parsed;
    }
    if (firstUri) {
        if (!UsableAddress(*firstUri))
            return Parse::Refused;
        record.type = kDropLink;
        record.address = *firstUri;
        record.text = *firstUri;
        return Parse::Done;
    }
    if (plain) {
        auto text = DragText(plain->data);
        if (!text) {
            // Text from a program that sends its locale's bytes.
            text = DecodeLanguageText(plain->data).utf8;
        }
        record.type = kDropText;
        record.text = std::move(*text);
        return Parse::Done;
    }
    return Parse::None;
}

// Gives the bytes of the file, or nothing when it is not a regular file, cannot be read or exceeds
// limit. An empty file gives an empty string, which is not the same as nothing.
std::optional<std::string> ReadSmallFile(const std::string& path, std::uintmax_t limit) {
    std::error_code ec;
    // Only plain files: a FIFO or a device would block or never end.
    if (!fs::is_regular_file(path, ec))
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > limit)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is checked again because the file may have grown between file_size and the read.
    if (bytes.size() > limit)
        return std::nullopt;
    return bytes;
}

constexpr std::string_view kTextExtensions[] = {".txt", ".log", ".ini", ".bas", ".cpp",
                                                ".bat", ".css", ".pas", ".php", ".vbs"};

// Compares only the end of the path, in any case: "NOTES.TXT" is a text file, "notes.txt.gz" is
// not.
bool IsTextFile(const std::string& path) {
    for (std::string_view extension : kTextExtensions)
        if (EndsWithNoCase(path, extension))
            return true;
    return EndsWithNoCase(path, ".h") || EndsWithNoCase(path, ".c");
}

// A desktop entry of Type=Link: its URL and Name. Nothing for any other entry (a program's
// launcher is recorded as a file, never started).
std::optional<std::pair<std::string, std::string>> DesktopLink(const std::string& bytes) {
    bool inEntry = false;
    bool isLink = false;
    std::string url;
    std::string name;
    for (const std::string& line : Lines(bytes)) {
        if (!line.empty() && line.front() == '[') {
            // Keys count only inside this group, so a URL or Name in another group, such as an
            // action's, is passed over.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::string value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        // Keys must match exactly, so a translated "Name[de]" is ignored. When a key is repeated
        // the last one wins.
        if (key == "Type")
            isLink = value == "Link";
        else if (key == "URL")
            url = value;
        else if (key == "Name")
            name = value;
    }
    if (!isLink)
        return std::nullopt;
    return std::make_pair(url, name);
}

} // namespace

// The list of names must stay in step with the formats ParseFormats looks for; a type missing here
// would be turned away before it could be parsed.
bool DropAcceptable(const std::vector<std::string>& mimes) {
    for (const std::string& mime : mimes) {
        const std::string_view base = BaseMime(mime);
        for (std::string_view known :
             {"text/uri-list", "text/x-moz-url", "_NETSCAPE_URL", "text/plain", "UTF8_STRING", "STRING"})
            if (EqualNoCase(base, known))
                return true;
    }
    return false;
}

bool ParseDrop(const DropData& data, DropRecord& record, DropTarget& target) {
    record = DropRecord();
    // The window is taken over before parsing, so the record carries it even when the parse fails,
    // and the target is cleared either way.
    record.sourceWindow = target.foreground;
    target.foreground = 0;
    // Parsing fills a separate record, so that a refused drop leaves none of its fields in the
    // caller's.
    DropRecord parsed;
    if (ParseFormats(data, parsed) != Parse::Done)
        return false;
    record.address = std::move(parsed.address);
    record.text = std::move(parsed.text);
    record.type = parsed.type;
    return true;
}

// Only the last extension goes: "/tmp/a.tar.gz" gives "a.tar". A name that starts with its only
// dot, like ".profile", stays whole.
std::string DroppedFileTitle(const std::string& path) {
    return fs::path(path).stem().string();
}

DropController::DropController(Hooks hooks) : m_hooks(std::move(hooks)) {}

void DropController::DragEntered() {
    m_target.foreground = m_hooks.foreground ? m_hooks.foreground() : 0;
}

void DropController::DragLeft() {
    m_target.foreground = 0;
}

DropRecord DropController::MakeRecord(const DropData& data, bool* parsed) {
    DropRecord record;
    const bool ok = ParseDrop(data, record, m_target);
    if (parsed)
        *parsed = ok;
    return record;
}

// Text and any unknown type share the default branch. A failed parse arrives there as well, as
// kDropText with empty text, so storeNote is still called for it. The executable is looked up only
// for links, and only when a source window is known (not 0).
void DropController::TakeDrop(const DropRecord& record) {
    switch (record.type) {
    case kDropLink:
        if (m_hooks.storeLink)
            m_hooks.storeLink(record.text, record.address,
                              m_hooks.executableOf && record.sourceWindow ? m_hooks.executableOf(record.sourceWindow)
                                                                          : std::string());
        break;
    case kDropFile:
        TakeFile(record.text);
        break;
    default:
        if (m_hooks.storeNote)
            m_hooks.storeNote(record.text, std::string());
        break;
    }
}

// Decides by the extension alone. Both hooks are required up front, since the branches below call
// one or the other without a further check.
void DropController::TakeFile(const std::string& path) {
    if (!m_hooks.storeLink || !m_hooks.storeNote)
        return;
    const std::string title = DroppedFileTitle(path);
    if (EndsWithNoCase(path, ".upd"))
        return;
    if (EndsWithNoCase(path, ".url")) {
        // An Internet shortcut: "[InternetShortcut]", then "URL=address".
        std::string address;
        if (const auto bytes = ReadSmallFile(path, 64 * 1024)) {
            const std::vector<std::string> lines = Lines(*bytes);
            if (lines.size() > 1 && StartsWithNoCase(lines[1], "url=") && UsableAddress(lines[1].substr(4)))
                address = lines[1].substr(4);
        }
        m_hooks.storeLink(title, address, std::string());
        return;
    }
    // An entry that is no link, or a file that is unreadable or over 64 KiB, leaves this branch
    // without returning and is stored below as an ordinary file under its path.
    if (EndsWithNoCase(path, ".desktop")) {
        if (const auto bytes = ReadSmallFile(path, 64 * 1024)) {
            if (const auto link = DesktopLink(*bytes)) {
                const std::string& address = link->first;
                // The entry's Name is preferred over the file name. An address that UsableAddress
                // rejects is passed on as empty, not replaced by the path.
                m_hooks.storeLink(link->second.empty() ? title : link->second,
                                  UsableAddress(address) ? address : std::string(), std::string());
                return;
            }
        }
    } else if (IsTextFile(path)) {
        const auto bytes = ReadSmallFile(path, kMaxDroppedTextFileBytes);
        // An unreadable or oversized file ends in the empty note's failure notice.
        m_hooks.storeNote(bytes ? DecodeLanguageText(*bytes).utf8 : std::string(), title);
        return;
    }
    m_hooks.storeLink(title, path, std::string());
}

} // namespace velkin
