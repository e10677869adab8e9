// libFuzzer target: the profile's INI text as a user, another program or a damaged disk may
// leave it. Whatever is read must survive a save unchanged, and a value written back by the
// writer must read back exactly (escapes included); the typed readers of ProfileFile must
// agree with their writers.

#include "config/IniDocument.h"
#include "config/ProfileFile.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzDatabase.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

using namespace velkin;

// The section names as the reader sees them: the text between "[" and "]" (or the line's end).
std::set<std::string> SectionNames(std::string_view text) {
    std::set<std::string> names;
    IniDocument lines(text);
    const std::string all = lines.Text();
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        std::string_view line(all.data() + at, end - at);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.starts_with('[')) {
            line.remove_prefix(1);
            line = line.substr(0, line.find(']'));
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
                line.remove_suffix(1);
            names.emplace(line);
        }
        at = end + 1;
    }
    return names;
}

// Sections and entries read back per input, counted together, and the values written back.
constexpr size_t kLookups = 16;
constexpr size_t kWrites = 8;

const std::filesystem::path& ScratchFile() {
    static const struct File {
        std::filesystem::path path =
            fuzz::ScratchFolder() / ("velkin-fuzz-profile-" + std::to_string(getpid()) + ".ini");
        ~File() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const IniDocument doc(text);
    const std::string saved = doc.Text();
    const IniDocument reread(saved);
    FUZZ_CHECK(reread.Text() == saved);

    const std::string odd = "a\\b\n\r\t\x01 " + std::string(text.substr(0, 8)) + " ";
    FUZZ_CHECK(IniDocument::Unescape(IniDocument::Escape(text)) == text);
    // Each look-up and each write reads the whole document again, so only the first few
    // entries are checked one by one; checking all of them made every input cost the square of
    // its length and held the fuzzer to a few hundred inputs a second.
    const std::set<std::string> sections = SectionNames(text);
    size_t reads = 0, writes = 0;
    for (const std::string& section : sections) {
        if (++reads > kLookups)
            break;
        for (const auto& [name, value] : doc.Entries(section)) {
            if (++reads > kLookups)
                break;
            FUZZ_CHECK(doc.Get(section, name) == value);
            FUZZ_CHECK(reread.Get(section, name) == value);
            if (++writes > kWrites)
                continue;
            IniDocument changed(saved);
            if (changed.Set(section, name, odd)) {
                const IniDocument again(changed.Text());
                FUZZ_CHECK(again.Get(section, name) == odd);
            }
        }
        if (++writes > kWrites)
            continue;
        IniDocument added(saved);
        if (added.Set(section, "FuzzValue", odd))
            FUZZ_CHECK(IniDocument(added.Text()).Get(section, "FuzzValue") == odd);
    }

    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    ProfileFile file(ScratchFile());
    reads = 0;
    for (const std::string& section : sections) {
        if (++reads > kLookups)
            break;
        for (const auto& [name, value] : file.Entries(section)) {
            if (++reads > kLookups)
                break;
            file.GetInt(section, name);
            if (const auto bytes = file.GetBinary(section, name)) {
                ProfileFile copy = file;
                if (copy.SetBinary(section, name, *bytes))
                    FUZZ_CHECK(copy.GetBinary(section, name) == bytes);
            }
        }
    }
    return 0;
}
