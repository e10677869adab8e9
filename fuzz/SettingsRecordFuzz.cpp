// libFuzzer target: the settings record (the profile's Setting\data), as stored bytes that
// may be cut, damaged or from another machine, and as any 1192 bytes enciphered properly. A
// record is taken or refused as a whole; a taken one writes and reads back byte for byte, and
// the texts inside it are read within their fields.

#include "config/AppSettings.h"
#include "config/Deployment.h"
#include "config/SettingsStore.h"
#include "fuzz/FuzzCheck.h"
#include "store/fields/DerivedCipher.h"

#include <cstring>
#include <string>

namespace {

using namespace velkin;

const MachineIdentity kIdentity{"0a1b2c3d", "02:42:ac:11:00:02"};

void Check(std::string_view stored) {
    const auto settings = DecipherSettings(stored, kIdentity);
    if (!settings)
        return;
    FUZZ_CHECK(settings->nSize == AppSettings::kSize && settings->nMarker == AppSettings::kMarker);
    const std::string_view pending = PendingQuestionText(*settings);
    FUZZ_CHECK(pending.size() <= AppSettings::kPendingQuestionsSize);
    const auto again = DecipherSettings(EncipherSettings(*settings, kIdentity), kIdentity);
    FUZZ_CHECK(again && std::memcmp(&*again, &*settings, sizeof(AppSettings)) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [pick, rest] = fuzz::Split(data, size);
    if (pick % 2 == 0) {
        Check(rest);
        return 0;
    }
    // The fuzzer's bytes as the record, with its size and marker unless the input says not.
    std::string plain(rest.substr(0, AppSettings::kSize + 16));
    if (plain.size() < AppSettings::kSize)
        plain.resize(AppSettings::kSize, '\0');
    if (pick & 2) {
        std::memcpy(plain.data(), &AppSettings::kSize, 4);
        std::memcpy(plain.data() + 4, &AppSettings::kMarker, 4);
    }
    const auto cipher = DerivedCipher::Get("camellia256", SettingsPassphrase(kIdentity), BuiltinDeployment().fieldSalt);
    Check(cipher->Encipher(plain));
    return 0;
}
