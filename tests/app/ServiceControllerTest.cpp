// The launch check and the comment through the work window, against a real velkin-serviced
// on loopback over TLS, with the real notice window and dialogs on the offscreen platform.
#include "app/ServiceController.h"
#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/XdgPaths.h"
#include "platform/InputPlatform.h"
#include "sync/service/Updater.h"
#include "tests/support/DesktopFixture.h"
#include "tests/support/TestReleases.h"
#include "tests/support/server/ServicedProcess.h"
#include "ui/CNotifyDlg.h"
#include "ui/CVkTrayWnd.h"
#include "ui/dialogs/CCommentDlg.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace velkin {

using server::testing::ServicedProcess;
using testing::WaitUntil;
using testing::WhenModal;
using testing::WhenModalOf;
namespace fs = std::filesystem;

// The desktop's windows, with the caption of every announcement written down as it is shown.
class AnnouncementRecordingUi : public DesktopUi {
public:
    // Keeps a reference, so the list must outlive the window object. The test replaces that object
    // at each simulated start, while the list goes on collecting.
    explicit AnnouncementRecordingUi(QStringList& captions) : m_captions(captions) {}
    void ShowAnnouncement(const std::string& caption, const std::string& text, int kind,
                          const std::string& address) override {
        // Written down before the notice is shown, so a notice that is later closed or replaced by
        // another still counts.
        m_captions << QString::fromStdString(caption);
        DesktopUi::ShowAnnouncement(caption, text, kind, address);
    }

private:
    QStringList& m_captions;
};

// Each test runs with its own server and desktop, set up in init(). StartProgram() plays one
// launch of the program, and a test plays several of them over the same settings to see what the
// client remembers. Replies are counted through a hook in the service controller, and the tests
// wait on that count before they look at notices, settings or files.
class ServiceControllerTest : public QObject, private testing::DesktopFixture {
    Q_OBJECT
private:
    std::unique_ptr<ServicedProcess> m_serviced;
    // Texts of the message boxes in the order they were answered, filled by the handlers that the
    // tests set up beforehand.
    QStringList m_messages;
    QStringList m_announced; // captions of the announcements, in the order shown
    // Runs on across the starts within one test; only init() sets it back to zero. The waits
    // therefore name totals: after a first start with one reply, the second start waits for 2, not
    // for 1.
    int m_handled = 0;

    // A start of the program: the work window opens the database, which makes the launch call.
    void StartProgram(const std::function<void(ServiceController&)>& prepare = {}) {
        // A notice left from the previous start would otherwise be taken by NoticeCaption() for
        // one that the new start has shown.
        if (CNotifyDlg* notice = CNotifyDlg::Existing())
            notice->close();
        WaitUntil([] { return CNotifyDlg::Existing() == nullptr; });
        // A new process: new windows and a new work window over the same settings.
        m_work.reset();
        // The old work window was built on the old window object, so it had to go first; only then
        // may that object be replaced.
        m_ui = std::make_unique<AnnouncementRecordingUi>(m_announced);
        m_work = std::make_unique<CVkWorkWnd>(*m_ui, Store(), false);
        m_ui->Attach(m_work.get());
        // The counter and the caller's preparation go in before Create(), because Create() is what
        // leads to the launch call. Set any later, a reply could be missed or the call made with
        // the wrong build number.
        m_work->Service().SetAfterEach([this] { ++m_handled; });
        if (prepare)
            prepare(m_work->Service());
        m_work->Create();
    }

    // The count is the total since init(), not since the last start. Gives false if it is not
    // reached within 30 seconds.
    bool WaitForReplies(int count) {
        return WaitUntil([&] { return m_handled >= count; }, 30000);
    }

    // A missing notice and a hidden one both give an empty string, so comparing with QString()
    // checks that nothing is on screen.
    QString NoticeCaption() const {
        CNotifyDlg* n = CNotifyDlg::Existing();
        return n && n->isVisible() ? n->Caption() : QString();
    }

