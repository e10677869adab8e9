// The work window's sync: a run started by WM_VK_SYNC 1 against a real velkin-syncd, its
// result taken with WM_VK_SYNC 3, the tray animation around it.

#include "app/SyncController.h"
#include "app/WorkUi.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/ClientDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

namespace velkin::sync::testing {
namespace {

using server::testing::SyncdProcess;

// The windows the controller drives, as far as it drives them.
class RecordingUi : public WorkUi {
public:
    int animationsStarted = 0;
    int animationsStopped = 0;
    // Caption and text in the order they were shown. Both controllers of the test below report
    // here, so the notice of the second run is entry 1.
    std::vector<std::pair<std::string, std::string>> notices;

    void StartTrayAnimation() override { ++animationsStarted; }
    void StopTrayAnimation() override { ++animationsStopped; }
    void ShowNotice(int, const std::string& caption, const std::string& text) override {
        notices.emplace_back(caption, text);
    }

    // From here on the overrides do nothing and answer false, null or empty, as if the user had
    // declined, so none of them opens a window or waits for an answer.
    void Attach(CVkWorkWnd*) override {}
    bool CreateTrayIcon(const std::string&) override { return false; }
    void SetTrayImage(int) override {}
    void ShowTrayMenu(int) override {}
    void ShowBalloon(const std::string&, const std::string&) override {}
    void RemoveTrayIcon() override {}
    void FlashGrabPicture(int) override {}
    PanelWindow* CreatePanel(PanelHost&, ItemStore&) override { return nullptr; }
    bool PanelVisible() const override { return false; }
    bool BasketVisible() const override { return false; }
    void ShowPanel(bool) override {}
    void ShowBasket(bool) override {}
    void CancelInteraction() override {}
    void HideNotice() override {}
    std::optional<std::string> AskNewDatabasePassword(const std::string&) override { return std::nullopt; }
    bool RunPasswordDialog(int, const std::string&, const PasswordCheck&) override { return false; }
    bool PasswordDialogOpen() const override { return false; }
    void RaisePasswordDialog() override {}
    void ClosePasswordDialog() override {}
    void RefreshPasswordDialog() override {}
    bool AskYesNo(int) override { return false; }
    void ShowMessage(int) override {}
    void ShowText(const std::string&) override {}
    std::string ChooseDatabaseToOpen() override { return {}; }
    std::string ChooseDatabaseToCreate() override { return {}; }
    std::string ChooseCsvToSave(const std::string&) override { return {}; }
    void ShowStartupDialog(int) override {}
    std::string ProgramIconSvg() const override { return {}; }
    void OpenAddress(const std::string&) override {}
};

// Built at the first call and kept until the process ends. argc and argv are static as well,
// because QCoreApplication goes on using them for as long as it lives.
QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "sync_controller_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Handles events in slices of at most 20 ms until `done` holds or `ms` have passed. The condition
// is asked once more at the end, so a result that arrives in the last slice still counts.
template <class Done> bool RunEventsUntil(Done done, int ms = 120000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST(SyncController, RunsWithTheRememberedSignInAndShowsTheResult) {
    App();
    TempDir home;
    // Set before the profile and the database below are written, so that what goes to the XDG
    // folders lands in the temporary home.
    ScopedEnv env{{"XDG_CONFIG_HOME", home.File("config").c_str()},
                  {"XDG_CACHE_HOME", home.File("cache").c_str()},
                  {"XDG_DATA_HOME", home.File("data").c_str()}};
    SyncdProcess server;
    server.Start();
    server.AddUser("desk@example.org", "pw");
    WriteProfileString(profile::kConfig, "IP", "localhost");
    WriteProfileInt(profile::kConfig, "Port", server.Port());
    WriteProfileString(profile::kConfig, "CaFile", server.CaFile());
    WriteProfileString(profile::kConfig, "UiText", VELKIN_LANG_DIR "/english.ini");
    InitLanguage();

    ClientDatabase db;
    const std::string note = db.Store().CreateItem("Read me", "plain words").value();
    ASSERT_TRUE(db.Store().SaveLastLogin("desk@example.org", "pw", 0));

    RecordingUi ui;
    int refreshed = 0;
    // The hooks are built before the controller they call, so they hold this pointer by reference.
    // It is filled in right after the construction and turned to the second controller later.
    SyncController* self = nullptr;
    SyncController controller(ui, db.Store(),
                              SyncController::Hooks{[&](int code) {
                                                        // Queued, so that the message is handled from the
                                                        // event loop and not inside the hook's caller.
                                                        // `code` is copied because the hook has returned by
                                                        // then; `self` is read at delivery.
                                                        QMetaObject::invokeMethod(
                                                            &App(), [&self, code] { self->OnSyncMessage(code); },
                                                            Qt::QueuedConnection);
                                                    },
                                                    [&] { ++refreshed; }, [] {}, [] { return true; }});
    self = &controller;

    // The run binds the database's key; store operations of this thread, all through it, read
    // the note as it was written.
    int reads = 0, wrong = 0;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        ++reads;
        const auto item = db.Store().LoadItem(note, "");
        if (!item || item->title != "Read me" || item->doc != "plain words")
            ++wrong;
    });
    // The timer fires while RunEventsUntil handles events, so the reads counted fall within the
    // run. The first comes after 100 ms, and the check for reads > 0 needs the run to last that
    // long.
    reader.start(100);

