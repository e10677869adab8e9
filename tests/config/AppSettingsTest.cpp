/*
 * Checks how the program's settings are stored: one record of 1192 bytes, enciphered with a
 * passphrase made from the machine's identity and kept as the data value in the profile's Setting
 * section. The tests store a value, good or damaged, load it into the shared settings and compare
 * the result, so those settings must be reset in between or an old value could pass for a loaded
 * one. Fixtures made outside the program pin the layout and the stored form. The last tests cover
 * the machine identity and the names of keys.
 */
#include "config/AppSettings.h"
#include "config/Deployment.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "config/XdgPaths.h"
#include "store/fields/DerivedCipher.h"
#include "tests/support/ConfigTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

namespace velkin {
namespace {

const MachineIdentity kHere{"3d1219c7", "52:54:00:12:34:56"};

// The record as raw memory, so that a comparison also covers fields nobody listed and the unused
// ends of text buffers.
std::string Bytes(const AppSettings& s) {
    return std::string(reinterpret_cast<const char*>(&s), sizeof s);
}

// Enciphers arbitrary bytes the way SaveSettings does, to make records no real save would.
std::string EncipherRaw(std::string_view plain, const MachineIdentity& identity) {
    // Cipher, passphrase and salt must be those of SaveSettings, or LoadSettings would refuse even
    // the good record and the refusal cases would prove nothing.
    return DerivedCipher::Get("camellia256", SettingsPassphrase(identity), BuiltinDeployment().fieldSalt)
        ->Encipher(plain);
}

// The bytes of a hex fixture in tests/data: '#' starts a comment, blanks do not count.
std::string HexFixture(const std::string& name) {
    // A file that cannot be opened gives an empty string; the size checks in the test that uses
    // the fixtures catch that.
    std::ifstream in(std::string(VELKIN_TEST_DATA) + "/" + name);
    std::string bytes, line;
    while (std::getline(in, line)) {
        std::string digits;
        for (const char c : line.substr(0, line.find('#')))
            if (std::isxdigit(static_cast<unsigned char>(c)))
                digits += c;
        // Takes the digits in pairs within a line, so 1A 2B gives two bytes, and a single digit
        // left at the end of a line is dropped.
        for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
            bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Where two byte strings first differ (the shorter one's length when one begins the other), or
// -1 when they are equal: a readable answer for records of a thousand bytes.
long FirstDifference(const std::string& a, const std::string& b) {
    // The form with four iterators stops at the end of the shorter string: abc against abcd gives
    // 3.
    const auto [at, _] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return a == b ? -1 : static_cast<long>(at - a.begin());
}

void SetScroll(ScrollInfo& s, std::int32_t max, std::uint32_t page, std::int32_t pos, std::int32_t track) {
    s = ScrollInfo{28, 0x17, 0, max, page, pos, track};
}

void SetFont(LogFont& f, std::int32_t height, std::int32_t weight, std::uint8_t italic, std::uint8_t underline,
             std::uint8_t charSet, std::uint8_t quality, std::uint8_t pitch, std::u16string_view face) {
    // Clears the whole font first. The face is copied without a terminator, so the zeros after it
    // end the name and keep the rest of the field equal to the fixture. The face has to be shorter
    // than the field.
    f = LogFont{};
    f.lfHeight = height;
    f.lfWeight = weight;
    f.lfItalic = italic;
    f.lfUnderline = underline;
    f.lfCharSet = charSet;
    f.lfQuality = quality;
    f.lfPitchAndFamily = pitch;
    face.copy(f.lfFaceName, face.size());
}

// The settings that tests/data/settings_record.hex holds, set field by field as the windows
// and option pages set them.
AppSettings KnownAnswerSettings() {
    // Starting from the defaults keeps the size and marker fields valid. A value changed here must
    // change in both hex fixtures too.
    AppSettings s = DefaultSettings();
    s.hotKeys[kGrabLink] = HotKey{0x11, 0x10, 'G', 0};
    s.hotKeys[kPasteLogin] = HotKey{0, 0, 0x7A, 0};
    s.hotKeys[kPastePassword] = HotKey{0x12, 0, 0x7B, 0};
    s.hotKeys[kOpenLinkPrefix] = HotKey{0x10, 0, 0, 0};
    s.hotKeys[kPasteNotePrefix] = HotKey{0x5C, 0, 0, 0};
    s.hotKeys[kOpenPanel] = HotKey{0x11, 0x12, 'O', 0};
    s.hotKeys[kLock] = HotKey{0x11, 0x12, 'L', 0};
    s.nIdleMinutes = 15;
    s.bAutoLock = 0;
    s.bGrabNotice = 0;
    s.bLoginEverySync = 1;
    s.nUpdatePolicy = 2;
    s.nPanelLeft = -8;
    s.nPanelTop = 40;
    s.nBasketLeft = 1500;
    s.nBasketTop = 900;
    // The numbers depend on the view, so bars that are swapped or stored in the wrong place show
    // up: view 3 has maxima 303 and 1003 and positions 30 and 21. The vertical track position is
    // one more than the position, which tells those two fields apart.
    for (int view = 0; view < 6; ++view) {
        SetScroll(s.hScroll[view], 300 + view, 120, 10 * view, 10 * view);
        SetScroll(s.vScroll[view], 1000 + view, 25, 7 * view, 7 * view + 1);
    }
    SetFont(s.fonts[0], -13, 400, 0, 0, 1, 5, 0x31, u"DejaVu Sans Mono");
    SetFont(s.fonts[1], -12, 700, 1, 1, 0, 4, 0x22, u"Liberation Serif");
    SetFont(s.fonts[2], -16, 400, 0, 0, 134, 5, 0x02, u"文泉驿微米黑");
    s.colours[0] = 0x00112233;
    s.colours[1] = 0x00445566;
    s.colours[2] = 0x000000FF;
    s.nPanelWidthFull = 900;
    s.nPanelWidthSimple = 420;
    s.nPanelHeight = 640;
    s.nTreeWidth = 310;
    s.bShowLinkFields = 0;
    s.bPanelMaximized = 1;
    s.bSimpleView = 1;
    s.bPanelVisible = 0;
    s.bBasketVisible = 0;
    s.nOptionPage = 2;
    s.nLastAnnouncement = 1714000000;
    s.nPendingQuestionCount = 2;
    std::strcpy(s.szPendingQuestions, "AAAAAAAAAAAAAAAAAAAAAA|BBBBBBBBBBBBBBBBBBBBBB");
    return s;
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
    // Zeroes in a copy what was checked above. A new default other than zero has to be added both
    // to the checks and here, or the last comparison fails.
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

    // Puts the defaults back, so that the changed values can come only from the stored record.
    ResetSettings();
    LoadSettings(kHere);
    EXPECT_EQ(Bytes(Settings()), saved);
    EXPECT_EQ(HotKeyName(Settings().hotKeys[kGrabLink]), "Ctrl + Shift + G");

    const auto stored = GetProfileBinary("Setting", "data");
    ASSERT_TRUE(stored);
    // 1192 is 74 blocks of 16 bytes and 8 over; the padding fills the last block up to 1200.
    EXPECT_EQ(stored->size(), 1200u) << "1192 bytes and a block of padding";
    EXPECT_EQ(stored->find("AAAAAAAAAAAAAAAAAAAAAA"), std::string::npos) << "never in the clear";
}

// Against records made once by tests/data/make_settings_record.py from the layout table and
// the openssl command line.
TEST_F(AppSettingsTest, RecordAndStoredFormMatchTheKnownAnswers) {
    const std::string record = HexFixture("settings_record.hex");
    const std::string stored = HexFixture("settings_record_stored.hex");
    ASSERT_EQ(record.size(), 1192u);
    ASSERT_EQ(stored.size(), 1200u);
    EXPECT_EQ(FirstDifference(Bytes(KnownAnswerSettings()), record), -1) << "offset of the first wrong byte";

    // Loading and saving are checked apart, each against a fixture, because a mistake made the
    // same way in both would still pass a round trip.
    ASSERT_TRUE(WriteProfileBinary("Setting", "data", stored));
    LoadSettings(kHere);
    EXPECT_EQ(FirstDifference(Bytes(Settings()), record), -1) << "loaded from the stored form";

    ResetSettings();
    Settings() = KnownAnswerSettings();
    // The stored form can be compared because the same settings and identity give the same bytes
    // at each save.
    ASSERT_TRUE(SaveSettings(kHere));
    EXPECT_EQ(FirstDifference(GetProfileBinary("Setting", "data").value_or(""), stored), -1) << "saved form";
}

TEST_F(AppSettingsTest, StoredRecordsThatAreNotAcceptedLeaveTheDefaults) {
    AppSettings changed = DefaultSettings();
    // 42 in the loaded settings means that the record was accepted; the default 3 means that it
    // was refused.
    changed.nIdleMinutes = 42;
    const std::string good = Bytes(changed);
    AppSettings wrongMarker = changed;
    wrongMarker.nMarker = 0x12345678;
    AppSettings wrongSize = changed;
    wrongSize.nSize = 1000;

    // 1184 bytes are whole blocks but lack the last one, 1199 are not whole blocks, and 1191
    // deciphered bytes are one short of a record. The good record in the clear has the right size
    // and marker fields and is still refused, since the value must decipher first.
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
    // The 2400 digits f are 1200 bytes, the right stored length, so that case gets past the hex
    // decoding and has to be refused later. In the last one the Setting header has no closing
    // bracket.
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
        // 0 is not the default, so a load that left the settings alone would be noticed.
        Settings().nIdleMinutes = 0;
        LoadSettings(kHere);
        EXPECT_EQ(Settings().nIdleMinutes, 3) << c.what;
    }
}

TEST_F(AppSettingsTest, PassphraseAndMachineIdentity) {
    const std::string passphrase = SettingsPassphrase(kHere);
    // 24 characters ending in == are 16 bytes in Base64.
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
    // The files are tried in order, and the first that begins with eight hex digits gives them in
    // lower case: 0123abcdef becomes 0123abcd. If none does, the result is eight zeros.
    for (const auto& c : cases) {
        std::vector<std::filesystem::path> paths;
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            paths.push_back(env.Path("machine-id-" + std::to_string(i)));
            // File names repeat from case to case, so a file left by the case before has to go for
            // a missing one to be missing.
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
    // A code without a name of its own gives its hex form, such as 0xDF, while 0 gives an empty
    // name, as for an unset key.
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
    // The empty first place is passed over and leaves no separator in front.
    EXPECT_EQ(HotKeyName(HotKey{0, 0x10, 0x71, 0}), "Shift + F2");
}

} // namespace
} // namespace velkin