    // Call this before the step that raises the box: it only sets up a handler, which notes the
    // text and accepts the box once it appears.
    void AnswerMessageBox() {
        // Another modal window (the comment dialog) may be the active one first.
        WhenModalOf<QMessageBox>(
            [this](QMessageBox* box) {
                m_messages << box->text();
                box->accept();
            },
            30000);
    }

private slots:
    void init() {
        SetUpDesktop();
        m_serviced = std::make_unique<ServicedProcess>();
        m_serviced->Start();
        // The address and the CA file belong to the server just started, so both are written after
        // Start() and before a test creates the work window that uses them.
        WriteProfileString(profile::kConfig, "ServiceHost", m_serviced->BaseUrl());
        WriteProfileString(profile::kConfig, "CaFile", m_serviced->CaFile());
        const std::string db = Home("db.velkin");
        QVERIFY(Store().CreateDatabase(db, "", ""));
        Store().Open("", "");
        // Names the new database in the profile, so that the work window created by StartProgram()
        // finds one to open.
        WriteProfileString(profile::kConfig, profile::kDataBase, db);
        m_messages.clear();
        m_announced.clear();
        m_handled = 0;
    }

    void cleanup() {
        if (CNotifyDlg* notice = CNotifyDlg::Existing())
            notice->close();
        // The desktop goes down while the server still runs, so the client's windows never outlive
        // the service they talk to.
        TearDownDesktop();
        m_serviced.reset();
    }

    void launchShowsTheNewestAnnouncementOnce() {
        // 45 characters long on purpose: the notice shows only the first 30, here "Velkin 1.1
        // brings a new sync a", then an empty line and the text.
        const std::string title = "Velkin 1.1 brings a new sync and more (forty)";
        QCOMPARE(m_serviced
                     ->Command({"announce", "Sync is twice as fast.", "--link", "https://velkin.example/1.1", "--title",
                                title})
                     .exitCode,
                 0);
        StartProgram();
        QVERIFY(WaitForReplies(1));
        QCOMPARE(NoticeCaption(), QString::fromStdString(LoadLangText(580, lang::kPanel)));
        QCOMPARE(CNotifyDlg::Existing()->Text(), QString::fromStdString(title).left(30) + "\n\nSync is twice as fast.");
        // The remembered announcement is what the second start below depends on: the server still
        // offers the same one, yet no notice may appear.
        QVERIFY(Settings().nLastAnnouncement > 0);

        StartProgram();
        QVERIFY(WaitForReplies(2));
        QCOMPARE(NoticeCaption(), QString());
    }

