/*
 * Prints the settings record as name: value lines, or stores the defaults first when --reset is
 * given. RunSettings checks the arguments, fills the one shared record behind velkin::Settings()
 * and hands it to Print, which writes a line for each scalar and for each element of the indexed
 * arrays. The small formatters above Print turn raw bytes, scroll records and font records into
 * single-line text. The record has to be reset, loaded or saved before Print runs, since Print
 * only reads it.
 */
#include "tools/velkinctl/SettingsCommand.h"

#include "config/AppSettings.h"
#include "config/SettingsStore.h"
#include "tools/velkinctl/CommandLine.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace velkinctl {

// The extern declaration in the header gives this pointer external linkage; a const at namespace
// scope would otherwise be local to this file and main.cpp could not link to it.
const char* const kSettingsHelp =
    "  settings [--reset]                    every field of the settings record in the profile\n"
    "                                        ($XDG_CONFIG_HOME/Velkin/Velkin.ini), as name: value;\n"
    "                                        --reset first stores the defaults there\n";

namespace {

// Indexed by hot-key slot, so the order here decides which name a key is printed under. A slot
// added to kHotKeySlots without a name here would leave a null pointer, which Print would then
// append to a string.
constexpr const char* kSlotNames[velkin::kHotKeySlots] = {
    "GrabLink", "PasteLogin", "PastePassword", "OpenLinkPrefix", "GrabNote", "PasteNotePrefix", "OpenPanel", "Lock"};

void Line(const std::string& name, const std::string& value) {
    std::cout << name << ": " << value << "\n";
}

// Pads to eight digits, so 255 gives 0x000000ff. The text needs 11 bytes with its terminator,
// which the buffer holds.
std::string Hex32(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08x", v);
    return buffer;
}

// Takes the array by reference so that its length comes from the type. The separator depends on
// text still being empty: the bytes 01 and ab give "01 ab", with no space in front.
template <std::size_t N> std::string Bytes(const std::uint8_t (&bytes)[N]) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        // Exactly a space, two digits and the terminator; a longer format would be cut off.
        char buffer[4];
        std::snprintf(buffer, sizeof buffer, "%s%02x", text.empty() ? "" : " ", b);
        text += buffer;
    }
    return text;
}

