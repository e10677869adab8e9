/*
 * Checks that the built-in English and Chinese language tables hold the same set of texts and that
 * look-ups return them as expected. Catalogue states which section and key pairs must exist,
 * RawTable splits a table without using the look-up under test, and KeysOf drops the texts so that
 * both sides can be compared directly. The Chinese table is stored as GBK and is decoded before it
 * is split. kQuoted pins the English wording, once as written and once as FindLangText returns it.
 * A text added to the tables also needs its key in Catalogue and a new count in
 * BothCarryExactlyTheCatalogue.
 */
#include "base/Utf8.h"
#include "config/BuiltinLangTables.h"
#include "config/LangText.h"
#include "config/TextDecoding.h"
#include "config/TextUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace velkin {
namespace {

// The catalogue of sections and keys every language table carries.
std::map<std::string, std::set<int>> Catalogue() {
    // Both ends are included: range(menu, 45, 47) adds 45, 46 and 47.
    auto range = [](std::set<int>& keys, int first, int last) {
        for (int k = first; k <= last; ++k)
            keys.insert(k);
    };
    std::map<std::string, std::set<int>> c;
    // std::map keeps references to its values valid while other sections are added, so menu, panel
    // and the others can be held as c grows.
    auto& menu = c["MENU"];
    // The gaps between the ranges are part of the check: a table with a MENU 42 fails the
    // comparison just as one without MENU 41 does. Keys such as 5, 22 and 72 are listed although
    // kQuoted has no text for them, so a text must exist there but its English wording is not
    // pinned.
    range(menu, 1, 41);
    range(menu, 45, 47);
    range(menu, 50, 54);
    range(menu, 60, 64);
    range(menu, 70, 72);
    range(menu, 100, 102);
    range(menu, 150, 153);
    auto& panel = c["PANEL"];
    range(panel, 1, 7);
    range(panel, 11, 20);
    range(panel, 30, 36);
    range(panel, 50, 51);
    range(panel, 60, 65);
    range(panel, 70, 79);
    range(panel, 101, 102);
    range(panel, 150, 152);
    range(panel, 200, 218);
    range(panel, 230, 241);
    // This range contains 260, 283 and 284, which kEmptyTexts lists. Their keys still have to be
    // present in both tables, since an empty text is not the same as a missing key.
    range(panel, 250, 287);
    range(panel, 300, 305);
    range(panel, 350, 352);
    range(panel, 500, 503);
    range(panel, 510, 519);
    range(panel, 530, 533);
    range(panel, 540, 544);
    range(panel, 560, 564);
    range(panel, 580, 586);
    range(panel, 600, 613);
    auto& tooltip = c["TOOLTIP"];
    range(tooltip, 1, 11);
    range(tooltip, 25, 27);
    auto& message = c["MESSAGE"];
    range(message, 1, 14);
    range(message, 20, 30);
    range(message, 100, 103);
    // 113 to 115 have no entry in kQuoted, so a change of their English wording does not fail
    // EveryQuotedEnglishTextAsItStands.
    range(message, 110, 115);
    // 15 has to be present although its text is empty.
    c["LABEL"] = {1, 2, 3, 11, 12, 13, 14, 15};
    auto& sync = c["SYNC"];
    // Zero is an ordinary key here; the other sections start at 1.
    range(sync, 0, 12);
    range(sync, 32, 35);
    sync.insert({150, 151, 180, 181, 182});
    range(c["BROWSER"], 1, 13);
    return c;
}

// Texts that are empty in every table.
const std::set<std::pair<std::string, int>> kEmptyTexts = {
    {"PANEL", 260}, {"PANEL", 283}, {"PANEL", 284}, {"LABEL", 15}};

// One English text as expected on its table line. Rows with the same section and key are
// alternatives, of which the table has to match one. Blanks at the ends count when the raw line is
// compared and are trimmed for the look-up.
struct Quoted {
    const char* section;
    int key;
    const char* text;
};

// Every English text Velkin is known to show, exactly as it stands (odd spellings and blanks
// included). PANEL 18 is known with and without a final blank.
const Quoted kQuoted[] = {
    {"MENU", 1, "Open Velkin"},
    {"MENU", 2, "Float Basket"},
    {"MENU", 3, "Setting"},
    {"MENU", 4, "About"},
    {"MENU", 6, "Sign up"},
    {"MENU", 7, "Unlock"},
    {"MENU", 8, "Options"},
    {"MENU", 9, "Exit"},
    {"MENU", 10, "Sign as hot"},
    {"MENU", 11, "Remove hot sign"},
    {"MENU", 12, "Edit"},
    {"MENU", 13, "Move to trash"},
    {"MENU", 14, "Tags"},
    {"MENU", 15, "Create password"},
    {"MENU", 16, "Modify password"},
    {"MENU", 17, "Properties"},
    {"MENU", 18, "Delete"},
    {"MENU", 19, "Restore"},
    {"MENU", 20, "View conflict"},
    {"MENU", 21, "Open link"},
    {"MENU", 23, "Set as IE home"},
    {"MENU", 24, "Create desktop shortcut"},
    {"MENU", 26, "Default"},
    {"MENU", 30, "Empty the trash"},
    {"MENU", 31, "Undo"},
    {"MENU", 32, "Select All"},
    {"MENU", 33, "Cut"},
    {"MENU", 34, "Copy"},
    {"MENU", 35, "Paste"},
    {"MENU", 36, "Delete"},
    {"MENU", 37, "Font"},
    {"MENU", 39, "Help"},
    {"MENU", 40, "Use this to solve conflict"},
    {"MENU", 41, "Document"},
    {"MENU", 45, "Online documentation"},
    {"MENU", 46, "Comment to Velkin"},
    {"MENU", 47, "Export"},
    {"MENU", 50, "Shortcut key to paste"},
    {"MENU", 51, "Remove all shortcut keys to paste"},
    {"MENU", 52, "Shortcut key to open link"},
    {"MENU", 53, "Remove all shortcut keys to open link"},
    {"MENU", 54, "Remove"},
    {"MENU", 60, "Create as"},
    {"MENU", 61, "Root"},
    {"MENU", 62, "Previous"},
    {"MENU", 63, "Next"},
    {"MENU", 64, "Child"},
    {"MENU", 70, "Import"},
    {"MENU", 71, "Velkin database"},
    {"MENU", 100, "Create new database"},
    {"MENU", 101, "Change another database"},
    {"MENU", 102, "Database"},
    {"MENU", 150, "Tree view"},
    {"MENU", 151, "Hot view"},
    {"MENU", 152, "Shortcut key view"},
    {"MENU", 153, "List view"},
    {"PANEL", 1, " ( conflicted mode ) "},
    {"PANEL", 2, "Back"},
    {"PANEL", 4, "Welcome to Velkin !"},
    {"PANEL", 7, "It could see the details after restore the item ."},
    {"PANEL", 11, "The item has been encrypted! Please enter the password : "},
    {"PANEL", 12, "Remove the password when open it"},
    {"PANEL", 13, "Password tip"},
    {"PANEL", 14, "The item has been encrypted."},
    {"PANEL", 15, "Password"},
    {"PANEL", 16, "Confirm"},
    {"PANEL", 17, "Old password"},
    {"PANEL", 18, "Please create a passsword for the database: <DATABASE>"},
    {"PANEL", 18, "Please create a passsword for the database: <DATABASE> "},
    {"PANEL", 19, "Please enter password below"},
    {"PANEL", 20, "NOTE: the empty new password means remove the old one!"},
    {"PANEL", 30, "Comment to Velkin"},
    {"PANEL", 31, "Please input your comment then click Send"},
    {"PANEL", 32,
     "Note : the comment would be browsed on the web. Please send to <EMAIL> if you did not want anothers see it or "
     "the message including pictures."},
    {"PANEL", 33, "Send"},
    {"PANEL", 34, "Title"},
    {"PANEL", 35, "Content"},
    {"PANEL", 36, "Nickname"},
    {"PANEL", 60, "Grab data successfylly!"},
    {"PANEL", 61, "Grab data failed!"},
    {"PANEL", 62, "The website address has been exited in the database."},
    {"PANEL", 63, "The unknown browser."},
    {"PANEL", 64, "Grab data with an error."},
    {"PANEL", 65, "Data size :"},
    {"PANEL", 70, "Sync data to Velkin"},
    {"PANEL", 71, "Account"},
    {"PANEL", 72, "Password"},
    {"PANEL", 74, "Create account"},
    {"PANEL", 75, "Forget password ?"},
    {"PANEL", 76, "Sync"},
    {"PANEL", 77, "Sync with social accounts"},
    {"PANEL", 78, "Auto sign in"},
    {"PANEL", 79, "Login with QQ account"},
    {"PANEL", 101, "Please enter password to open the database :"},
    {"PANEL", 102, "Please enter password to unlock Velkin !"},
    {"PANEL", 150, "Ok"},
    {"PANEL", 151, "Cancel"},
    {"PANEL", 152, "Clear all"},
    {"PANEL", 200, "Title"},
    {"PANEL", 202, "Create time"},
    {"PANEL", 203, "Last modify"},
    {"PANEL", 204, "Password"},
    {"PANEL", 205, "Sync flag"},
    {"PANEL", 206, "Local copy"},
    {"PANEL", 207, "Data size"},
    {"PANEL", 212, "Yes"},
    {"PANEL", 213, "No"},
    {"PANEL", 214, "Synced"},
    {"PANEL", 215, "Unsynced"},
    {"PANEL", 216, "Bytes"},
    {"PANEL", 217, "Tags"},
    {"PANEL", 230, "Property"},
    {"PANEL", 231, "Set tags :"},
    {"PANEL", 232, "Current tags (double click to remove)"},
    {"PANEL", 233, "Available tags (double click to add)"},
    {"PANEL", 234, "Add"},
    {"PANEL", 236, "Link"},
    {"PANEL", 237, "Browser"},
    {"PANEL", 238, "Login"},
    {"PANEL", 239, "Password"},
    {"PANEL", 250, "Set filter conditions"},
    {"PANEL", 251, "State"},
    {"PANEL", 252, "Folder?"},
    {"PANEL", 253, "Encrpyted?"},
    {"PANEL", 254, "Synced?"},
    {"PANEL", 255, "Conflicted?"},
    {"PANEL", 256, "OrderBy"},
    {"PANEL", 257, "Sort"},
    {"PANEL", 258, "Scope"},
    {"PANEL", 259, "Select tags"},
    {"PANEL", 261, "Hot"},
    {"PANEL", 262, "Trash"},
    {"PANEL", 263, "Normal"},
    {"PANEL", 264, "Yes"},
    {"PANEL", 265, "No"},
    {"PANEL", 266, "Ascending "},
    {"PANEL", 267, "Descending "},
    {"PANEL", 268, "Created time"},
    {"PANEL", 269, "Modified time"},
    {"PANEL", 270, "Search"},
    {"PANEL", 272, "Title"},
    {"PANEL", 273, "Link"},
    {"PANEL", 274, "Title and link"},
    {"PANEL", 275, "Tree"},
    {"PANEL", 276, "Hot"},
    {"PANEL", 277, "Query"},
    {"PANEL", 278, "Data shortcut key"},
    {"PANEL", 279, "Conflict"},
    {"PANEL", 280, "All"},
    {"PANEL", 281, "Resolving conflict..."},
    {"PANEL", 282, " view"},
    {"PANEL", 285, "Is link ?"},
    {"PANEL", 286,
     "Your changes could not be saved. They stay here and are saved again when you leave the box. Reason:"},
    {"PANEL", 287, "Discard the changes"},
    {"PANEL", 300, "The notebooks list from Velkin server"},
    {"PANEL", 301, "Double click a notebook to sync data to it"},
    {"PANEL", 302, "or"},
    {"PANEL", 303, "Create a notebook and sync data to it"},
    {"PANEL", 304, "Enter a title"},
    {"PANEL", 305, "Please enter title for the new notebook"},
    {"PANEL", 350, "Welcome to Velkin !"},
    {"PANEL", 352, "Launch Velkin"},
    {"PANEL", 500, "Settings"},
    {"PANEL", 501, "Database"},
    {"PANEL", 502, "Hot keys"},
    {"PANEL", 503, "Options"},
    {"PANEL", 510,
     "Each hot key compose with 2 function keys and 1 normal key, function key means: Ctrl,Alt,Shift,LWin,RWin"},
    {"PANEL", 511, "Select the editbox, hen press the needed key"},
    {"PANEL", 512, "Grab url ink"},
    {"PANEL", 513, "Grab text as note"},
    {"PANEL", 514, "Open Velkin"},
    {"PANEL", 515, "Lock Velkin"},
    {"PANEL", 516, "Paste website account"},
    {"PANEL", 517, "Paste website password"},
    {"PANEL", 518, "Paste the top 10 hot notes"},
    {"PANEL", 519, "Paste the top 10 hot links"},
    {"PANEL", 530, "minitues to lock Velkin if no inputs."},
    {"PANEL", 531, "Start with Windows"},
    {"PANEL", 532, "Display notify window when grabbing data"},
    {"PANEL", 533, "Enter login always when syncing(go into effect from Velkin restart)"},
    {"PANEL", 540, "The path of current database"},
    {"PANEL", 541, "Modify database password"},
    {"PANEL", 542, "The database has not synced."},
    {"PANEL", 543, "The database has synced successfully with the reomte <NOTEBOOK_NAME> notebook."},
    {"PANEL", 544, "Last syncd time"},
    {"PANEL", 560, "Update policy"},
    {"PANEL", 561, "Update automatically"},
    {"PANEL", 562, "Query before update"},
    {"PANEL", 563, "Do not check updates at all"},
    {"PANEL", 564, "The update file is ready,the upgradation would be completed when Velkin restart."},
    {"PANEL", 580, "Message"},
    {"PANEL", 581, "You have a new comment!"},
    {"PANEL", 582, "The message \"<QUESTION>\" has a new comment."},
    {"PANEL", 583, "New version available!"},
    {"PANEL", 584, "The version <RELEASE> has been available,get it now!"},
    {"PANEL", 585, "See details"},
    {"PANEL", 586, "Update now"},
    {"TOOLTIP", 1, "Click to simple view"},
    {"TOOLTIP", 2, "Click to full view"},
    {"TOOLTIP", 3, "Create a new item"},
    {"TOOLTIP", 4, "Change data view"},
    {"TOOLTIP", 5, "Query setting"},
    {"TOOLTIP", 6, "Sync the local database to Velkin server"},
    {"TOOLTIP", 7, "More options"},
    {"TOOLTIP", 8, "Hide password"},
    {"TOOLTIP", 9, "Show password"},
    {"TOOLTIP", 10, "Expand"},
    {"TOOLTIP", 11, "Fold"},
    {"TOOLTIP", 25, "Left button    : Drag to move"},
    {"TOOLTIP", 26, "Right button   : Popup menu"},
    {"TOOLTIP", 27, "Double Click   : Open Velkin panel"},
    {"MESSAGE", 2, "Errors occured when logining , please try again later!"},
    {"MESSAGE", 3, "The new password could not be confirmed!"},
    {"MESSAGE", 4, "The new password should not be empty!"},
    {"MESSAGE", 5, "The old password is invalid!"},
    {"MESSAGE", 6, "The hot keys could not be : Ctrl + A ; Ctrl + C or Ctrl + V ! Please choose another !"},
    {"MESSAGE", 7, "The invalid account !"},
    {"MESSAGE", 8, "The invalid password !"},
    {"MESSAGE", 9, "The password is invalid!"},
    {"MESSAGE", 10, "The data could not be resotred after deleted , are you sure to continue?"},
    {"MESSAGE", 11, "Congratulation, the password has been modified!"},
    {"MESSAGE", 12, "It could not Delete item for conflit mode!"},
    {"MESSAGE", 13,
     "Congratulation, the conflict has been solved! Please sync data as quickly to avoid conflict again."},
    {"MESSAGE", 14,
     "The update file is ready! Click Ok to upgrade immediately,or click Cancel to upgrade when restart. Do you want "
     "to upgrade now ?"},
    {"MESSAGE", 20, "Are you sure to empty the trash ?"},
    {"MESSAGE", 21, "Single note size should be less than 65280, the exceeded part will be dropped!"},
    {"MESSAGE", 22, "The length of website address should be no more than 255!"},
    {"MESSAGE", 23,
     "The database version is too low,it must be upgraded before use it. Do you want to upgrade the database now ?"},
    {"MESSAGE", 24, "Import data successfully!"},
    {"MESSAGE", 25, "Invalid database!"},
    {"MESSAGE", 26, "Invalid password!"},
    {"MESSAGE", 27, "No opened loacal database!"},
    {"MESSAGE", 28,
     "The database has been created by the higher Velkin, please upgrade to the newest Velkin client to open it."},
    {"MESSAGE", 29, "The change could not be saved:"},
    {"MESSAGE", 30, "The data could not be exported:"},
    {"MESSAGE", 100,
     "It would create a new notebook named <NOTEBOOK_NAME> and sync data to it, are you sure to continue?"},
    {"MESSAGE", 101, "The local database would sync to <NOTEBOOK_NAME> notebook, are you sure to continue?"},
    {"MESSAGE", 102, "The notebook title should not be empty !"},
    {"MESSAGE", 103, "The title should not be more than 63 characters!"},
    {"MESSAGE", 110, "The comment could not be empty!"},
    {"MESSAGE", 111, "Send message successfully!"},
    {"MESSAGE", 112, "Send message failed!"},
    {"LABEL", 1, "Uncategorized"},
    {"LABEL", 2, "Trash"},
    {"LABEL", 3, "New item"},
    {"LABEL", 11, "items"},
    {"LABEL", 12, "Tag"},
    {"LABEL", 13, "Search"},
    {"LABEL", 14, "total <COUNTS> ."},
    {"SYNC", 0, "Unknown error!"},
    {"SYNC", 1, "The invalid local database information!"},
    {"SYNC", 2, "The local database has not been available!"},
    {"SYNC", 3, "Invalid password for local database!"},
    {"SYNC", 4, "No available data in local database!"},
    {"SYNC", 5, "The remote database is not available!"},
    {"SYNC", 6, "The remote database has no response!"},
    {"SYNC", 7, "Unknow error!"},
    {"SYNC", 8, "Invalid parameters for client query!"},
    {"SYNC", 9, "Errors occured for remote database!"},
    {"SYNC", 10, "Invalid user name for remote database!"},
    {"SYNC", 11, "Invalid password!"},
    {"SYNC", 12, "Login failed too many times , please relogin after a while !"},
    {"SYNC", 32, "The notebook submitted has not been found on server , may be it has been deleted!"},
    {"SYNC", 33, "Invalid data from server !"},
    {"SYNC", 34,
     "The version of client database is too low! Please download the lastest Windows client,then sync data with the "
     "new database!"},
    {"SYNC", 35,
     "The client database has synced with another account,please create a new database to sync with the current "
     "account ."},
    {"SYNC", 150, "Congratulation, sync successfully!"},
    {"SYNC", 151, "Sync failed!"},
    {"SYNC", 180, "Total"},
    {"SYNC", 181, "Seconds."},
    {"SYNC", 182, "No data to be synced!"},
    {"BROWSER", 1, "Internet Explorer"},
    {"BROWSER", 2, "Firefox"},
    {"BROWSER", 3, "Safari"},
    {"BROWSER", 4, "Chrome"},
    {"BROWSER", 5, "Opera"},
    {"BROWSER", 6, "QQ browser"},
    {"BROWSER", 7, "Leibao browser"},
    {"BROWSER", 8, "TheWorld"},
    {"BROWSER", 9, "360 Safe browser"},
    {"BROWSER", 10, "Sogou browser"},
    {"BROWSER", 11, "Maxthon"},
    {"BROWSER", 12, "360 Chrome"},
    {"BROWSER", 13, "UC browser"},
};

// A table's lines as written: section -> key -> the raw text after "=". Fails the test on a
// line that is neither a header nor a "key=text" line, on a line end other than CR LF, and on a
// key given twice.
std::map<std::string, std::map<int, std::string>> RawTable(std::string_view utf8, const char* name) {
    // Filled only by lines that carry a key: a header alone adds no section, so KeysOf does not
    // see an empty one. The texts are copied into std::string, so the viewed table need only live
    // for the call, and a caller may pass a decoded temporary.
    std::map<std::string, std::map<int, std::string>> table;
    // Texts before the first header land under the empty section name, which the catalogue does
    // not have, so the comparison of keys fails.
    std::string section;
    while (!utf8.empty()) {
        const auto end = utf8.find("\r\n");
        EXPECT_NE(end, std::string_view::npos) << name << ": every line ends in CR LF";
        std::string_view line = utf8.substr(0, end);
        // Without a final CR LF, end is npos and line is the whole rest, so all of it is removed
        // and the loop ends. Adding 2 to npos would wrap to 1 and read the rest again, one byte
        // further on. Otherwise the 2 skips CR and LF.
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 2);
        // The split is at CR LF, so what this finds is a lone CR or LF inside a line.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << name << ": " << line;
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // Cuts off the first and last character: [MENU] has 6, so 4 are taken from position 1.
            // A header without its bracket would give MEN, which then fails the comparison with
            // the catalogue.
            section = std::string(line.substr(1, line.size() - 2));
            continue;
        }
        // The first equals sign ends the key, so a text may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            // Failures here are recorded without leaving the function, because the ASSERT macros
            // cannot be used where a value is returned. Reading goes on with the next line.
            ADD_FAILURE() << name << ": not a text line: " << line;
            continue;
        }
        // A key that does not begin with a number makes stoi throw, which fails the test as well.
        const int key = std::stoi(std::string(line.substr(0, eq)));
        // For a repeated key emplace keeps the first text and returns false in second. The text is
        // stored untrimmed because the comparison with kQuoted counts blanks too.
        EXPECT_TRUE(table[section].emplace(key, std::string(line.substr(eq + 1))).second)
            << name << ": [" << section << "] " << key << " twice";
    }
    return table;
}

