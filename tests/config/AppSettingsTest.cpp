#include "config/AppSettings.h"
#include "config/Deployment.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "config/XdgPaths.h"
#include "store/fields/DerivedCipher.h"
#include "tests/config/ConfigTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velkin {
namespace {

const MachineIdentity kHere{"3d1219c7", "52:54:00:12:34:56"};

std::string Bytes(const AppSettings& s) {
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
}

// Enciphers arbitrary bytes the way SaveSettings does, to make records no real save would.
std::string EncipherRaw(std::string_view plain, const MachineIdentity& identity) {
    return DerivedCipher::Get("camellia256", SettingsPassphrase(identity), BuiltinDeployment().fieldSalt)
        ->Encipher(plain);
}

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }
    ConfigTestEnvironment env;
};

TEST_F(AppSettingsTest, FirstStartDefaults) {
    LoadSettings(kHere); // an empty profile
    const AppSettings& s = Settings();
    EXPECT_EQ(s.nSize, 1192u);
    EXPECT_EQ(s.nMarker, 0x8ABCEDF6u);
    const char* expectedKeys[] = {"F2", "F8", "F9", "Alt", "Ctrl + LWin + C", "Ctrl", "F6", "F7"};
    for (int slot = 0; slot < kHotKeySlots; ++slot)
        EXPECT_EQ(HotKeyName(s.hotKeys[slot]), expectedKeys[slot]) << "slot " << slot;
    EXPECT_EQ(s.hotKeys[kGrabNote], (HotKey{0x11, 0x5B, 0x43, 0}));
    EXPECT_EQ(s.nIdleMinutes, 3);
    EXPECT_EQ(s.bAutoLock, 1);
    EXPECT_EQ(s.bGrabNotice, 1);
    EXPECT_EQ(s.nBasketLeft, 200);
    EXPECT_EQ(s.nBasketTop, 200);
    EXPECT_EQ(s.colours[0], 0u);
    EXPECT_EQ(s.colours[1], 0x00A68377u);
    EXPECT_EQ(s.colours[2], 0u);
    EXPECT_EQ(s.nTreeWidth, 250);
    EXPECT_EQ(s.bShowLinkFields, 1);
    EXPECT_EQ(s.bPanelVisible, 1);
    EXPECT_EQ(s.bBasketVisible, 1);
    EXPECT_EQ(s.nUpdatePolicy, 0);
    EXPECT_EQ(s.bLoginEverySync, 0);
    EXPECT_EQ(PendingQuestionText(s), "");

    // Every byte not named above is zero.
    AppSettings named = s;
    for (HotKey& key : named.hotKeys)
        key = HotKey{};
    named.nSize = named.nMarker = 0;
    named.nIdleMinutes = named.nBasketLeft = named.nBasketTop = named.nTreeWidth = 0;
    named.colours[1] = 0;
    named.bAutoLock = named.bGrabNotice = named.bShowLinkFields = named.bPanelVisible = named.bBasketVisible = 0;
    EXPECT_EQ(Bytes(named), std::string(sizeof(AppSettings), '\0'));
}

TEST_F(AppSettingsTest, SavedSettingsComeBackOnTheSameMachine) {
    Settings().nIdleMinutes = 15;
    Settings().hotKeys[kGrabLink] = HotKey{0x11, 0x10, 'G', 0};
    Settings().nUpdatePolicy = 2;
    std::strcpy(Settings().szPendingQuestions, "AAAAAAAAAAAAAAAAAAAAAA|BBBBBBBBBBBBBBBBBBBBBB");
    const std::string saved = Bytes(Settings());
    ASSERT_TRUE(SaveSettings(kHere));

    ResetSettings();
    LoadSettings(kHere);
    EXPECT_EQ(Bytes(Settings()), saved);
    EXPECT_EQ(HotKeyName(Settings().hotKeys[kGrabLink]), "Ctrl + Shift + G");

    const auto stored = GetProfileBinary("Setting", "data");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 1200u) << "1192 bytes and a block of padding";
    EXPECT_EQ(stored->find("AAAAAAAAAAAAAAAAAAAAAA"), std::string::npos) << "never in the clear";
}

