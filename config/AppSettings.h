#pragma once

#include "config/HotKey.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velkin {

// The scroll state of one tree view, in the 28-byte form of the Windows SCROLLINFO record the
// stored layout was made with.
struct ScrollInfo {
    std::uint32_t cbSize;
    std::uint32_t fMask;
    std::int32_t nMin;
    std::int32_t nMax;
    std::uint32_t nPage;
    std::int32_t nPos;
    std::int32_t nTrackPos;
};
static_assert(sizeof(ScrollInfo) == 28);

// A font choice in the 92-byte form of the Windows LOGFONTW record, face name in UTF-16.
// All zero means the default font.
struct LogFont {
    std::int32_t lfHeight;
    std::int32_t lfWidth;
    std::int32_t lfEscapement;
    std::int32_t lfOrientation;
    std::int32_t lfWeight;
    std::uint8_t lfItalic;
    std::uint8_t lfUnderline;
    std::uint8_t lfStrikeOut;
    std::uint8_t lfCharSet;
    std::uint8_t lfOutPrecision;
    std::uint8_t lfClipPrecision;
    std::uint8_t lfQuality;
    std::uint8_t lfPitchAndFamily;
    char16_t lfFaceName[32];
};
static_assert(sizeof(LogFont) == 92);

// Everything the option pages and the windows set, held in memory for the whole run and
// stored enciphered as one binary value (see SettingsStore.h). The layout is the stored one:
// 1192 bytes, little-endian, every offset fixed (checked below).
struct AppSettings {
    static constexpr std::uint32_t kSize = 1192;
    // The marker that also opens sync frames and the database state block.
    static constexpr std::uint32_t kMarker = 0x8ABCEDF6;
    static constexpr std::size_t kPendingQuestionsSize = 460;

    std::uint32_t nSize;          // kSize
    std::uint32_t nMarker;        // kMarker
    HotKey hotKeys[kHotKeySlots]; // in HotKeySlot order
    std::int32_t nIdleMinutes;    // idle minutes before the automatic lock
    std::uint8_t bAutoLock;       // automatic lock on
    std::uint8_t bGrabNotice;     // show the notice window when grabbing
    std::uint8_t nSyncReserved;   // reserved; the sync driver writes 0 when a sync ends without a result
    std::uint8_t reserved47;
    std::uint8_t bLoginEverySync; // ask for the sign-in on every sync
    std::uint8_t nUpdatePolicy;   // 0 update automatically, 1 ask first, 2 never check
    std::uint8_t bSyncAtStart;    // sync once the database has been opened at start
    std::uint8_t nSyncMinutes;    // minutes between automatic syncs, 0 for none
    std::uint8_t reserved52[4];
    std::int32_t nPanelLeft; // main panel position, screen pixels
    std::int32_t nPanelTop;
    std::int32_t nBasketLeft; // float basket position
    std::int32_t nBasketTop;
    ScrollInfo hScroll[6]; // tree scroll state per view code 0 to 5
    ScrollInfo vScroll[6];
    LogFont fonts[3];               // note editor fonts of text kinds 0, 1, 2 (2 is the note body)
    std::uint32_t colours[3];       // text colours of the same kinds, 0x00BBGGRR
    std::int32_t nPanelWidthFull;   // main panel width in full view
    std::int32_t nPanelWidthSimple; // main panel width in simple view
    std::int32_t nPanelHeight;
    std::int32_t nTreeWidth;      // tree pane width
    std::uint8_t bShowLinkFields; // note editor shows its link fields
    std::uint8_t reserved713;
    std::uint8_t bPanelMaximized;
    std::uint8_t bSimpleView;
    std::uint32_t reserved716;
    std::uint8_t bPanelVisible; // restored after unlock and after opening a database
    std::uint8_t bBasketVisible;
    std::uint8_t nOptionPage; // last selected option page
    std::uint8_t reserved723;
    std::uint32_t nLastAnnouncement;                // time of the last announcement shown, as the server sends it
    std::uint32_t nPendingQuestionCount;            // number of identifiers in szPendingQuestions
    char szPendingQuestions[kPendingQuestionsSize]; // comment identifiers awaiting an answer, "|"-joined, UTF-8
};

static_assert(sizeof(AppSettings) == AppSettings::kSize);
static_assert(offsetof(AppSettings, nMarker) == 4);
static_assert(offsetof(AppSettings, hotKeys) == 8);
static_assert(offsetof(AppSettings, nIdleMinutes) == 40);
static_assert(offsetof(AppSettings, bAutoLock) == 44);
static_assert(offsetof(AppSettings, bGrabNotice) == 45);
static_assert(offsetof(AppSettings, nSyncReserved) == 46);
static_assert(offsetof(AppSettings, bLoginEverySync) == 48);
static_assert(offsetof(AppSettings, bSyncAtStart) == 50);
static_assert(offsetof(AppSettings, nSyncMinutes) == 51);
static_assert(offsetof(AppSettings, nUpdatePolicy) == 49);
static_assert(offsetof(AppSettings, nPanelLeft) == 56);
static_assert(offsetof(AppSettings, nPanelTop) == 60);
static_assert(offsetof(AppSettings, nBasketLeft) == 64);
static_assert(offsetof(AppSettings, nBasketTop) == 68);
static_assert(offsetof(AppSettings, hScroll) == 72);
static_assert(offsetof(AppSettings, vScroll) == 240);
static_assert(offsetof(AppSettings, fonts) == 408);
static_assert(offsetof(AppSettings, fonts) + sizeof(LogFont) == 500);
static_assert(offsetof(AppSettings, fonts) + 2 * sizeof(LogFont) == 592);
static_assert(offsetof(AppSettings, colours) == 684);
static_assert(offsetof(AppSettings, nPanelWidthFull) == 696);
static_assert(offsetof(AppSettings, nPanelWidthSimple) == 700);
static_assert(offsetof(AppSettings, nPanelHeight) == 704);
static_assert(offsetof(AppSettings, nTreeWidth) == 708);
static_assert(offsetof(AppSettings, bShowLinkFields) == 712);
static_assert(offsetof(AppSettings, bPanelMaximized) == 714);
static_assert(offsetof(AppSettings, bSimpleView) == 715);
static_assert(offsetof(AppSettings, reserved716) == 716);
static_assert(offsetof(AppSettings, bPanelVisible) == 720);
static_assert(offsetof(AppSettings, bBasketVisible) == 721);
static_assert(offsetof(AppSettings, nOptionPage) == 722);
static_assert(offsetof(AppSettings, nLastAnnouncement) == 724);
static_assert(offsetof(AppSettings, nPendingQuestionCount) == 728);
static_assert(offsetof(AppSettings, szPendingQuestions) == 732);

// The record of a first start: zeros, then every default (hot keys F2, F8, F9, Alt,
// Ctrl+LWin+C, Ctrl, F6, F7; lock after 3 idle minutes; notices on; basket at 200,200; …).
AppSettings DefaultSettings();

// The one record of the process. It holds the defaults from its first use on.
AppSettings& Settings();

// Puts the defaults into the process record.
void ResetSettings();

// The pending comment identifiers, up to the terminating zero or the end of the field, so that a
// record without its zero is still read safely.
std::string_view PendingQuestionText(const AppSettings& settings);

} // namespace velkin
