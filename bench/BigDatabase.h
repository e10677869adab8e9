#pragma once

// A large database as a long-time user has one: folders four levels deep holding links and
// notes of about 2 KB each, tags, some items under item passwords, a few hot items and
// shortcut keys, and 1% of the items in the trash. For benchmarks and start-up timing.

#include "store/ItemStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkin::bench {

struct BigDatabaseOptions {
    int items = 100000;     // at least 10
    std::string password;   // the database password; empty for none
    bool serverKey = false; // bound to a server key: titles scrambled and contents enciphered
    uint64_t seed = 1;      // the same seed gives the same texts and layout; identifiers are new
};

// What was made, and items the benchmarks can name.
struct BigDatabaseFacts {
    int items = 0;
    int folders = 0;
    int links = 0;
    int notes = 0;
    int protectedItems = 0;
    int trashed = 0;
    int hot = 0;
    int tags = 0;
    std::string contentKey;
    std::vector<std::string> itemPasswords; // the passwords of the protected items
    std::string noteUuid;                   // an unprotected note with a text of about 2 KB
    std::string linkUuid;                   // an unprotected link with a login
    std::string protectedUuid;              // a protected note
    std::string protectedPassword;          // and its item password
    std::string storedAddress;              // the address of a stored link
    std::string searchWord;                 // a word in about 2% of the titles
    std::string tagTitle;                   // the most used tag
};

// A new database at `path` (replacing any file there) without items, with `material` as the
// store's key material; bound to a server key for a content key of `seed`'s choosing when
// `serverKey`. Leaves `store` open on it; false on failure, with the reason in `error`.
bool MakeEmptyDatabase(ItemStore& store, const KeyMaterial& material, const std::string& path,
                       const std::string& password, bool serverKey, uint64_t seed, std::string* error = nullptr);

// Makes a new database at `path` (replacing any file there) with `material` as the store's
// key material, and leaves `store` open on it. The items are written in their stored forms in
// one transaction on one connection. Nothing on failure, with the reason in `error`.
std::optional<BigDatabaseFacts> MakeBigDatabase(ItemStore& store, const KeyMaterial& material, const std::string& path,
                                                const BigDatabaseOptions& options, std::string* error = nullptr);

} // namespace velkin::bench