TEST_F(AppSettingsTest, StoredRecordsThatAreNotAcceptedLeaveTheDefaults) {
    AppSettings changed = DefaultSettings();
    changed.nIdleMinutes = 42;
    const std::string good = Bytes(changed);
    AppSettings wrongMarker = changed;
    wrongMarker.nMarker = 0x12345678;
    AppSettings wrongSize = changed;
    wrongSize.nSize = 1000;

    const struct {
        const char* what;
        std::string stored; // enciphered value, or raw bytes
        bool accepted;
    } cases[] = {
        {"the same machine", EncipherRaw(good, kHere), true},
        {"longer than the record: the first 1192 bytes count", EncipherRaw(good + "tail", kHere), true},
        {"copied from another machine id", EncipherRaw(good, {"0badcafe", kHere.nodeId}), false},
        {"another network adapter", EncipherRaw(good, {kHere.volumeSerial, "52:54:00:00:00:01"}), false},
        {"deciphers to 1191 bytes", EncipherRaw(good.substr(0, 1191), kHere), false},
        {"deciphers to nothing", EncipherRaw("", kHere), false},
        {"wrong marker", EncipherRaw(Bytes(wrongMarker), kHere), false},
        {"wrong size field", EncipherRaw(Bytes(wrongSize), kHere), false},
        {"cut short", EncipherRaw(good, kHere).substr(0, 1184), false},
        {"not a whole block", EncipherRaw(good, kHere).substr(0, 1199), false},
        {"stored in the clear", good, false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        ResetSettings();
        ASSERT_TRUE(WriteProfileBinary("Setting", "data", c.stored));
        LoadSettings(kHere);
        EXPECT_EQ(Settings().nIdleMinutes, c.accepted ? 42 : 3) << c.what;
        EXPECT_EQ(Settings().nMarker, AppSettings::kMarker) << c.what;
    }
}

TEST_F(AppSettingsTest, DamagedValuesAndFilesGiveDefaultsAndLoseNothingElse) {
    const struct {
        const char* what;
        std::string profile;
    } cases[] = {
        {"hex with an odd length", "[Config]\nDataBase=/keep.velkin\n[Setting]\ndata=abc\n"},
        {"not hex", "[Config]\nDataBase=/keep.velkin\n[Setting]\ndata=this is not hex\n"},
        {"random bytes", "[Config]\nDataBase=/keep.velkin\n[Setting]\ndata=" + std::string(2400, 'f') + "\n"},
        {"garbage around", std::string("\x00\x01\x02", 3) + "\n[Config]\nDataBase=/keep.velkin\n[Setting\ndata=00\n"},
    };
    for (const auto& c : cases) {
        ResetSettings();
        ConfigTestEnvironment::WriteBytes(ProfilePath(), c.profile);
        LoadSettings(kHere);
        EXPECT_EQ(Bytes(Settings()), Bytes(DefaultSettings())) << c.what;

        // The next save replaces the damaged value and keeps the others.
        ASSERT_TRUE(SaveSettings(kHere)) << c.what;
        EXPECT_EQ(GetProfileString("Config", "DataBase"), "/keep.velkin") << c.what;
        ResetSettings();
        Settings().nIdleMinutes = 0;
        LoadSettings(kHere);
        EXPECT_EQ(Settings().nIdleMinutes, 3) << c.what;
    }
}

TEST_F(AppSettingsTest, PassphraseAndMachineIdentity) {
    const std::string passphrase = SettingsPassphrase(kHere);
    EXPECT_EQ(passphrase.size(), 24u);
    EXPECT_EQ(passphrase.substr(22), "==");
    EXPECT_NE(passphrase, SettingsPassphrase({"3d1219c8", kHere.nodeId}));

    const struct {
        const char* what;
        std::vector<std::string> files; // contents, "" for a missing file
        const char* expected;
    } cases[] = {
        {"first file", {"3D1219C7C4C5404AAA1F6D2A48ADFDA4\n", "ffffffff\n"}, "3d1219c7"},
        {"first missing", {"", "0123abcdef\n"}, "0123abcd"},
        {"first too short", {"abc\n", "89abcdef"}, "89abcdef"},
        {"first not hex", {"xyz12345678\n", "89abcdef"}, "89abcdef"},
        {"none usable", {"", "short"}, "00000000"},
    };
    for (const auto& c : cases) {
        std::vector<std::filesystem::path> paths;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            paths.push_back(env.Path("machine-id-" + std::to_string(i)));
            std::filesystem::remove(paths.back());
            if (!c.files[i].empty())
                ConfigTestEnvironment::WriteBytes(paths.back(), c.files[i]);
        }
        EXPECT_EQ(VolumeSerialFrom(paths), c.expected) << c.what;
    }

    const MachineIdentity current = MachineIdentity::Current();
    EXPECT_EQ(current.volumeSerial.size(), 8u);
    EXPECT_EQ(current.nodeId.size(), 17u);
}

TEST(HotKeyNames, EveryKindOfKey) {
    const struct {
        std::uint8_t code;
        const char* name;
    } cases[] = {
        {0x00, ""},      {0x30, "0"},       {0x39, "9"},      {0x41, "A"},      {0x5A, "Z"},     {0x60, "Num 0"},
        {0x69, "Num 9"}, {0x70, "F1"},      {0x87, "F24"},    {0xBA, ";"},      {0xBB, "="},     {0xC0, "~"},
        {0xDB, "["},     {0xDC, "\\"},      {0xDE, "'"},      {0x08, "Back"},   {0x09, "Tab"},   {0x0D, "Return"},
        {0x13, "Pause"}, {0x14, "Cap"},     {0x20, "Space"},  {0x21, "PageUp"}, {0x2C, "PrtSc"}, {0x2F, "Help"},
        {0x5B, "LWin"},  {0x5C, "RWin"},    {0x5D, "Apps"},   {0x5F, "Sleep"},  {0x6A, "*"},     {0x6C, "Separator"},
        {0x6F, "/"},     {0x90, "NumLock"}, {0x91, "Scroll"}, {0x10, "Shift"},  {0x11, "Ctrl"},  {0x12, "Alt"},
        {0xDF, "0xDF"},  {0x5E, "0x5E"},    {0xFF, "0xFF"},   {0x01, "0x01"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyName(c.code), c.name) << std::hex << int(c.code);

    EXPECT_EQ(HotKeyName(HotKey{0x11, 0x12, 'K', 0}), "Ctrl + Alt + K");
    EXPECT_EQ(HotKeyName(HotKey{0x12, 0, 0, 0}), "Alt");
    EXPECT_EQ(HotKeyName(HotKey{0, 0, 0, 0}), "");
    EXPECT_EQ(HotKeyName(HotKey{0, 0x10, 0x71, 0}), "Shift + F2");
}

} // namespace
} // namespace velkin