    void aCommentAnsweredLaterShowsAtTheNextLaunchAndIsThenForgotten() {
        StartProgram();
        QVERIFY(WaitForReplies(1));
        // An empty content keeps the dialog open with a warning; then the comment goes.
        WhenModalOf<CCommentDlg>([this](CCommentDlg* dialog) {
            auto* send = dialog->findChild<QPushButton*>("commentSend");
            // The warning opens from inside the comment dialog: wait for the box itself.
            WhenModalOf<QMessageBox>([this](QMessageBox* box) {
                m_messages << box->text();
                box->accept();
            });
            // The first click meets an empty content. The handler for the warning is already in
            // place by then, and the dialog must still be open afterwards so that the same button
            // can send the filled form.
            send->click();
            QVERIFY(dialog->isVisible());
            dialog->findChild<QLineEdit*>("commentTitle")->setText("Where is my note?");
            dialog->findChild<QPlainTextEdit*>("commentContent")->setPlainText("It went after a sync.");
            send->click();
        });
        // This second handler is for the box that reports the outcome of sending. Like the one for
        // the dialog, it has to be ready before the button below is clicked.
        AnswerMessageBox();
        // The tray's Help menu and the panel's button both lead to the dialog.
        m_ui->ShowTrayMenu(kMenuNormal);
        // The entries are joined into one text and searched for the command numbers, so the check
        // does not depend on captions or order.
        QVERIFY(m_ui->tray()->LastMenuEntries().join('\n').contains("=32798"));
        QVERIFY(m_ui->tray()->LastMenuEntries().join('\n').contains("=32797"));
        Panel().findChild<QToolButton*>("commentButton")->click();
        // Two in total: the launch reply from above and the reply to the comment.
        QVERIFY(WaitForReplies(2));
        // The count of replies does not tell whether the boxes have been answered, so this waits
        // for both texts: the warning 110 first, then 111 for the comment sent.
        QVERIFY(WaitUntil([&] { return m_messages.size() == 2; }, 30000));
        QCOMPARE(m_messages, QStringList({QString::fromStdString(LangMessageText(110)),
                                          QString::fromStdString(LangMessageText(111))}));
        // The client keeps the identifier of the sent question in its settings; it is the key by
        // which a later launch learns of the answer.
        const std::string id(PendingQuestionText(Settings()));
        QCOMPARE(id.size(), size_t{22});
        QCOMPARE(Settings().nPendingQuestionCount, 1u);
        // The tab after the identifier makes the match run to its end, so a longer identifier that
        // merely starts the same would not pass.
        const auto listed = m_serviced->Command({"comments"});
        QVERIFY(listed.out.find(id + "\t") != std::string::npos);

        // Not answered yet: the next start shows nothing and keeps the question.
        StartProgram();
        QVERIFY(WaitForReplies(3));
        QCOMPARE(NoticeCaption(), QString());
        QCOMPARE(std::string(PendingQuestionText(Settings())), id);

        QCOMPARE(m_serviced->Command({"answer", id}, "Restore it from the trash.").exitCode, 0);
        StartProgram();
        QVERIFY(WaitForReplies(4));
        QCOMPARE(NoticeCaption(), QString::fromStdString(LoadLangText(581, lang::kPanel)));
        QCOMPARE(CNotifyDlg::Existing()->Text(),
                 QStringLiteral("The message \"Where is my note?\" has a new comment."));
        // Showing the notice takes the question off the list. That is why the last start, with the
        // answer still on the server, stays silent.
        QCOMPARE(std::string(PendingQuestionText(Settings())), std::string());
        QCOMPARE(Settings().nPendingQuestionCount, 0u);

        StartProgram();
        QVERIFY(WaitForReplies(5));
        QCOMPARE(NoticeCaption(), QString());
    }

    // Policy 0: the release is downloaded at once, checked, and waits for the next start.
    void anUpdateIsDownloadedForTheNextStart() {
        TempDir dir;
        // Build 2 is published on the server while build 1 is installed, so the launch check has
        // something newer to find.
        const fs::path second = testing::MakeRelease(dir.path(), 2);
        testing::Installed installed(dir.path(), testing::MakeRelease(dir.path(), 1));
        QCOMPARE(m_serviced->Command({"release", "add", second.string(), "--version", "1.2", "--build", "2"}).exitCode,
                 0);
        Settings().nUpdatePolicy = 0;
        // Runs before the work window is created, so the program path, build number and release
        // key are in place when the launch call is made.
        StartProgram([&](ServiceController& s) {
            s.SetProgram(installed.Program());
            s.SetBuildNumber(1);
            s.SetReleaseKey(m_serviced->ReleasePublicKey());
        });
        QVERIFY(WaitForReplies(2)); // the reply, then the download
        update::UpdaterState state(UpdaterStatePath());
        // "update" marks a release that is downloaded but not yet installed; the test of the
        // immediate installation ends with "wait" instead.
        QCOMPARE(state.Get("load_cn"), std::string("update"));
        QCOMPARE(testing::Slurp(update::UpdaterFile()), testing::Slurp(second));
        QCOMPARE(NoticeCaption(), QString());
    }

