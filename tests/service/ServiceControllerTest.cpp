// The launch check and the comment through the work window, against a real velkin-serviced
// on loopback over TLS, with the real notice window and dialogs on the offscreen platform.
#include "app/ServiceController.h"
#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "platform/InputPlatform.h"
#include "tests/server/ServicedProcess.h"
#include "tests/ui/DesktopFixture.h"
#include "ui/CCommentDlg.h"
#include "ui/CNotifyDlg.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

namespace velkin {

using server::testing::ServicedProcess;
using testing::WaitUntil;
using testing::WhenModal;
using testing::WhenModalOf;

// Each test gets its own server, desktop and database from init(). StartProgram stands for one
// launch, and a test waits for the count of handled replies to rise before it looks at the notice
// window, because replies arrive while the event loop runs.
class ServiceControllerTest : public QObject, private testing::DesktopFixture {
    Q_OBJECT
private:
    std::unique_ptr<ServicedProcess> m_serviced;
    QStringList m_messages;
    // Counts replies from init() on and is not reset by StartProgram, so a test with three
    // launches waits for 1, 2 and 3.
    int m_handled = 0;

    // A start of the program: the work window opens the database, which makes the launch call.
    void StartProgram() {
        // A notice is found through the static Existing(), so one left from the previous start
        // would be taken for the new start's.
        if (CNotifyDlg* notice = CNotifyDlg::Existing())
            notice->close();
        WaitUntil([] { return CNotifyDlg::Existing() == nullptr; });
        // A new process: new windows and a new work window over the same settings.
        m_work.reset();
        // The work window holds a reference to the DesktopUi, so the old window is destroyed above
        // before its DesktopUi is replaced here.
        m_ui = std::make_unique<DesktopUi>();
        m_work = std::make_unique<CVkWorkWnd>(*m_ui, Store(), false);
        m_ui->Attach(m_work.get());
        // Set before Create(), which makes the launch call, so that the first reply is counted
        // too.
        m_work->Service().SetAfterEach([this] { ++m_handled; });
        m_work->Create();
    }

    // The count is the total since init(), not the number of further replies; false means that 30
    // seconds passed without reaching it.
    bool WaitForReplies(int count) {
        return WaitUntil([&] { return m_handled >= count; }, 30000);
    }

    // A missing notice and a hidden one both give an empty string, so comparing with QString()
    // asserts that nothing is on show.
    QString NoticeCaption() const {
        CNotifyDlg* n = CNotifyDlg::Existing();
        return n && n->isVisible() ? n->Caption() : QString();
    }

    void AnswerMessageBox() {
        // This only arranges the answer, so it has to be called before the action that brings up
        // the box.
        WhenModal(
            [this](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                // On failure QVERIFY2 returns from the lambda, so a null box is not used below.
                QVERIFY2(box, "expected a message box");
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
        WriteProfileString(profile::kConfig, "ServiceHost", m_serviced->BaseUrl());
        WriteProfileString(profile::kConfig, "CaFile", m_serviced->CaFile());
        const std::string db = Home("db.velkin");
        QVERIFY(Store().CreateDatabase(db, "", ""));
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, db);
        m_messages.clear();
        m_handled = 0;
    }

    void cleanup() {
        if (CNotifyDlg* notice = CNotifyDlg::Existing())
            notice->close();
        TearDownDesktop();
        // The server is stopped last, after the windows that talk to it are gone.
        m_serviced.reset();
    }

    void launchShowsTheNewestAnnouncementOnce() {
        const std::string title = "Velkin 1.1 brings a new sync and more (forty)";
        QCOMPARE(m_serviced
                     ->Command({"announce", "Sync is twice as fast.", "--link", "https://velkin.example/1.1", "--title",
                                title})
                     .exitCode,
                 0);
        StartProgram();
        QVERIFY(WaitForReplies(1));
        QCOMPARE(NoticeCaption(), QString::fromStdString(LoadLangText(580, lang::kPanel)));
        // The title is 45 characters long and the notice shows its first 30, here "Velkin 1.1
        // brings a new sync a", then a blank line and the text.
        QCOMPARE(CNotifyDlg::Existing()->Text(), QString::fromStdString(title).left(30) + "\n\nSync is twice as fast.");
        // The settings outlive StartProgram, so this remembered value is what keeps the same
        // announcement from showing at the second launch.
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
            // Arranged before the click, because the warning comes up while the click is being
            // handled.
            WhenModal([this](QWidget* w) {
                m_messages << qobject_cast<QMessageBox*>(w)->text();
                qobject_cast<QMessageBox*>(w)->accept();
            });
            send->click();
            QVERIFY(dialog->isVisible());
            dialog->findChild<QLineEdit*>("commentTitle")->setText("Where is my note?");
            dialog->findChild<QPlainTextEdit*>("commentContent")->setPlainText("It went after a sync.");
            send->click();
        });
        // This answers the second box, the one that confirms the comment; it is arranged before
        // the command that opens the dialog.
        AnswerMessageBox();
        m_work->OnCommand(ID_COMMENT);
        QVERIFY(WaitForReplies(2));
        // The reply may be counted before its box has been answered, so the second text is waited
        // for separately.
        QVERIFY(WaitUntil([&] { return m_messages.size() == 2; }, 30000));
        QCOMPARE(m_messages, QStringList({QString::fromStdString(LangMessageText(110)),
                                          QString::fromStdString(LangMessageText(111))}));
        const std::string id(PendingQuestionText(Settings()));
        QCOMPARE(id.size(), size_t{22});
        QCOMPARE(Settings().nPendingQuestionCount, 1u);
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
        // The notice names the comment by its title; the text of the answer is not part of it.
        QCOMPARE(CNotifyDlg::Existing()->Text(),
                 QStringLiteral("The message \"Where is my note?\" has a new comment."));
        QCOMPARE(std::string(PendingQuestionText(Settings())), std::string());
        QCOMPARE(Settings().nPendingQuestionCount, 0u);