// Brings a parsed table into the shape of Catalogue, so that one map comparison finds missing and
// surplus keys alike.
std::map<std::string, std::set<int>> KeysOf(const std::map<std::string, std::map<int, std::string>>& table) {
    std::map<std::string, std::set<int>> keys;
    for (const auto& [section, texts] : table)
        for (const auto& entry : texts)
            keys[section].insert(entry.first);
    return keys;
}

// Decides from single bytes: UTF-8 trail bytes lie in 0x80 to 0xBF, so in valid text a byte from
// 0xE3 to 0xEF starts a three-byte sequence. 确 is E7 A1 AE and matches at E7, while an ellipsis,
// E2 80 A6, does not match. The input must be UTF-8, because in GBK the same byte values mean
// something else. The cast is needed where char is signed, since E7 would be negative there.
bool HasChineseCharacter(std::string_view utf8) {
    // Every CJK character and full-width sign is a three-byte sequence from U+3000 on.
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0xE3 && static_cast<unsigned char>(c) <= 0xEF)
            return true;
    return false;
}

TEST(LangTables, EnglishIsAsciiAndChineseIsGbk) {
    // ASCII bytes read the same in UTF-8 and GBK, which is why the other tests can split the
    // English table without decoding it.
    const std::string_view english = BuiltinLangTable(kEnglishLangTable);
    const std::string_view chinese = BuiltinLangTable(kChineseLangTable);
    for (const char c : english)
        ASSERT_LT(static_cast<unsigned char>(c), 0x80u);
    // The Chinese bytes are looked at in three ways: they are not valid UTF-8, the detection in
    // DecodeLanguageText settles on GBK, and ConvertToUtf8 gives a result when told GBK outright.
    EXPECT_FALSE(utf8::IsValid(chinese)) << "GBK, so that the encoding is recognised";
    EXPECT_EQ(DecodeLanguageText(chinese).encoding, TextEncoding::Gbk);
    EXPECT_TRUE(ConvertToUtf8(chinese, "GBK").has_value());
    // An id without a table gives an empty view, not one of the two tables as a fallback.
    EXPECT_TRUE(BuiltinLangTable(183).empty());
}

