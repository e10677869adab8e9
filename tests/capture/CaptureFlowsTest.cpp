// The grab and fill flows of the hot keys over scripted browser windows, a recording desktop
// and a real item store in a temporary folder, with the English language table.

#include "capture/CaptureFlows.h"
#include "BrowserCaptureFixture.h"
#include "FillDesktopFake.h"
#include "capture/BrowserRegistry.h"
#include "capture/PasteTarget.h"
#include "config/BrowserLists.h"
#include "config/BuiltinLangTables.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "platform/InputBusy.h"
#include "store/ItemStore.h"
#include "store/fields/ScrambleText.h"
#include "store/sql/CppSQLite3DB.h"
#include "tests/support/ConfigTestEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"

#include <fstream>

namespace velkin {
namespace {

using namespace accessible_role;

// The English texts of the notices.
const std::string kGrabbed = "Grab data successfylly!";
const std::string kFailed = "Grab data failed!";
const std::string kExists = "The website address has been exited in the database.";
const std::string kUnknownBrowser = "The unknown browser.";
const std::string kError = "Grab data with an error.";
const std::string kWithoutTitle = "Grab data incomplete: the page title could not be read.";
const std::string kNotPasted = "Nothing was pasted!";
// Must stay above the two texts that append it: strings at namespace scope are built in the order
// they are defined in a file, so an earlier use would read a string not yet constructed.
const std::string kTurnOnAccessibility =
    "Browsers built on Chromium (Chromium, Chrome, Brave, Edge, Vivaldi, Opera) give the address only when "
    "accessibility was on as they started: restart the browser and grab again. In other browsers, make sure the "
    "desktop's accessibility is on.";
const std::string kAddressUnreadable =
    "The page address could not be read, so nothing was stored.\n\n" + kTurnOnAccessibility;
const std::string kFillAddressUnreadable =
    "The page address of this window could not be read.\n\n" + kTurnOnAccessibility;
// One text serves both reasons, here and for the password, so the notice does not tell a locked
// item from a missing one.
const std::string kNoLogin = "No login is stored for this website, or its item is locked with a password.";
const std::string kNoPassword = "No password is stored for this website, or its item is locked with a password.";
const std::string kNotInFront = "The window closed or did not come to the front.";
const std::string kUncertain = "The browser window could not be told apart from others like it.";
const std::string kPageChanged = "The page changed before the paste.";
const std::string kNotLoginField = "The focus is not on a login field of the page.";
const std::string kNotPasswordField = "The focus is not on a password field of the page.";
const std::string kOtherWebsite = "The focused field belongs to another website.";
const std::string kClipboardNotSet = "The clipboard could not be set.";

constexpr const char* kChromium = "/usr/lib/chromium/chromium";

// Compared as a whole, so a test that expects one notice also fixes its image and caption. Every
// failure in these tests carries image 12, except the address already stored, which carries 11.
struct Notice {
    int image = 0;
    std::string caption;
    std::string text;
    bool operator==(const Notice&) const = default;
};

// GoogleTest finds this by argument lookup and prints the fields of a failed comparison; without
// it the message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Notice& n) {
    return out << "{" << n.image << ", \"" << n.caption << "\", \"" << n.text << "\"}";
}

// Keeps what the flows report, in order. The flows hold a reference to the test's host, so `host =
// {}` between cases empties both lists in place and the flows go on writing to the same object.
class RecordingHost : public CaptureHost {
public:
    void ShowGrabNotice(int image, const std::string& caption, const std::string& text) override {
        notices.push_back({image, caption, text});
    }
    void InsertStoredItem(const std::string& uuid) override { inserted.push_back(uuid); }

    std::vector<Notice> notices;
    std::vector<std::string> inserted;
};

// Paste steps of the log: Ctrl (with Shift for a terminal) and V, under the busy flag.
std::vector<std::string> PasteKeys(bool terminal) {
    // The modifiers enclose the V stroke and are released in reverse order. Without a terminal the
    // list has five entries (Ctrl down, V down, pause, V up, Ctrl up); with one it has seven,
    // Shift going down after Ctrl and up before it.
    std::vector<std::string> keys = {"key 0x11 down busy"};
    if (terminal)
        keys.push_back("key 0x10 down busy");
    keys.insert(keys.end(), {"key 0x56 down busy", "pause 10", "key 0x56 up busy"});
    if (terminal)
        keys.push_back("key 0x10 up busy");
    keys.push_back("key 0x11 up busy");
    return keys;
}

// Joins the fixture's scripted windows and accessible tree to a real store and a recording host.
// Window steps and fill steps land in one log, so a test can check their order across both fakes.
class CaptureFlowsTest : public BrowserCaptureFixture {
protected:
    void SetUp() override {
        // The table has to be on disk and named in the configuration before InitLanguage runs,
        // because the tests compare whole notice texts in English.
        const auto english = env.Path("english.ini");
        ConfigTestEnvironment::WriteBytes(english, std::string(BuiltinLangTable(kEnglishLangTable)));
        ASSERT_TRUE(WriteProfileString(profile::kConfig, profile::kUiText, english.string()));
        InitLanguage();
        store.SetKeyMaterial(testing::TestKeyMaterial());
        ASSERT_TRUE(store.CreateDatabase(dir.File("items.velkin"), "", ""));
    }

