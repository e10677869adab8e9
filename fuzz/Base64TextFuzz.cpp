// libFuzzer target: the two binary-to-text readers of the store, Base64NoPad (enciphered
// fields) and the quoted binary text of SQL values (the view-state block). Each must take back
// exactly what its writer wrote, and anything it reads must write and read the same again.

#include "fuzz/FuzzCheck.h"
#include "store/fields/Base64NoPad.h"
#include "store/sql/CppSQLite3Binary.h"
#include "store/sql/CppSQLite3Exception.h"

#include <string>

namespace {

using namespace velkin;

void Base64(std::string_view bytes) {
    const std::string text = Base64NoPadEncode(bytes);
    FUZZ_CHECK(Base64NoPadDecode(text) == bytes);
    if (const auto read = Base64NoPadDecode(bytes))
        FUZZ_CHECK(Base64NoPadDecode(Base64NoPadEncode(*read)) == read);
}

void BinaryText(std::string_view bytes) {
    const std::string text = CppSQLite3Binary::Encode(bytes);
    FUZZ_CHECK(text.find('\0') == std::string::npos && text.find('\'') == std::string::npos);
    FUZZ_CHECK(CppSQLite3Binary::Decode(text) == bytes);
    const auto read = CppSQLite3Binary::Decode(bytes);
    if (read)
        FUZZ_CHECK(CppSQLite3Binary::Decode(CppSQLite3Binary::Encode(*read)) == read);
    CppSQLite3Binary binary;
    try {
        binary.setEncoded(bytes);
        FUZZ_CHECK(read && binary.binary() == *read);
    } catch (const CppSQLite3Exception&) {
        FUZZ_CHECK(!read);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [pick, rest] = fuzz::Split(data, size);
    if (pick % 2 == 0)
        Base64(rest);
    else
        BinaryText(rest);
    return 0;
}
