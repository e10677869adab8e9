#pragma once

#include <string>
#include <string_view>

namespace velkin {

struct NormalisedUrl {
    std::string stored;     // the address as kept in szUrl: at most 255 bytes
    std::string normalised; // the copy the digests are made from
    std::string urlMd5;     // szUrlMd5; empty unless http or https
    std::string websiteMd5; // szWebsiteMd5 of scheme and host; empty unless http or https
};

constexpr size_t kMaxUrlBytes = 255;

// Cuts an address to its stored length and makes the digests that find an already stored
// link (the whole address) and the login of a website (scheme and host).
NormalisedUrl NormaliseUrl(std::string_view address);

} // namespace velkin