    // A Chromium window whose address bar shows `address`.
    WindowId Chromium(const char* title, const std::string& address) {
        // This tree has the address bar but no web document, which is enough for grabbing a link.
        // The paste tests need the page's own entries too and build their window with SignIn.
        const WindowId w = Browser(kChromium, "Chromium", title);
        accessibility.SetWindowObject(w).Add(kPane).Add(22, "toolbar").Add(kEditableText, "Address", address);
        return w;
    }
    int Count(const std::string& sql) {
        auto db = store.Connect();
        // No count expected in these tests is negative, so a store that cannot be opened fails the
        // comparison instead of passing as an empty table.
        return db ? db->execScalar(sql) : -1;
    }
    void Exec(const std::string& sql) {
        if (auto db = store.Connect())
            db->execDML(sql);
    }
    // A stored link with a login and a password, or shortcut keys.
    std::string Link(const std::string& address, const ItemChange& settings = {}, int browser = 0) {
        // Works in two steps because the uuid exists only once the link is added: the settings are
        // copied, given that uuid and written as an update. Callers leave the uuid in `settings`
        // unset, as it is overwritten. The checks are EXPECT, since ASSERT cannot be used in a
        // function that returns a value.
        const AddLinkResult added = store.AddLinkItem("link", address, browser);
        EXPECT_EQ(added.result, kAddLinkAdded) << address;
        ItemChange change = settings;
        change.uuid = added.uuid;
        EXPECT_TRUE(store.UpdateItem(change)) << address;
        return added.uuid;
    }
    // Empties the log in place, since `fill` keeps a reference to the same vector. Called after a
    // case has set up its windows, so that only the steps of the flow under test are compared.
    void ClearLog() { windows.Log().clear(); }
    std::vector<std::string> Offered() {
        std::vector<std::string> offers;
        // Takes offers of both kinds, "offer text" and "offer secret", so an empty result means
        // that no text was handed to the clipboard at all, not even one that was refused.
        for (const std::string& line : windows.Log())
            if (line.starts_with("offer "))
                offers.push_back(line);
        return offers;
    }
    bool KeysSent() {
        const auto& log = windows.Log();
        return std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.starts_with("key "); });
    }

    // A Chromium window showing a sign-in page, as AT-SPI shows it: the address bar (without
    // the scheme, as Chromium shows it) in the toolbar; the page's document with a login and a
    // password entry and a frame of `frameAddress` with one entry. Nothing has the focus yet.
    struct SignInPage {
        // The pointers lead into the accessible tree and own nothing. Tests use them after the
        // page is built, to set the focus on a node or to change the document's address.
        WindowId window = 0;
        FakeAccessibleNode* addressBar = nullptr;
        FakeAccessibleNode* document = nullptr;
        FakeAccessibleNode* login = nullptr;
        FakeAccessibleNode* password = nullptr;
        FakeAccessibleNode* framed = nullptr;
    };
    SignInPage SignIn(const std::string& address, const std::string& frameAddress = "about:blank") {
        accessibility.SetExposesWebDocuments(true);
        SignInPage page;
        page.window = Browser(kChromium, "Chromium", "Sign in - Chromium");
        FakeAccessibleNode& frame = accessibility.SetWindowObject(page.window, kWindow, "Sign in - Chromium");
        page.addressBar = &frame.Add(22, "toolbar")
                               .Add(kEditableText, "Address and search bar", address.substr(address.find("//") + 2));
        page.document = &frame.Add(kPane).Add(kDocument, "Sign in", address);
        FakeAccessibleNode& form = page.document->Add(0, "form");
        page.login = &form.Add(kEditableText, "Login");
        // The protected state is what sets this entry apart from the login entry; otherwise the
        // two differ in name alone.
        page.password = &form.Add(kEditableText, "Password", "", accessible_state::kProtected);
        // The entry lies inside a second document with its own address, so the website of a
        // focused field can differ from that of the page around it.
        page.framed = &page.document->Add(kPane, "frame").Add(kDocument, "Framed", frameAddress).Add(kEditableText);
        return page;
    }

    // The order of these members matters: each is built after those it refers to. The registry
    // needs the lists, `fill` needs the log of the base class's windows, and `flows` refers to
    // nearly all of them and so comes last. On the way out the store is destroyed before the
    // folder that holds its database.
    ConfigTestEnvironment env;
    TempDir dir;
    ItemStore store;
    BrowserLists lists;
    // Every custom browser has a picture, so its notice shows the first appended image.
    BrowserRegistry registry{lists, [](const std::string&) { return std::string("application-x-executable"); }};
    RecordingHost host;
    // The flows' desktop; the fixture's own `desktop` is not used here.
    FillDesktopFake fill{windows.Log()};
    CaptureFlows flows{windows, accessibility, fill, store, registry, host};
};