TEST(LangTables, BothCarryExactlyTheCatalogue) {
    const auto catalogue = Catalogue();
    // Written out apart from Catalogue so that a mistyped range shows: MENU has to give 41 + 3 + 5
    // + 5 + 3 + 3 + 4 = 64. A new section has to be added here too, or at() throws.
    const std::map<std::string, std::size_t> counts = {{"MENU", 64}, {"PANEL", 174}, {"TOOLTIP", 14}, {"MESSAGE", 35},
                                                       {"LABEL", 8}, {"SYNC", 22},   {"BROWSER", 13}};
    for (const auto& [section, keys] : catalogue)
        EXPECT_EQ(keys.size(), counts.at(section)) << section;

    const auto english = RawTable(BuiltinLangTable(kEnglishLangTable), "english");
    // Decoded first because HasChineseCharacter below looks at UTF-8 bytes. The decoded result is
    // a temporary that lives until the end of this statement, and RawTable copies what it keeps.
    const auto chinese = RawTable(DecodeLanguageText(BuiltinLangTable(kChineseLangTable)).utf8, "chinese");
    // The test goes on after a mismatch here. If a key is missing from a table, at() then throws
    // in the loop below.
    EXPECT_EQ(KeysOf(english), catalogue);
    EXPECT_EQ(KeysOf(chinese), catalogue);

    for (const auto& [section, keys] : catalogue) {
        for (const int key : keys) {
            // This works both ways: PANEL 260 has to be blank in both tables, and PANEL 261 has to
            // be filled in both. A text made of blanks alone counts as empty.
            const bool empty = kEmptyTexts.count({section, key}) > 0;
            const std::string en = english.at(section).at(key);
            const std::string zh = chinese.at(section).at(key);
            EXPECT_EQ(TrimBlanks(en).empty(), empty) << "english [" << section << "] " << key;
            EXPECT_EQ(TrimBlanks(zh).empty(), empty) << "chinese [" << section << "] " << key;
            // Brand names of browsers stay as they are; everything else is translated.
            const bool brand = section == "BROWSER" && key <= 5;
            // Only keys 1 to 5 of BROWSER are exempt; 6 to 13 do need a Chinese character, and one
            // in the text is enough. The placeholder check after this covers exempt and empty
            // texts too: each placeholder has to be in both languages or in neither, as with
            // COUNTS in LABEL 14.
            if (!empty && !brand) {
                EXPECT_TRUE(HasChineseCharacter(zh)) << "chinese [" << section << "] " << key << ": " << zh;
            }
            // Callers fill the placeholders whatever the language.
            for (const char* placeholder :
                 {"<DATABASE>", "<EMAIL>", "<NOTEBOOK_NAME>", "<QUESTION>", "<RELEASE>", "<COUNTS>"})
                EXPECT_EQ(en.find(placeholder) != std::string::npos, zh.find(placeholder) != std::string::npos)
                    << "[" << section << "] " << key << " " << placeholder;
        }
    }
}

