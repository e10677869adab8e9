// libFuzzer target: dragged data as any drag source may offer it on X11. The input is a list
// of formats (a byte naming the MIME type, a 16-bit length, the bytes). A parsed drop is one
// of the three kinds with what that kind needs, in UTF-8 where the record promises it; a
// refused one leaves an empty text record; either way the target forgets its window.

#include "app/DropController.h"
#include "base/Utf8.h"
#include "config/TextDecoding.h"
#include "fuzz/FuzzCheck.h"

#include <string>

namespace {

using namespace velkin;

constexpr const char* kMimes[] = {
    "text/uri-list",
    "text/x-moz-url",
    "_NETSCAPE_URL",
    "text/plain",
    "text/plain;charset=utf-8",
    "UTF8_STRING",
    "STRING",
    "text/html",
    "TEXT",
    "TEXT/URI-LIST",
    "text/unicode",
    "x-special/gnome-copied-files",
    "application/octet-stream",
    "text/plain;charset=UTF-16LE",
};

DropData Formats(std::string_view input) {
    DropData data;
    while (input.size() >= 3) {
        const auto mime = static_cast<uint8_t>(input[0]) % std::size(kMimes);
        const size_t length = static_cast<uint8_t>(input[1]) | static_cast<size_t>(static_cast<uint8_t>(input[2])) << 8;
        input.remove_prefix(3);
        const std::string_view bytes = input.substr(0, length);
        data.push_back({kMimes[mime], std::string(bytes)});
        input.remove_prefix(bytes.size());
    }
    return data;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const DropData formats = Formats(std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<std::string> mimes;
    for (const DropFormat& f : formats)
        mimes.push_back(f.mime);
    DropAcceptable(mimes);

    DropTarget target{42};
    DropRecord record;
    const bool parsed = ParseDrop(formats, record, target);
    FUZZ_CHECK(target.foreground == 0 && record.sourceWindow == 42);
    if (!parsed) {
        FUZZ_CHECK(record.type == kDropText && record.text.empty() && record.address.empty());
        return 0;
    }
    switch (record.type) {
    case kDropLink:
        FUZZ_CHECK(!record.address.empty() && !record.text.empty());
        FUZZ_CHECK(record.address.size() <= kMaxDropAddressBytes && utf8::IsValid(record.address));
        FUZZ_CHECK(utf8::IsValid(record.text));
        break;
    case kDropFile:
        FUZZ_CHECK(!record.text.empty() && record.text.size() <= kMaxDropPathBytes);
        DroppedFileTitle(record.text);
        break;
    case kDropText:
        FUZZ_CHECK(record.text.size() <= kMaxDropBytes * 3 && utf8::IsValid(record.text));
        break;
    default:
        FUZZ_CHECK(false);
    }
    return 0;
}