TEST_F(CaptureFlowsTest, GrabbingTheSamePageTwiceAddsItOnce) {
    const WindowId w = Chromium("Example Domain - Chromium", "https://example.com/path");
    flows.GrabLink(w);
    flows.GrabLink(w);

    ASSERT_EQ(host.notices.size(), 2u);
    // The image is the browser's number, 13 for Chromium, plus 14, which gives the 27 also
    // expected in GrabLinkNotices. The browser's name is cut from the window title.
    EXPECT_EQ(host.notices[0], (Notice{13 + 14, kGrabbed, "Example Domain\n\nhttps://example.com/path"}));
    EXPECT_EQ(host.notices[1], (Notice{11, kFailed, "https://example.com/path\n\n" + kExists}));
    // The second grab reports a notice but no insertion: the host hears of an item only when one
    // was really added.
    EXPECT_EQ(host.inserted.size(), 1u);
    EXPECT_EQ(Count("SELECT count(*) FROM vk_item"), 1);
    EXPECT_EQ(Count("SELECT n8Browser FROM vk_item"), 13);
    // The known browsers are numbered from 10, so number 13 has its program path at index 3.
    EXPECT_EQ(lists.known[13 - 10], kChromium);
}

TEST_F(CaptureFlowsTest, GrabLinkNotices) {
    // One grab and all that it should leave behind: a single notice and either one item or none,
    // checked both at the host and in the table.
    struct Case {
        const char* executable; // nullptr: no window at all
        const char* className;
        const char* windowTitle;
        const char* address; // nullptr: the program has no accessible address bar
        Notice notice;
        int items;
    };
    const Case cases[] = {
        // A page without a title is stored under its address, and the notice does not call that
        // a success.
        {kChromium,
         "Chromium",
         "",
         "https://blank.example/page",
         {27, kWithoutTitle, "https://blank.example/page\n\nhttps://blank.example/page"},
         1},
        // A browser's title without its address stores nothing: the notice says why and what to
        // do.
        {kChromium, "Chromium", "Example - Chromium", "", {12, kFailed, kAddressUnreadable}, 0},
        {nullptr, nullptr, nullptr, nullptr, {12, kFailed, kUnknownBrowser}, 0},
        {"/usr/bin/xclock", "XClock", "", nullptr, {12, kFailed, kUnknownBrowser}, 0},
    };
    for (const Case& c : cases) {
        const std::string name = c.executable ? c.executable : "no window";
        WindowId w = 0;
        if (c.executable) {
            // With a null address the window gets no accessible object, as for a program that
            // exposes nothing. An empty address is another case: the bar is there but gives no
            // text.
            w = Browser(c.executable, c.className, c.windowTitle);
            if (c.address)
                accessibility.SetWindowObject(w).Add(kEditableText, "Address", c.address);
        }
        host = {};
        flows.GrabLink(w);
        EXPECT_EQ(host.notices, std::vector<Notice>{c.notice}) << name;
        EXPECT_EQ(host.inserted.size(), static_cast<size_t>(c.items)) << name;
        EXPECT_EQ(Count("SELECT count(*) FROM vk_item"), c.items) << name;
        // Every case counts from an empty table. Without this, the item stored by the first case
        // would raise the count of the later ones, which expect 0.
        Exec("DELETE FROM vk_item");
    }
    // Nothing stored, nothing registered either.
    EXPECT_TRUE(lists.custom.empty());
}

TEST_F(CaptureFlowsTest, AnotherProgramsWindowIsKeptUnderItsTitle) {
    // Not a browser: there is no address to miss, and the window is kept as a link named by its
    // title, its program known from then on.
    flows.GrabLink(Browser("/usr/bin/gedit", "Gedit", "notes.txt - gedit"));
    ASSERT_EQ(host.inserted.size(), 1u);
    EXPECT_EQ(Count("SELECT count(*) FROM vk_item"), 1);
    // The program's path enters the custom list together with the stored link. A window of an
    // unknown program without a title, the xclock case of GrabLinkNotices, is refused and leaves
    // this list empty.
    EXPECT_EQ(lists.custom, std::vector<std::string>{"/usr/bin/gedit"});
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_NE(host.notices[0].caption, kFailed);
}

