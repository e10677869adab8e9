/*
 * Looks up one text by section and number and prints it. The table comes from the file given with
 * --file, or else from the built-in one chosen by locale; FindLangText searches both the same way.
 */
#include "tools/velkinctl/LangCommand.h"

#include "config/BuiltinLangTables.h"
#include "config/FileAccess.h"
#include "config/LangText.h"
#include "tools/velkinctl/CommandLine.h"

#include <charconv>
#include <iostream>

namespace velkinctl {

const char* const kLangHelp =
    "  lang SECTION NUMBER [--file F]        one text of the language file F, or of the built-in\n"
    "                                        table used at start: Chinese when the locale\n"
    "                                        (LC_ALL, LC_MESSAGES, LANG) is zh*, else English;\n"
    "                                        empty when missing\n";

int RunLang(const std::vector<std::string>& args) {
    std::string error;
    const auto cl = CommandLine::Parse(args, {}, {"file"}, error);
    if (!cl)
        return Fail(error, 2);
    const auto& pos = cl->positional();
    int number = 0;
    // The size test comes first so that pos[1] exists. The test for an empty word is needed as
    // well: from_chars then stops at the end at once, which looks like a full match.
    if (pos.size() != 2 ||
        std::from_chars(pos[1].data(), pos[1].data() + pos[1].size(), number).ptr != pos[1].data() + pos[1].size() ||
        pos[1].empty())
        return Fail("usage: velkinctl lang SECTION NUMBER [--file F]", 2);

    std::string text;
    if (const auto file = cl->option("file")) {
        std::string bytes;
        if (velkin::ReadWholeFile(*file, 16 << 20, bytes) != velkin::ReadStatus::Ok)
            return Fail("cannot read " + *file);
        text = velkin::FindLangText(bytes, number, pos[0]);
    } else {
        text = velkin::FindLangText(velkin::BuiltinLangTable(velkin::BuiltinLangTableForLocale()), number, pos[0]);
    }
    // A text that is not found prints as an empty line and still exits with 0.
    std::cout << text << "\n";
    return 0;
}

} // namespace velkinctl