    // Policy 1: offered; "Update now" downloads it, and OK installs it at once and ends the
    // program, whose next start is the new release.
    void anOfferedUpdateInstalledNow() {
        TempDir dir;
        const fs::path second = testing::MakeRelease(dir.path(), 2);
        testing::Installed installed(dir.path(), testing::MakeRelease(dir.path(), 1));
        QCOMPARE(m_serviced->Command({"release", "add", second.string(), "--version", "1.2", "--build", "2"}).exitCode,
                 0);
        Settings().nUpdatePolicy = 1;
        std::vector<fs::path> restarted;
        bool exited = false;
        StartProgram([&](ServiceController& s) {
            s.SetProgram(installed.Program());
            s.SetBuildNumber(1);
            s.SetReleaseKey(m_serviced->ReleasePublicKey());
            // Stands in for the real restart: it notes the path and reports success, so no second
            // program is started during the test.
            s.SetRestart([&](const fs::path& p) {
                restarted.push_back(p);
                return true;
            });
        });
        // Connected after StartProgram(), since that call creates the work window whose signal is
        // wanted.
        connect(m_work.get(), &CVkWorkWnd::exitRequested, this, [&] { exited = true; });
        QVERIFY(WaitForReplies(1));
        QCOMPARE(NoticeCaption(), QString::fromStdString(LoadLangText(583, lang::kPanel)));
        QCOMPARE(CNotifyDlg::Existing()->Text(), QStringLiteral("The version 1.2 has been available,get it now!"));
        // Set up before the message is posted, because the question appears once the download is
        // done. Yes is the answer that installs at once.
        WhenModal(
            [this](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                QVERIFY2(box, "expected the update question");
                m_messages << box->text();
                box->button(QMessageBox::Yes)->click();
            },
            30000);
        // Posted straight to the work window instead of clicking in the notice.
        m_work->Post(WM_VK_UPDATE, 1);
        QVERIFY(WaitForReplies(2));
        QCOMPARE(m_messages, QStringList({QString::fromStdString(LangMessageText(14))}));
        QVERIFY(exited);
        // Exactly one restart, and through the launcher rather than a path inside one release.
        QCOMPARE(restarted, std::vector<fs::path>{installed.launcher});
        const fs::path mark = dir.path() / "mark";
        // Running the launcher prints the build it leads to, which shows that the installation now
        // points at build 2.
        QCOMPARE(testing::RunProgram(installed.launcher, mark), std::string("2\n"));
        update::UpdaterState state(UpdaterStatePath());
        QCOMPARE(state.Get("load_cn"), std::string("wait"));
        // The previous release stays on disk after the switch.
        QVERIFY(fs::exists(installed.root / "releases/1/bin/velkin"));
    }

    // An identifier the client cannot keep says "failed" and adds nothing.
    void oddCommentIdentifiersAreRefused() {
        StartProgram();
        QVERIFY(WaitForReplies(1));
        // One character short, one too long, and one of the right length (10 + 1 + 11 = 22) that
        // contains a "|". Only the last shows that the content is checked as well as the length.
        for (const std::string id :
             {std::string(21, 'a'), std::string(23, 'a'), std::string(10, 'a') + "|" + std::string(11, 'b')}) {
            m_messages.clear();
            AnswerMessageBox();
            // Handed to the service directly, without the server. The result code is the same
            // "0001" as in the accepted comments below, so the refusal rests on the identifier
            // alone.
            m_work->Service().OnCommentResult(service::CommentResult{service::kActionComment, "0001", id});
            QVERIFY(WaitUntil([&] { return !m_messages.isEmpty(); }, 30000));
            QCOMPARE(m_messages, QStringList({QString::fromStdString(LangMessageText(112))}));
            QCOMPARE(Settings().nPendingQuestionCount, 0u);
        }
        // The list keeps the newest 20.
        for (int i = 0; i < 21; ++i) {
            m_messages.clear();
            AnswerMessageBox();
            m_work->Service().OnCommentResult(
                service::CommentResult{service::kActionComment, "0001", std::string(20, 'q') + char('A' + i) + "x"});
            // Waiting for the box in each round uses up its handler before the next round sets up
            // another.
            QVERIFY(WaitUntil([&] { return !m_messages.isEmpty(); }, 30000));
        }
        QCOMPARE(Settings().nPendingQuestionCount, 20u);
        const std::string pending(PendingQuestionText(Settings()));
        // 20 identifiers of 22 characters with 19 single separators between them: 440 + 19 = 459.
        QCOMPARE(pending.size(), size_t{20 * 22 + 19});
        // The identifiers differ in their 21st character, from A to U. The 21st entry pushes out
        // the oldest, the one with A, so the list now begins with B.
        QCOMPARE(pending.substr(0, 22), std::string(20, 'q') + "Bx");
    }