TEST_F(CaptureFlowsTest, StoredLinksAndNotesFromElsewhere) {
    // With no browser named as its source, the link gets the generic image in its notice.
    flows.StoreLink("Dropped", "https://drop.example/a", "");
    flows.StoreNote("dropped text", "Given title");
    // A title alone does not make a note: with an empty text nothing is stored and the error
    // notice appears, the third one expected below.
    flows.StoreNote("", "Title of nothing");
    const std::vector<Notice> expected = {
        {BrowserRegistry::kGenericImage, kGrabbed, "Dropped\n\nhttps://drop.example/a"},
        {17, kGrabbed, "Given title\n\nData size :  12"},
        {12, kFailed, kError},
    };
    EXPECT_EQ(host.notices, expected);
    // Three calls but two items, in the order of the calls: index 0 is the link and index 1 the
    // note loaded next.
    ASSERT_EQ(host.inserted.size(), 2u);
    const auto note = store.LoadItem(host.inserted[1], "");
    ASSERT_TRUE(note);
    EXPECT_EQ(note->title, "Given title");
    EXPECT_EQ(note->doc, "dropped text");

    // A store that is not open fails both: nothing is inserted.
    ItemStore closed;
    // The store has its key material but no database was ever created, so the failure comes from
    // the missing database and not from missing keys.
    closed.SetKeyMaterial(testing::TestKeyMaterial());
    RecordingHost closedHost;
    CaptureFlows closedFlows{windows, accessibility, fill, closed, registry, closedHost};
    closedFlows.StoreLink("t", "https://x.example/", "");
    closedFlows.StoreNote("text", "");
    EXPECT_EQ(closedHost.notices, (std::vector<Notice>{{12, kFailed, kError}, {12, kFailed, kError}}));
    EXPECT_TRUE(closedHost.inserted.empty());
}

