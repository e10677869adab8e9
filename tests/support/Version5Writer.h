#pragma once

#include "store/keys/KeyMaterial.h"

#include <string>
#include <string_view>
#include <vector>

namespace velkin::testing {

// One item of a version-5 file, in plain text; the writer stores it the way those files did:
// title, address and password tip enciphered (no compression) under the content key, tags
// as written, no tree row (the parent and children count sit in the item row) and the link
// columns in vk_link.
struct Version5Item {
    std::string uuid; // 22 characters
    int createTime = 1700000000;
    int state = 0;     // 0 normal, 1 hot, 2 trash
    int conflict = 0;  // 2 marks a conflict copy
    int browser = 0;
    std::string checksum; // item-password verifier, or empty
    std::string title;
    std::string url;
    std::string tags;
    std::string pwdTip;
    std::string parentUuid;
    int children = 0;
    // Contents, enciphered under the content key, or under the item password when
    // `itemPassword` is set (then `checksum` should be its verifier).
    std::string doc;
    std::string login;
    std::string password;
    std::string itemPassword;
    int firstVisibleChar = 0;
};

struct Version5Tag {
    std::string title;
    int noteCounts = 0;
    int linkCounts = 0;
};

// Writes a version-5 database at `path`, its pages keyed with the DbKey of `password`, its
// fields under the content key that `serverKey` gives (plain when `serverKey` is empty).
// Throws CppSQLite3Exception on failure.
void WriteVersion5Database(const std::string& path, const KeyMaterial& material, std::string_view password,
                           std::string_view serverKey, const std::vector<Version5Item>& items,
                           const std::vector<Version5Tag>& tags);

// The key material of the deployment the build used, read from its settings file.
KeyMaterial TestKeyMaterial();

} // namespace velkin::testing