    // One reply gives one notice: the announcement first, then the comment answer, then the
    // offered update (only announced with its link where the program is not a per-user
    // installation, as here).
    void oneNoticePerReply() {
        StartProgram();
        QVERIFY(WaitForReplies(1));
        ServiceController& service = m_work->Service();
        // Set after the real launch reply. Against build 5, the replies made below with build 6
        // are newer and the one with build 5 is not.
        service.SetBuildNumber(5);
        const std::string pendingId(22, 'p');
        // Writes one pending question straight into the settings. The whole buffer is zeroed
        // first, so nothing of an earlier list remains behind the 22 characters.
        const auto setPending = [&] {
            std::memset(Settings().szPendingQuestions, 0, sizeof Settings().szPendingQuestions);
            std::memcpy(Settings().szPendingQuestions, pendingId.data(), pendingId.size());
            Settings().nPendingQuestionCount = 1;
        };
        // Carries an announcement, an answer and an update together. The replies after it each
        // drop one thing, so that the next in rank comes to the front.
        service::LaunchResult all;
        all.announceTitle = "News";
        all.announceLink = "https://a/";
        all.announceTime = 9;
        all.commentMsg = "Q";
        all.commentLink = "https://c/";
        all.answeredIds = pendingId;
        all.interBuild = 6;
        all.version = "1.6";
        all.descLink = "https://d/";
        service::LaunchResult commentAndUpdate = all;
        // Clearing the title alone takes the announcement out, although its link and time stay;
        // clearing the answered identifiers below does the same for the answer.
        commentAndUpdate.announceTitle.clear();
        service::LaunchResult updateOnly = commentAndUpdate;
        updateOnly.answeredIds.clear();
        service::LaunchResult sameBuild = updateOnly;
        sameBuild.interBuild = 5;
        const struct {
            const char* name;
            service::LaunchResult reply;
            int policy;
            int caption; // PANEL number of the notice, 0 for none
            bool pendingKept;
        } cases[] = {
            {"announcement wins, the answer stays pending", all, 1, 580, true},
            {"then the answer", commentAndUpdate, 1, 581, false},
            {"then the update", updateOnly, 1, 583, true},
            {"never check updates", updateOnly, 2, 0, true},
            {"the same build offers nothing", sameBuild, 1, 0, true},
        };
        for (const auto& c : cases) {
            if (CNotifyDlg* notice = CNotifyDlg::Existing())
                notice->close();
            QVERIFY(WaitUntil([] { return CNotifyDlg::Existing() == nullptr; }));
            // Renewed for each case, because the case that shows the answer removes the question
            // from the list.
            setPending();
            Settings().nUpdatePolicy = static_cast<std::uint8_t>(c.policy);
            m_announced.clear();
            service.OnLaunchResult(c.reply);
            // Whatever the reply set going is handled before counting the notices.
            QVERIFY(testing::HandlePostedEvents());
            const QString expected =
                c.caption ? QString::fromStdString(LoadLangText(c.caption, lang::kPanel)) : QString();
            // Compares the whole list, so a second notice fails the case even if it took the place
            // of the first on screen.
            QVERIFY2(m_announced == (c.caption ? QStringList{expected} : QStringList()),
                     qPrintable(QString(c.name) + ": " + m_announced.join(" | ")));
            QVERIFY2(NoticeCaption() == expected, c.name);
            // The question may be forgotten only when its answer was really shown. In the first
            // case the announcement takes the notice, so the question must stay for a later
            // launch.
            QVERIFY2((Settings().nPendingQuestionCount == 1) == c.pendingKept, c.name);
        }
        // With policies 1 and 2 an update is at most announced; none of these replies may have
        // started a download.
        QVERIFY(!service.Downloading());
    }
};

} // namespace velkin

QTEST_MAIN(velkin::ServiceControllerTest)
#include "ServiceControllerTest.moc"