TEST(LangTables, EveryQuotedEnglishTextAsItStands) {
    const auto english = RawTable(BuiltinLangTable(kEnglishLangTable), "english");
    // Grouped by section and key, so that PANEL 18, quoted with and without a final blank, becomes
    // one entry with two accepted texts.
    std::map<std::pair<std::string, int>, std::vector<std::string>> quoted;
    for (const Quoted& q : kQuoted)
        quoted[{q.section, q.key}].push_back(q.text);
    // Counts distinct keys, not rows, and so notices when a large part of the list is lost.
    EXPECT_GT(quoted.size(), 270u);

    for (const auto& [where, texts] : quoted) {
        const auto& [section, key] = where;
        // Adds the section and key to any failure in this round, as the checks below do not name
        // them.
        SCOPED_TRACE("[" + section + "] " + std::to_string(key));
        // Checked first because at() below would throw for a missing key. ASSERT ends the whole
        // test, so later texts are not compared in that run.
        ASSERT_TRUE(english.count(section) && english.at(section).count(key));
        const std::string& written = english.at(section).at(key);
        // One match among the quoted texts is enough. The comparison is exact to the blank, which
        // the look-up alone could not show: PANEL 1 is written with a blank at either end, and
        // FindLangText returns it without them.
        bool asWritten = false;
        for (const auto& text : texts)
            asWritten = asWritten || written == text;
        // The message and the look-up below use the first quoted text. For PANEL 18 that is
        // enough, since both variants are equal once trimmed.
        EXPECT_TRUE(asWritten) << "written: \"" << written << "\", quoted: \"" << texts.front() << "\"";
        // What a look-up returns: the text without blanks at either end.
        EXPECT_EQ(FindLangText(BuiltinLangTable(kEnglishLangTable), key, section),
                  std::string(TrimBlanks(texts.front())));
    }
}