// The limit counts characters, not bytes, and a cut must not split a UTF-8 sequence. 130 two-byte
// letters take 260 bytes and are cut to 128 letters, 256 bytes.
TEST(NoteTitleFromText, FirstLineWithoutBlanksAtMost128Characters) {
    std::string e130, e128, han200, han128;
    for (int i = 0; i < 130; ++i)
        e130 += "\xC3\xA9"; // é, two bytes
    for (int i = 0; i < 128; ++i)
        e128 += "\xC3\xA9";
    for (int i = 0; i < 200; ++i)
        han200 += "\xE4\xB8\xAD"; // 中, three bytes
    // Also used without its first character: substr(3) drops one three-byte sign and leaves 127,
    // which together with the leading "a" makes 128 characters. The single byte in front shifts
    // the sequences, so a cut at a fixed byte position would show up as a broken sign.
    for (int i = 0; i < 128; ++i)
        han128 += "\xE4\xB8\xAD";
    // Blank lines before the text are skipped and blanks around the chosen line are dropped. A
    // text made only of blanks has no such line and gives an empty title.
    const struct {
        std::string text;
        std::string title;
    } cases[] = {
        {"  \t Shopping list\r\nmilk\r\neggs\r\n", "Shopping list"},
        {"\n\n  after empty lines  \nsecond", "after empty lines"},
        {"one line", "one line"},
        {std::string(300, 'x'), std::string(128, 'x')},
        {e130 + "\nmore", e128},
        {han200, han128},
        {"a" + han200, "a" + han128.substr(3)},
        {"", ""},
        {" \r\n\t", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NoteTitleFromText(c.text), c.title) << c.text;
}

// An empty selection counts the same as none: both fall through to the clipboard. When that has no
// text either, nothing is stored and the error notice is shown.
TEST_F(CaptureFlowsTest, GrabNoteTakesTheSelectionBeforeTheClipboard) {
    const struct {
        std::optional<std::string> selection;
        std::optional<std::string> clipboard;
        std::string title; // empty: nothing stored
        std::string doc;
        // The size shown in the notice, in characters of the whole text. The first row has 2
        // blanks, 13 characters, CR and LF, and 4 more, which is 21; the third has 7 characters
        // although it takes 11 bytes.
        int chars;
    } cases[] = {
        {"  Selected line\r\nbody", "copied", "Selected line", "  Selected line\r\nbody", 21},
        {std::nullopt, "copied text", "copied text", "copied text", 11},
        {"", "\xE4\xB8\xAD\xE6\x96\x87 note", "\xE4\xB8\xAD\xE6\x96\x87 note", "\xE4\xB8\xAD\xE6\x96\x87 note", 7},
        {std::nullopt, std::nullopt, "", "", 0},
        {"", "", "", "", 0},
    };
    for (const auto& c : cases) {
        fill.selection = c.selection;
        fill.browser.clipboard = c.clipboard;
        host = {};
        flows.GrabNote(0);
        // Must stop the test when it fails, because the lines below read element 0.
        ASSERT_EQ(host.notices.size(), 1u);
        if (c.title.empty()) {
            EXPECT_EQ(host.notices[0], (Notice{12, kFailed, kError}));
            EXPECT_TRUE(host.inserted.empty());
            continue;
        }
        EXPECT_EQ(host.notices[0], (Notice{17, kGrabbed, c.title + "\n\nData size :  " + std::to_string(c.chars)}));
        ASSERT_EQ(host.inserted.size(), 1u);
        const auto note = store.LoadItem(host.inserted[0], "");
        ASSERT_TRUE(note);
        EXPECT_EQ(note->title, c.title);
        // Only the title is trimmed; the stored text keeps its leading blanks and its line ends.
        EXPECT_EQ(note->doc, c.doc);
    }
    // The items add up over the loop, which deletes nothing: three of the five cases store a note.
    EXPECT_EQ(Count("SELECT count(*) FROM vk_item"), 3);
}

TEST_F(CaptureFlowsTest, PasteWebsiteLoginOfTheNewestLinkOfTheSite) {
    ItemChange mail, other, bank;
    mail.text(ItemChange::Login) = "me@mail.example";
    mail.text(ItemChange::Password) = "mail secret";
    other.text(ItemChange::Login) = "second login";
    bank.text(ItemChange::Login) = "bank login";
    bank.text(ItemChange::Password) = "bank secret";
    // Lies on the same host as the next link and is stored first. If the lookup took the oldest
    // link instead, "second login" would be pasted and the first row would fail.
    Link("https://mail.example/other", other);
    Link("https://mail.example/inbox", mail); // stored last: the newest link of the site
    // Locking the item hides its password from the lookup, so the bank row expects the same notice
    // as a website without any item.
    ASSERT_TRUE(store.SetItemPassword(Link("https://bank.example/", bank), "", "pw", ""));

    const struct {
        std::string address; // empty: no window
        bool password;
        std::string pasted; // empty: the notice says why not
        std::string why;
    } cases[] = {
        {"https://mail.example/settings", false, "me@mail.example", ""},
        {"https://mail.example/", true, "mail secret", ""},
        {"https://nologin.example/", false, "", kNoLogin},
        {"https://nologin.example/", true, "", kNoPassword},
        {"https://bank.example/account", true, "", kNoPassword}, // protected
        {"", false, "", kFillAddressUnreadable},
    };
    for (const auto& c : cases) {
        WindowId w = 0;
        // An empty address leaves the window at 0, for which no page address can be read.
        if (!c.address.empty()) {
            const SignInPage page = SignIn(c.address);
            (c.password ? page.password : page.login)->state |= accessible_state::kFocused;
            w = page.window;
        }
        ClearLog();
        host = {};
        EXPECT_EQ(flows.PasteWebsiteLogin(w, c.password), !c.pasted.empty()) << c.address;
        const std::vector<Notice> notices =
            c.why.empty() ? std::vector<Notice>{} : std::vector<Notice>{{12, kNotPasted, c.why}};
        EXPECT_EQ(host.notices, notices) << c.address;
        std::vector<std::string> expected;
        // Without a paste the whole log must be empty: the login is looked up before the window is
        // raised, so a refusal does not disturb the user's windows. A login name is offered as a
        // secret, just like a password.
        if (!c.pasted.empty()) {
            expected = {"activate " + std::to_string(w), "offer secret " + c.pasted};
            const auto keys = PasteKeys(false);
            expected.insert(expected.end(), keys.begin(), keys.end());
        }
        EXPECT_EQ(windows.Log(), expected) << c.address;
    }
}

TEST_F(CaptureFlowsTest, SecretGoesOnlyIntoAnEntryOfThePageOfItsWebsite) {
    ItemChange site;
    site.text(ItemChange::Login) = "site login";
    site.text(ItemChange::Password) = "site secret";
    Link("https://site.example/", site);

    // LoginAndAddressBar marks two nodes as focused at once. Such a contradictory state is
    // refused, even though one of the two is the right entry.
    enum Focus { Login, Password, AddressBar, InFrame, Nowhere, LoginAndAddressBar };
    const struct {
        const char* what;
        Focus focus;
        bool password;
        // The frame is judged by its own document's address and not by the page's. The same host
        // under http instead of https counts as another website, and so does about:blank.
        std::string frameAddress;
        // False when the accessible window was picked among look-alikes. Nothing is pasted then,
        // even with the right entry focused.
        bool certain;
        bool pasted;
        std::string why; // the notice's reason when nothing is pasted
    } cases[] = {
        {"login into the login entry", Login, false, "https://site.example/frame", true, true, ""},
        {"password into the password entry", Password, true, "https://site.example/frame", true, true, ""},
        {"into an entry of a frame of the same website", InFrame, false, "https://site.example/frame", true, true, ""},
        {"frame taken among look-alikes", Password, true, "https://site.example/frame", false, false, kUncertain},
        {"password into an entry that is no password entry", Login, true, "https://site.example/frame", true, false,
         kNotPasswordField},
        {"into the address bar", AddressBar, false, "https://site.example/frame", true, false, kNotLoginField},
        {"into a frame of another website", InFrame, false, "https://other.example/frame", true, false, kOtherWebsite},
        {"into a frame of another scheme", InFrame, false, "http://site.example/frame", true, false, kOtherWebsite},
        {"into a frame without a website", InFrame, false, "about:blank", true, false, kOtherWebsite},
        {"nothing focused", Nowhere, false, "https://site.example/frame", true, false, kNotLoginField},
        {"nothing focused, password", Nowhere, true, "https://site.example/frame", true, false, kNotPasswordField},
        {"page field and address bar both marked", LoginAndAddressBar, false, "https://site.example/frame", true, false,
         kNotLoginField},
    };
    for (const auto& c : cases) {
        // Each case builds a new page, so the focus marked for one case is not carried into the
        // next.
        const SignInPage page = SignIn("https://site.example/sign-in", c.frameAddress);
        accessibility.SetWindowCertain(page.window, c.certain);
        // Each element is a node to mark or null when the case does not ask for it; Nowhere gives
        // four nulls and leaves the page without a focus.
        for (FakeAccessibleNode* node :
             {c.focus == Login || c.focus == LoginAndAddressBar ? page.login : nullptr,
              c.focus == Password ? page.password : nullptr,
              c.focus == AddressBar || c.focus == LoginAndAddressBar ? page.addressBar : nullptr,
              c.focus == InFrame ? page.framed : nullptr})
            if (node)
                node->state |= accessible_state::kFocused;
        ClearLog();
        host = {};
        EXPECT_EQ(flows.PasteWebsiteLogin(page.window, c.password), c.pasted) << c.what;
        const std::vector<Notice> notices =
            c.pasted ? std::vector<Notice>{} : std::vector<Notice>{{12, kNotPasted, c.why}};
        EXPECT_EQ(host.notices, notices) << c.what;
        const std::string offer = c.password ? "offer secret site secret" : "offer secret site login";
        // Checked apart from the keys, because a refused secret must not reach the clipboard
        // either, where it would stay for any later paste.
        EXPECT_EQ(Offered(), c.pasted ? std::vector<std::string>{offer} : std::vector<std::string>{}) << c.what;
        EXPECT_EQ(KeysSent(), c.pasted) << c.what;
    }
}

TEST(SameWebsite, SchemeAndHostAsTheLoginLookupCountsThem) {
    const struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"https://site.example/a?x=1", "https://site.example/b/c", true},
        {"https://site.example", "https://site.example/", true},
        {"http://127.0.0.1:8000/login.html", "http://127.0.0.1:8000/frame.html", true},
        {"http://127.0.0.1:8000/login.html", "http://localhost:8000/login.html", false},
        {"http://127.0.0.1:8000/", "http://127.0.0.1:8001/", false},
        {"https://site.example/", "http://site.example/", false},
        {"https://site.example/", "https://sub.site.example/", false},
        {"about:blank", "about:blank", false},
        {"", "", false},
        {"http://", "http://", false},
        {"https:///path", "https:///path", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SameWebsite(c.first, c.second), c.same) << c.first << " " << c.second;
}