        // With the id forgotten, the answer that was already announced is not announced again.
        StartProgram();
        QVERIFY(WaitForReplies(5));
        QCOMPARE(NoticeCaption(), QString());
    }

    // One reply gives one notice: the announcement first, then the comment answer, then the
    // offered update (only announced with its link where the program is not a per-user
    // installation, as here).
    void oneNoticePerReply() {
        // The real launch reply is waited for first, so that it cannot mix with the replies handed
        // in below.
        StartProgram();
        QVERIFY(WaitForReplies(1));
        ServiceController& service = m_work->Service();
        service.SetBuildNumber(5);
        const std::string pendingId(22, 'p');
        // Run before each case, because a case that shows the answer empties the list. The zero
        // fill also ends the text, as memcpy copies the 22 characters without a terminator.
        const auto setPending = [&] {
            std::memset(Settings().szPendingQuestions, 0, sizeof Settings().szPendingQuestions);
            std::memcpy(Settings().szPendingQuestions, pendingId.data(), pendingId.size());
            Settings().nPendingQuestionCount = 1;
        };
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
        // Each reply drops the part that won before: first the announcement's title, then the
        // answered ids. The announcement's link and time and the comment's text stay filled, which
        // shows that they alone bring up no notice.
        service::LaunchResult commentAndUpdate = all;
        commentAndUpdate.announceTitle.clear();
        service::LaunchResult updateOnly = commentAndUpdate;
        updateOnly.answeredIds.clear();
        service::LaunchResult sameBuild = updateOnly;
        sameBuild.interBuild = 5;
        // In the first case the announcement takes the only notice, so the id must stay pending
        // for a later launch. In the second the answer is shown and the id goes. The last two
        // differ from the update case only in the policy, 2 instead of 1, or in the offered build,
        // 5 instead of 6.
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
            setPending();
            Settings().nUpdatePolicy = static_cast<std::uint8_t>(c.policy);
            service.OnLaunchResult(c.reply);
            QVERIFY(WaitUntil([] { return true; }, 50));
            const QString expected =
                c.caption ? QString::fromStdString(LoadLangText(c.caption, lang::kPanel)) : QString();
            QVERIFY2(NoticeCaption() == expected, c.name);
            QVERIFY2((Settings().nPendingQuestionCount == 1) == c.pendingKept, c.name);
        }
        // The update was announced in one of the cases, yet none of them started a download.
        QVERIFY(!service.Downloading());
    }
};

} // namespace velkin

QTEST_MAIN(velkin::ServiceControllerTest)
#include "ServiceControllerTest.moc"