// FindLangText is given the GBK bytes as stored and still has to return UTF-8, so this also tests
// the decoding inside the look-up.
TEST(LangTables, TheChineseTableIsTheStartTable) {
    // Spot checks of the decoded Chinese table through the ordinary look-up.
    const std::string_view chinese = BuiltinLangTable(kChineseLangTable);
    // The expected texts are spelled as UTF-8 bytes, so the result does not depend on the encoding
    // of the source file. LABEL 14 mixes both kinds: the placeholder and its blanks must come
    // through unchanged between Chinese characters. BROWSER 4 shows that a plain ASCII text in the
    // GBK table stays as it is.
    const struct {
        int key;
        const char* section;
        const char* text;
    } cases[] = {
        {150, "PANEL", "\xE7\xA1\xAE\xE5\xAE\x9A"},                      // 确定
        {151, "PANEL", "\xE5\x8F\x96\xE6\xB6\x88"},                      // 取消
        {9, "MENU", "\xE9\x80\x80\xE5\x87\xBA"},                         // 退出
        {14, "LABEL", "\xE5\x85\xB1 <COUNTS> \xE9\xA1\xB9\xE3\x80\x82"}, // 共 <COUNTS> 项。
        {4, "BROWSER", "Chrome"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLangText(chinese, c.key, c.section), c.text) << c.section << " " << c.key;
}

} // namespace
} // namespace velkin