TEST_F(CaptureFlowsTest, SecretWithheldWhenThePageChangesBeforeThePaste) {
    ItemChange site;
    site.text(ItemChange::Password) = "site secret";
    Link("https://site.example/", site);
    // While the window is brought to the front, the page goes on elsewhere, where a password
    // is asked for in the same place.
    for (const std::string_view next :
         {"https://elsewhere.example/sign-in", "https://site.example/other", "https://site.example/sign-in"}) {
        const SignInPage page = SignIn("https://site.example/sign-in");
        page.password->state |= accessible_state::kFocused;
        // Changes the address between the first reading of the page and the paste, the moment this
        // test is about. The hook refers to variables of this round and is valid only while the
        // round lasts.
        windows.OnActivate([&](WindowId) { page.document->value = std::string(next); });
        ClearLog();
        host = {};
        // The third address equals the first one read and proves that raising the window alone
        // does not stop the paste. The second is on the same website but has another path and is
        // still withheld: the full address has to stay the same.
        const bool unchanged = next == "https://site.example/sign-in";
        EXPECT_EQ(flows.PasteWebsiteLogin(page.window, true), unchanged) << next;
        const std::vector<Notice> notices =
            unchanged ? std::vector<Notice>{} : std::vector<Notice>{{12, kNotPasted, kPageChanged}};
        EXPECT_EQ(host.notices, notices) << next;
        EXPECT_EQ(Offered(),
                  unchanged ? std::vector<std::string>{"offer secret site secret"} : std::vector<std::string>{})
            << next;
        EXPECT_EQ(KeysSent(), unchanged) << next;
    }
}

