#include "store/fields/NormaliseUrl.h"

#include "store/fields/Identifiers.h"

#include "base/Utf8.h"

namespace velkin {

NormalisedUrl NormaliseUrl(std::string_view address) {
    NormalisedUrl r;
    if (address.size() > kMaxUrlBytes) {
        // Cut before the last '/' that keeps the address within its limit, so that the kept
        // part ends on a path boundary; without one, at the limit (never inside a character).
        const size_t slash = address.substr(0, kMaxUrlBytes + 1).rfind('/');
        address = slash != std::string_view::npos ? address.substr(0, slash)
                                                  : utf8::CutAtCharBoundary(address, kMaxUrlBytes);
    }
    r.stored.assign(address);

    r.normalised = r.stored;
    if (r.normalised.find(':') == std::string::npos)
        r.normalised.insert(0, "http://");
    if (!r.normalised.starts_with("http://") && !r.normalised.starts_with("https://"))
        return r;
    if (r.normalised.size() > 9 && r.normalised.back() == '/')
        r.normalised.pop_back();
    r.urlMd5 = Md5Base64(r.normalised);
    const size_t hostEnd = r.normalised.find('/', 9);
    r.websiteMd5 = Md5Base64(std::string_view(r.normalised).substr(0, hostEnd));
    return r;
}

} // namespace velkin