    controller.OnSyncMessage(1);
    // No event has been handled since the message, so the flag and the animation must come from
    // the call itself.
    EXPECT_TRUE(controller.Syncing());
    EXPECT_EQ(ui.animationsStarted, 1);
    controller.OnSyncMessage(1); // ignored while the run goes on
    EXPECT_EQ(ui.animationsStarted, 1);
    ASSERT_TRUE(RunEventsUntil([&] { return !controller.Syncing(); }));
    reader.stop();

    ASSERT_TRUE(controller.LastResult());
    EXPECT_EQ(controller.LastResult()->resultCode, kSyncSuccess) << controller.LastResult()->error;
    EXPECT_EQ(ui.animationsStopped, 1);
    EXPECT_EQ(refreshed, 1);
    ASSERT_EQ(ui.notices.size(), 1u);
    EXPECT_EQ(ui.notices[0].first, "Congratulation, sync successfully!");
    EXPECT_NE(ui.notices[0].second.find(" -> My notebook"), std::string::npos) << ui.notices[0].second;
    EXPECT_FALSE(db.Store().ContentKey().empty());
    EXPECT_GT(reads, 0);
    EXPECT_EQ(wrong, 0);

    // A refused sign-in: the failure notice with the server's reason.
    ASSERT_TRUE(db.Store().SaveLastLogin("desk@example.org", "not it", 0));
    // Shares the windows, the store and the refresh count with the first controller, so the checks
    // below expect running totals: a second notice, and `refreshed` still at 1 because a failed
    // run does not refresh.
    SyncController second(ui, db.Store(),
                          SyncController::Hooks{[&](int code) {
                                                    QMetaObject::invokeMethod(
                                                        &App(), [&self, code] { self->OnSyncMessage(code); },
                                                        Qt::QueuedConnection);
                                                },
                                                [&] { ++refreshed; }, [] {}, [] { return true; }});
    self = &second;
    second.OnSyncMessage(1);
    ASSERT_TRUE(RunEventsUntil([&] { return !second.Syncing(); }));
    ASSERT_EQ(ui.notices.size(), 2u);
    EXPECT_EQ(ui.notices[1].first, "Sync failed!");
    EXPECT_EQ(ui.notices[1].second, "Invalid password!");
    EXPECT_EQ(refreshed, 1);
}

TEST(SyncController, SizesAndTimesInTheNotice) {
    // 0xFFFFF is 1048575 bytes, or 1023.999 kb, which rounds to 1024.0. One byte more is 0x100000
    // and changes the unit to mb.
    EXPECT_EQ(SyncSizeText(0xFFFFF), "1024.0 kb");
    EXPECT_EQ(SyncSizeText(0x100000), "1.0 mb");
    // 10 bytes are 0.0098 kb and would round to 0.0; the text goes no lower than 0.1, for zero
    // bytes as well.
    EXPECT_EQ(SyncSizeText(10), "0.1 kb");
    EXPECT_EQ(SyncSizeText(0), "0.1 kb");
}

} // namespace
} // namespace velkin::sync::testing