TEST_F(CaptureFlowsTest, SecretWithheldWhenTheWindowOrTheClipboardFails) {
    ItemChange site;
    site.text(ItemChange::Password) = "site secret";
    Link("https://site.example/", site);
    const struct {
        const char* what;
        // Given to SetActivationDelay. With 0 the window is active at once, so the last two rows
        // fail for their own reason and not because of the wait.
        int activationDelay; // -1: the window never comes to the front
        bool closed;
        bool offerWorks;
        std::string why;
    } cases[] = {
        {"never in front", -1, false, true, kNotInFront},
        {"closed", 0, true, true, kNotInFront},
        // The clipboard still holds something else, never checked for this field.
        {"clipboard refused", 0, false, false, kClipboardNotSet},
    };
    for (const auto& c : cases) {
        const SignInPage page = SignIn("https://site.example/sign-in");
        page.password->state |= accessible_state::kFocused;
        const WindowId other = Browser("/usr/bin/other", "Other", "in front");
        // Another window is in front at the start, so the browser really has to be raised before
        // anything can be pasted.
        windows.SetActive(other);
        windows.SetActivationDelay(c.activationDelay);
        // Closed while it is being brought to the front, after its page was read.
        windows.OnActivate([&](WindowId w) {
            if (c.closed)
                windows.Close(w);
        });
        fill.offerWorks = c.offerWorks;
        ClearLog();
        host = {};
        EXPECT_FALSE(flows.PasteWebsiteLogin(page.window, true)) << c.what;
        EXPECT_EQ(host.notices, (std::vector<Notice>{{12, kNotPasted, c.why}})) << c.what;
        // Only the keys are checked here, as the refused offer still appears in the log. Keys sent
        // after it would paste whatever the clipboard held before.
        EXPECT_FALSE(KeysSent()) << c.what;
    }
}

TEST_F(CaptureFlowsTest, PasteNoteByKey) {
    const WindowId editor = Browser("/usr/bin/gedit", "Gedit", "notes.txt - gedit");
    const std::string plain = *store.CreateItem("plain", "pasted text");
    const std::string secret = *store.CreateItem("secret", "hidden");
    ItemChange key10, key4;
    key10.uuid = plain;
    key10.pasteKey = 10;
    key4.uuid = secret;
    key4.pasteKey = 4;
    ASSERT_TRUE(store.UpdateItem(key10));
    ASSERT_TRUE(store.UpdateItem(key4));
    // Locks the note after its key was assigned. Key 4 therefore finds an item but pastes nothing,
    // just like key 3, which no item has, and the numbers 0 and 11.
    ASSERT_TRUE(store.SetItemPassword(secret, "", "pw", ""));

    const struct {
        int key;
        std::string pasted;
    } cases[] = {{10, "pasted text"}, {4, ""}, {3, ""}, {0, ""}, {11, ""}};
    for (const auto& c : cases) {
        ClearLog();
        flows.PasteNoteByKey(c.key, editor);
        std::vector<std::string> expected;
        // A key that yields no text must not raise the editor either, so the expected log stays
        // empty. A note is offered as plain text, not as a secret.
        if (!c.pasted.empty()) {
            expected = {"activate " + std::to_string(editor), "offer text " + c.pasted};
            const auto keys = PasteKeys(false);
            expected.insert(expected.end(), keys.begin(), keys.end());
        }
        EXPECT_EQ(windows.Log(), expected) << c.key;
    }
}

