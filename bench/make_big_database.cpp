// velkin-make-big-db: writes a large, realistic database for timing the programs with it
// (the desktop program's start-up with 100,000 items, for one).

#include "bench/BigDatabase.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: velkin-make-big-db DB [--items N] [--password P] [--server-key] [--seed S]\n"
    "\n"
    "Writes a new database at DB (replacing any file there): N items (100000 unless given) of\n"
    "folders four levels deep, links and notes of about 2 KB, tags, protected items, hot items,\n"
    "shortcut keys and 1% in the trash. --password sets the database password; --server-key\n"
    "binds the file to a server key, so titles are scrambled and contents enciphered as in a\n"
    "synchronised database; --seed picks other texts and another layout.\n";

// Returns 2 so that main can write `return Usage(...)`. A bad command line thus ends with another
// status than a database that could not be made, which ends with 1.
int Usage(const std::string& problem) {
    std::cerr << "velkin-make-big-db: " << problem << "\n\n" << kUsage;
    return 2;
}

// The whole text must be a number: "100k" parses as 100 with 3 of its 4 characters used, so it is
// refused. Empty text and numbers too big for long long make stoll throw, which also counts as a
// refusal. On false, value may already have been overwritten, so callers must not use it.
bool ReadNumber(const std::string& text, long long& value) {
    try {
        size_t used = 0;
        value = std::stoll(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv) {
    velkin::bench::BigDatabaseOptions options;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last matches none of its branches and ends as an
        // unexpected argument.
        const bool hasValue = i + 1 < argc;
        long long number = 0;
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--server-key") {
            options.serverKey = true;
        } else if (arg == "--password" && hasValue) {
            // Stepping i past the value keeps it from being read as an argument itself, so a
            // password may start with "--".
            options.password = argv[++i];
        } else if (arg == "--items" && hasValue) {
            // The range is checked while the number is still a long long, so the cast to int below
            // cannot cut it off.
            if (!ReadNumber(argv[++i], number) || number < 10 || number > 10000000)
                return Usage("--items takes a number from 10 to 10000000");
            options.items = static_cast<int>(number);
        } else if (arg == "--seed" && hasValue) {
            if (!ReadNumber(argv[++i], number) || number < 0)
                return Usage("--seed takes a number of 0 or more");
            // Negative seeds were refused above; the cast would turn -1 into the largest uint64_t.
            options.seed = static_cast<uint64_t>(number);
        } else if (!arg.starts_with("--") && path.empty()) {
            // Only the first plain word becomes the path; a second one is refused below.
            path = arg;
        } else {
            return Usage("unexpected argument '" + arg + "'");
        }
    }
    if (path.empty())
        return Usage("no database path");

    velkin::ItemStore store;
    if (!store.LoadKeyMaterial("/proc/self/exe"))
        return Usage("this program file carries no key block");
    // The server key is made from the same material, so the store's copy will not do alone.
    const auto material = velkin::ReadKeyBlock("/proc/self/exe");
    // The clock starts after the key block is read, so the reported seconds cover the making of
    // the database alone.
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    const auto facts = velkin::bench::MakeBigDatabase(store, *material, path, options, &error);
    if (!facts) {
        std::cerr << "velkin-make-big-db: " << error << "\n";
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // With an error code file_size does not throw: if the size cannot be read, the report says 0
    // MiB and the run still succeeds. Whole MiB are printed, rounded down.
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    std::cout << path << ": " << facts->items << " items (" << facts->folders << " folders, " << facts->links
              << " links, " << facts->notes << " notes), " << facts->protectedItems << " protected, " << facts->trashed
              << " in the trash, " << facts->hot << " hot, " << facts->tags << " tags; "
              << (facts->contentKey.empty() ? "no server key" : "bound to a server key") << "; "
              << (ec ? 0 : bytes / (1024 * 1024)) << " MiB in " << seconds << " s\n"
              << "item passwords:";
    for (const std::string& p : facts->itemPasswords)
        std::cout << " '" << p << "'";
    std::cout << "\n";
    return 0;
}
