// velkinctl: Velkin's command-line companion. Runs the store's operations on database files
// and shows the stored forms of texts, for scripted use and for debugging.

#include "tools/velkinctl/CodecCommand.h"
#include "tools/velkinctl/CommandLine.h"
#include "tools/velkinctl/DatabaseCommand.h"
#include "tools/velkinctl/ItemCommand.h"
#include "tools/velkinctl/LangCommand.h"
#include "tools/velkinctl/SettingsCommand.h"
#include "tools/velkinctl/SyncCommand.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Joins the help texts of the command files as they are, so each has to end with its own newline.
// A new subcommand needs its text added here as well as its branch in main.
void PrintHelp() {
    std::cout << "velkinctl: Velkin's command-line companion\n"
                 "\n"
                 "usage: velkinctl SUBCOMMAND [ARGUMENTS]\n"
                 "\n"
              << velkinctl::kDatabaseHelp << velkinctl::kItemHelp << velkinctl::kCodecHelp << velkinctl::kSettingsHelp
              << velkinctl::kLangHelp << velkinctl::kSyncHelp
              << "  --help                                this list\n"
                 "\n"
                 "Texts are UTF-8.\n";
}

} // namespace

int main(int argc, char** argv) {
    // Leaves out the program name, so args[0] is the subcommand.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        PrintHelp();
        // The list is printed in both cases, but a missing subcommand counts as a usage error and
        // exits with 2, while asking for help exits with 0.
        return args.empty() ? 2 : 0;
    }
    // An exception derived from std::exception that escapes a subcommand ends as a message through
    // Fail instead of terminating the program.
    try {
        // The subcommand sees only what follows its name: "settings --reset" hands RunSettings the
        // single argument "--reset".
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (args[0] == "codec")
            return velkinctl::RunCodec(rest);
        if (args[0] == "settings")
            return velkinctl::RunSettings(rest);
        if (args[0] == "lang")
            return velkinctl::RunLang(rest);
        if (args[0] == "sync")
            return velkinctl::RunSync(rest);
        // Database and item commands cover several names each, so the name is passed along with
        // the rest.
        if (velkinctl::IsDatabaseCommand(args[0]))
            return velkinctl::RunDatabaseCommand(args[0], rest);
        if (velkinctl::IsItemCommand(args[0]))
            return velkinctl::RunItemCommand(args[0], rest);
        return velkinctl::Fail("unknown subcommand '" + args[0] + "'; see velkinctl --help", 2);
    } catch (const std::exception& e) {
        return velkinctl::Fail(e.what());
    }
}