// The face name of a font record (UTF-16, zero-terminated within its 32 units) in UTF-8.
std::string FaceName(const char16_t (&face)[32]) {
    std::string out;
    // The bound matters as well as the zero: a name that fills all 32 units has no terminator.
    for (std::size_t i = 0; i < 32 && face[i] != 0; ++i) {
        char32_t cp = face[i];
        // A valid surrogate pair becomes one code point, and ++i steps over its second half. D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A half without its partner,
        // including a high one in the last unit, becomes U+FFFD, so the output stays valid UTF-8.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < 32 && face[i + 1] >= 0xDC00 && face[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (face[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        // The size of the code point picks one to four UTF-8 bytes: the lead byte holds the top
        // bits, each following byte six more. U+00E9 gives C3 A9, and U+1F600 gives F0 9F 98 80.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string Scroll(const velkin::ScrollInfo& s) {
    return "cbSize=" + std::to_string(s.cbSize) + " fMask=" + std::to_string(s.fMask) +
           " nMin=" + std::to_string(s.nMin) + " nMax=" + std::to_string(s.nMax) + " nPage=" + std::to_string(s.nPage) +
           " nPos=" + std::to_string(s.nPos) + " nTrackPos=" + std::to_string(s.nTrackPos);
}

// Puts the face name last and in quotes, because it may hold spaces while the key=value pairs
// before it are split by them.
std::string Font(const velkin::LogFont& f) {
    auto n = [](auto v) { return std::to_string(static_cast<int>(v)); };
    return "height=" + n(f.lfHeight) + " width=" + n(f.lfWidth) + " escapement=" + n(f.lfEscapement) +
           " orientation=" + n(f.lfOrientation) + " weight=" + n(f.lfWeight) + " italic=" + n(f.lfItalic) +
           " underline=" + n(f.lfUnderline) + " strikeOut=" + n(f.lfStrikeOut) + " charSet=" + n(f.lfCharSet) +
           " outPrecision=" + n(f.lfOutPrecision) + " clipPrecision=" + n(f.lfClipPrecision) +
           " quality=" + n(f.lfQuality) + " pitchAndFamily=" + n(f.lfPitchAndFamily) + " face=\"" +
           FaceName(f.lfFaceName) + "\"";
}

// Names each field by hand, so a field added to the record shows up only once it gets a line here.
// The lambda n serves the wider numbers and b the single-byte fields, which print as numbers even
// where they act as flags.
void Print(const velkin::AppSettings& s) {
    auto n = [](auto v) { return std::to_string(v); };
    auto b = [](std::uint8_t v) { return std::to_string(static_cast<unsigned>(v)); };
    Line("nSize", n(s.nSize));
    Line("nMarker", Hex32(s.nMarker));
    for (int slot = 0; slot < velkin::kHotKeySlots; ++slot)
        Line(std::string("hotKeys[") + kSlotNames[slot] + "]", velkin::HotKeyName(s.hotKeys[slot]));
    Line("nIdleMinutes", n(s.nIdleMinutes));
    Line("bAutoLock", b(s.bAutoLock));
    Line("bGrabNotice", b(s.bGrabNotice));
    Line("nSyncReserved", b(s.nSyncReserved));
    Line("reserved47", b(s.reserved47));
    Line("bLoginEverySync", b(s.bLoginEverySync));
    Line("nUpdatePolicy", b(s.nUpdatePolicy));
    Line("bSyncAtStart", b(s.bSyncAtStart));
    Line("nSyncMinutes", b(s.nSyncMinutes));
    Line("reserved52", Bytes(s.reserved52));
    Line("nPanelLeft", n(s.nPanelLeft));
    Line("nPanelTop", n(s.nPanelTop));
    Line("nBasketLeft", n(s.nBasketLeft));
    Line("nBasketTop", n(s.nBasketTop));
    // The loop bounds are literals and must follow the array sizes in AppSettings: six views for
    // both scroll directions, three kinds for fonts and colours.
    for (int view = 0; view < 6; ++view)
        Line("hScroll[" + n(view) + "]", Scroll(s.hScroll[view]));
    for (int view = 0; view < 6; ++view)
        Line("vScroll[" + n(view) + "]", Scroll(s.vScroll[view]));
    for (int kind = 0; kind < 3; ++kind)
        Line("fonts[" + n(kind) + "]", Font(s.fonts[kind]));
    for (int kind = 0; kind < 3; ++kind)
        Line("colours[" + n(kind) + "]", Hex32(s.colours[kind]));
    Line("nPanelWidthFull", n(s.nPanelWidthFull));
    Line("nPanelWidthSimple", n(s.nPanelWidthSimple));
    Line("nPanelHeight", n(s.nPanelHeight));
    Line("nTreeWidth", n(s.nTreeWidth));
    Line("bShowLinkFields", b(s.bShowLinkFields));
    Line("reserved713", b(s.reserved713));
    Line("bPanelMaximized", b(s.bPanelMaximized));
    Line("bSimpleView", b(s.bSimpleView));
    Line("reserved716", n(s.reserved716));
    Line("bPanelVisible", b(s.bPanelVisible));
    Line("bBasketVisible", b(s.bBasketVisible));
    Line("nOptionPage", b(s.nOptionPage));
    Line("reserved723", b(s.reserved723));
    Line("nLastAnnouncement", n(s.nLastAnnouncement));
    Line("nPendingQuestionCount", n(s.nPendingQuestionCount));
    Line("szPendingQuestions", std::string(velkin::PendingQuestionText(s)));
}

} // namespace

int RunSettings(const std::vector<std::string>& args) {
    std::string error;
    const auto cl = CommandLine::Parse(args, {"reset"}, {}, error);
    if (!cl)
        return Fail(error, 2);
    if (!cl->positional().empty())
        return Fail("usage: velkinctl settings [--reset]", 2);

    // Both paths start from the defaults in memory: --reset writes them out as they are, the other
    // path loads the profile over them.
    velkin::ResetSettings();
    if (cl->flag("reset")) {
        if (!velkin::SaveSettings())
            return Fail("cannot write the profile");
    } else {
        velkin::LoadSettings();
    }
    // After --reset this shows the record that was just saved, without reading the profile back.
    Print(velkin::Settings());
    return 0;
}

} // namespace velkinctl