TEST(AddressToOpen, HttpInFrontOfAHostWithoutScheme) {
    const struct {
        const char* address;
        const char* opened;
    } cases[] = {
        {"example.com/x", "http://example.com/x"},
        {"www.example.com", "http://www.example.com"},
        {"a:b", "a:b"},
        {"example.com:8080/x", "example.com:8080/x"},
        {"https://example.com/", "https://example.com/"},
        {".example.com", ".example.com"},
        {"localhost", "localhost"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressToOpen(c.address), c.opened) << c.address;
}

TEST_F(CaptureFlowsTest, OpenLinkByKeyInTheBrowserItCameFrom) {
    const std::string chromium = dir.File("chromium");
    // The file only has to exist, since the fake desktop starts nothing. The path registered for
    // number 11 is never created and stands for a browser that has been removed.
    std::ofstream(chromium) << "#!/bin/sh\n";
    registry.RegisterBrowser(13, chromium);
    registry.RegisterBrowser(11, dir.File("firefox-removed"));
    const auto withKey = [](int key) {
        ItemChange change;
        change.openUrlKey = key;
        return change;
    };
    Link("https://k.example/page", withKey(1), 13);
    Link("https://gone.example/page", withKey(2), 11);
    Link("https://default.example/page", withKey(3), 0);
    // An address that would read as an option of the browser, written as stored.
    const std::string option = Link("https://option.example/", withKey(4), 13);
    // Writes the column directly, past AddLinkItem. The text is scrambled with the store's content
    // key, as the flow is expected to read it back in clear.
    ASSERT_TRUE(store.SetField("vk_item", "szUrl", ScrambleText("--user-data-dir=/tmp/x", store.ContentKey()), option));

    const struct {
        int key;
        bool startWorks;
        // The browser is tried first and the desktop takes over when the start fails, which gives
        // two entries in the second row. In the row for key 4 the browser exists but is not
        // started: an address beginning with a dash would reach it as an option.
        std::vector<std::string> log;
    } cases[] = {
        {1, true, {"start " + chromium + " https://k.example/page"}},
        {1, false, {"start " + chromium + " https://k.example/page", "open https://k.example/page"}},
        {2, true, {"open https://gone.example/page"}},
        {3, true, {"open https://default.example/page"}},
        {4, true, {"open --user-data-dir=/tmp/x"}},
        {5, true, {}},
        {0, true, {}},
    };
    for (const auto& c : cases) {
        fill.startWorks = c.startWorks;
        ClearLog();
        flows.OpenLinkByKey(c.key);
        EXPECT_EQ(windows.Log(), c.log) << c.key << " " << c.startWorks;
    }
}

TEST(IsTerminalClass, CommonTerminalsWithoutRegardToCase) {
    for (const char* name : {"Gnome-terminal", "konsole", "XTerm", "URxvt", "kitty", "Alacritty", "st-256color",
                             "Xfce4-terminal", "org.wezfurlong.wezterm", "foot"})
        EXPECT_TRUE(IsTerminalClass(name)) << name;
    // The word "terminal" by itself is not enough, and an empty class name is no terminal.
    for (const char* name : {"Chromium", "Gedit", "terminal", "", "firefox"})
        EXPECT_FALSE(IsTerminalClass(name)) << name;
}

TEST_F(CaptureFlowsTest, PasteTextRaisesTheWindowAndSendsItsPasteKey) {
    const struct {
        const char* className;
        std::string text;
        bool secret;
        bool offerWorks;
        bool closed;
        bool terminal;
    } cases[] = {
        {"Gedit", "hello", false, true, false, false}, {"Gnome-terminal", "ls -l", false, true, false, true},
        {"Chromium", "pw", true, false, false, false}, // the clipboard refused: the key stroke all the same
        {"Gedit", "hello", false, true, true, false},  // the window has gone
        {"Gedit", "", false, true, false, false},
    };
    for (const auto& c : cases) {
        // The program path is the same in every case, so the choice of the terminal's paste keys
        // can come only from the class name.
        const WindowId w = Browser("/usr/bin/program", c.className, "window");
        if (c.closed)
            windows.Close(w);
        fill.offerWorks = c.offerWorks;
        ClearLog();
        flows.PasteText(w, c.text, c.secret);
        std::vector<std::string> expected;
        // A closed window or an empty text ends the flow before its first logged step. A refused
        // clipboard does not stop PasteText, unlike PasteWebsiteLogin, which then sends no keys.
        if (!c.closed && !c.text.empty()) {
            expected = {"activate " + std::to_string(w), (c.secret ? "offer secret " : "offer text ") + c.text};
            const auto keys = PasteKeys(c.terminal);
            expected.insert(expected.end(), keys.begin(), keys.end());
        }
        EXPECT_EQ(windows.Log(), expected) << c.className << " " << c.text;
        // The flag has to be down again on every way out, including the early ones for a closed
        // window and an empty text.
        EXPECT_FALSE(InputBusy());
    }
}

TEST_F(CaptureFlowsTest, PasteWaitsForTheActivationToArrive) {
    const struct {
        int delay; // ActiveWindow() calls until the window is active; -1 never
        bool pasted;
    } cases[] = {{0, true}, {5, true}, {-1, false}};
    for (const auto& c : cases) {
        const WindowId other = Browser("/usr/bin/other", "Other", "in front");
        windows.SetActive(other);
        const WindowId w = Browser("/usr/bin/gedit", "Gedit", "target");
        windows.SetActivationDelay(c.delay);
        ClearLog();
        EXPECT_EQ(flows.PasteText(w, "text", false), c.pasted) << c.delay;
        // When the window never arrives the text is not offered at all, so the clipboard keeps
        // what the user had in it.
        EXPECT_EQ(Offered(), c.pasted ? std::vector<std::string>{"offer text text"} : std::vector<std::string>{})
            << c.delay;
        EXPECT_EQ(KeysSent(), c.pasted) << c.delay;
        if (c.pasted)
            continue;
        // The wait is spent in short pauses, about 300 ms in all when the window never comes.
        int paused = 0;
        // Adds up the numbers after "pause ", which is six characters long. This works only for
        // the case without a paste, as the key stroke logs a pause of its own.
        for (const std::string& line : windows.Log())
            if (line.starts_with("pause "))
                paused += std::stoi(line.substr(6));
        EXPECT_EQ(paused, 300);
    }
}

} // namespace
} // namespace velkin
