// The windows of a sync on the offscreen platform: the sign-in dialog's checks, the QQ
// sign-in's loopback receiver, the notebook list and title dialogs, and how the work window's
// sync controller starts runs and shows every result.

#include "app/SyncController.h"
#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/Deployment.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "platform/InputPlatform.h"
#include "store/ItemStore.h"
#include "sync/client/QqSignIn.h"
#include "tests/support/DesktopFixture.h"
#include "tests/support/ModalDriver.h"
#include "ui/dialogs/sync/CNotebooksDlg.h"
#include "ui/dialogs/sync/CSyncLoginDlg.h"
#include "ui/dialogs/sync/CTitleDlg.h"
#include "ui/dialogs/sync/DesktopSyncUi.h"
#include "ui/dialogs/sync/QqLoopback.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QToolButton>
#include <QUrl>
#include <QUrlQuery>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace velkin {

using testing::WaitUntil;
using testing::WhenModalOf;

namespace {

// The desktop's windows, with the notices written down instead of slid in.
class NoticeRecordingUi : public DesktopUi {
public:
    // Caption and text of the notices in the order they were asked for.
    std::vector<std::pair<std::string, std::string>> notices;
    // Goes up at a start and down at a stop: 1 while a run goes on, 0 afterwards. A second start
    // or a forgotten stop would show as a wrong count.
    int animations = 0;
    void ShowNotice(int, const std::string& caption, const std::string& text) override {
        notices.emplace_back(caption, text);
    }
    void StartTrayAnimation() override { ++animations; }
    void StopTrayAnimation() override { --animations; }
};

// An HTTP GET to the loopback receiver, as the browser makes it: the status and the body.
std::pair<int, QByteArray> BrowserGet(const QUrl& url) {
    // Connecting can block here, because the system completes a connection to a listening port
    // before the receiver has accepted it. When nothing listens the result is status 0, which a
    // test uses to show that the receiver has stopped.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(url.port()));
    if (!socket.waitForConnected(5000))
        return {0, {}};
    // Without scheme and authority only the path and the query are left, such as
    // /qq/token?state=..., which is what a request line carries.
    socket.write("GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    // The receiver lives in this process and needs the event loop to answer, so the reply is
    // waited for with WaitUntil and gathered piece by piece, until the connection closes or the
    // page is complete.
    WaitUntil([&] {
        reply += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState || reply.contains("</html>");
    });
    // "HTTP/1.1 " takes up positions 0 to 8, so the three digits of the status start at 9.
    const int status = reply.mid(9, 3).toInt();
    // The body begins behind the blank line; the 4 steps over its "\r\n\r\n".
    return {status, reply.mid(reply.indexOf("\r\n\r\n") + 4)};
}

} // namespace

// The dialog tests show a window, click in it and read its result. The controller tests build a
// SyncController from callbacks that stand in for the work window: one posts message codes, one
// counts reloads, one says whether notices are shown and one takes the run request. No sync runs
// there; the test plays the worker and hands in a result through Deliver. Only the panel test uses
// a real work window.
class SyncUiTest : public QObject, protected testing::DesktopFixture {
    Q_OBJECT

    std::vector<int> m_messages;

    // Turns a shown text back into its message number by trying 0 to 199, so that tests compare
    // numbers. Of two messages with the same text the lower number is recorded, and a text not
    // among them gives -1, which matches no expected number.
    void ShowsMessages() {
        m_messages.clear();
        SetLangMessagePresenter([this](void*, const std::string& text) {
            for (int n = 0; n < 200; ++n)
                if (LangMessageText(n) == text) {
                    m_messages.push_back(n);
                    return;
                }
            m_messages.push_back(-1);
        });
    }

    // An open database of its own, with nothing remembered of a sign-in.
    void OpenDatabase() {
        // Creating the database also leaves it open, which the second check confirms. The
        // controller tests use it in this state, without a work window.
        const std::string path = Home("sync.velkin");
        QVERIFY(Store().CreateDatabase(path, "", ""));
        QVERIFY(Store().IsOpen());
    }

private slots:
    void init() {
        SetUpDesktop();
        ShowsMessages();
    }
    void cleanup() {
        // The presenter captures this object, so it is taken out before the fixture goes down.
        SetLangMessagePresenter(nullptr);
        TearDownDesktop();
    }

    // The rows for message 7 carry a usable password and the row for 8 a usable account, so just
    // one field is wrong. The account is trimmed and needs an @ that is not its first character,
    // which makes "a@b" enough. The password is taken as typed, and two blanks count as one.
    void signInChecks_data() {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("message"); // 0: the dialog closes with OK
        QTest::addColumn<QString>("signedInAs");
        QTest::newRow("empty account") << ""
                                       << "pw" << 7 << "";
        QTest::newRow("blanks only") << "   "
                                     << "pw" << 7 << "";
        QTest::newRow("no @") << "ann.example.org"
                              << "pw" << 7 << "";
        QTest::newRow("@ only first") << "@example.org"
                                      << "pw" << 7 << "";
        QTest::newRow("@ first after blanks") << "  @example.org"
                                              << "pw" << 7 << "";
        QTest::newRow("three characters") << "a@b"
                                          << "pw" << 0 << "a@b";
        QTest::newRow("blanks trimmed") << "  ann@example.org \t"
                                        << "pw" << 0 << "ann@example.org";
        QTest::newRow("empty password") << "ann@example.org"
                                        << "" << 8 << "";
        QTest::newRow("password of blanks") << "ann@example.org"
                                            << "  " << 0 << "ann@example.org";
    }
    void signInChecks() {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(int, message);
        QFETCH(QString, signedInAs);
        // The dialog is shown and not executed, so the click returns here and result() can be read
        // straight away. No link is used, hence the null opener.
        CSyncLoginDlg dialog(SyncSignIn{}, nullptr);
        dialog.show();
        dialog.accountEdit()->setText(account);
        dialog.passwordEdit()->setText(password);
        QTest::mouseClick(dialog.syncButton(), Qt::LeftButton);
        if (message == 0) {
            QVERIFY(m_messages.empty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(QString::fromStdString(dialog.SignIn().account), signedInAs);
            QCOMPARE(QString::fromStdString(dialog.SignIn().password), password);
            // Login type 0 is the sign-in by account and password; the QQ sign-in gives 1.
            QCOMPARE(dialog.SignIn().loginType, 0);
            return;
        }
        QCOMPARE(m_messages, std::vector<int>{message});
        QVERIFY(dialog.isVisible());
        // The focus has to go to the field at fault: the account for message 7, the password for
        // 8.
        QVERIFY(WaitUntil([&] { return (message == 7 ? dialog.accountEdit() : dialog.passwordEdit())->hasFocus(); }));
    }

    // The remembered account fills the dialog; "Auto sign in" is the every-sync setting turned
    // around, and OK stores it; the links lead to the deployment's pages.
    void signInDialogSettingsAndLinks() {
        // With the setting at 0 the box starts ticked. It is unticked before OK, and the setting
        // is then expected to be 1.
        Settings().bLoginEverySync = 0;
        std::vector<std::string> opened;
        {
            CSyncLoginDlg dialog(SyncSignIn{"ann@example.org", "secret", 0},
                                 [&](const std::string& a) { opened.push_back(a); });
            QCOMPARE(dialog.accountEdit()->text(), QStringLiteral("ann@example.org"));
            QCOMPARE(dialog.passwordEdit()->text(), QStringLiteral("secret"));
            QCOMPARE(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
            QVERIFY(dialog.autoSignInBox()->isChecked());
            QCOMPARE(dialog.windowTitle(), QStringLiteral("Sync data to Velkin"));
            // Emitting the label's signal stands for a click on the link. The registration page
            // comes first and the reset page second, the order in which `opened` is compared
            // later.
            emit dialog.registrationLink()->linkActivated(QString::fromStdString(BuiltinDeployment().registrationUrl));
            emit dialog.passwordResetLink()->linkActivated(
                QString::fromStdString(BuiltinDeployment().passwordResetUrl));
            QVERIFY(dialog.registrationLink()->text().contains(
                QString::fromStdString(BuiltinDeployment().registrationUrl)));
            QVERIFY(dialog.passwordResetLink()->text().contains(
                QString::fromStdString(BuiltinDeployment().passwordResetUrl)));
            dialog.autoSignInBox()->setChecked(false);
            QTest::mouseClick(dialog.syncButton(), Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(opened,
                 (std::vector<std::string>{BuiltinDeployment().registrationUrl, BuiltinDeployment().passwordResetUrl}));
        QCOMPARE(int(Settings().bLoginEverySync), 1);
        // A QQ sign-in shows no account or password.
        CSyncLoginDlg qq(SyncSignIn{"", "token", 1}, nullptr);
        // The box is clear now because the first dialog stored 1. The remembered "token" must not
        // turn up in the password box, where it could be taken for a typed password.
        QVERIFY(!qq.autoSignInBox()->isChecked());
        QVERIFY(qq.accountEdit()->text().isEmpty());
        QVERIFY(qq.passwordEdit()->text().isEmpty());
    }

    // The QQ button opens QQ Connect's page in the browser with a loopback redirect and a
    // state; only the answer that carries that state signs in, with the token as login type 1.
    void qqSignInThroughTheLoopback() {
        // The dialog below is given no client of its own, so the QQ application has to come from
        // the profile. The page is only recorded by the opener and not loaded.
        WriteProfileString(profile::kConfig, "QqClientId", "101000042");
        WriteProfileString(profile::kConfig, "QqAuthorizeUrl", "https://qq.invalid/oauth2.0/authorize");
        std::vector<std::string> opened;
        CSyncLoginDlg dialog(SyncSignIn{"ann@example.org", "secret", 0},
                             [&](const std::string& a) { opened.push_back(a); });
        dialog.show();
        QVERIFY(dialog.qqButton()->isVisibleTo(&dialog));
        QTest::mouseClick(dialog.qqButton(), Qt::LeftButton);
        QCOMPARE(opened.size(), size_t{1});
        const QUrl page(QString::fromStdString(opened[0]));
        QCOMPARE(page.host(), QStringLiteral("qq.invalid"));
        const QUrlQuery query(page);
        QCOMPARE(query.queryItemValue("response_type"), QStringLiteral("token"));
        QCOMPARE(query.queryItemValue("client_id"), QStringLiteral("101000042"));
        // The redirect is an address inside a query, so it has to be fully decoded before its
        // host, and later its port, can be read.
        const QUrl redirect(query.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
        const QString state = query.queryItemValue("state");
        QCOMPARE(state.size(), 32);

        // The landing page hands the fragment on.
        const auto landing = BrowserGet(redirect);
        QCOMPARE(landing.first, 200);
        // A browser does not send the part behind # to a server. The token arrives there, so the
        // landing page needs a script that reads location.hash and sends it on in a request the
        // receiver can see.
        QVERIFY(landing.second.contains("location.hash"));

        QUrl forged = redirect;
        forged.setPath(QStringLiteral("/qq/token"));
        forged.setQuery(QStringLiteral("access_token=FORGED&state=0123456789abcdef0123456789abcdef"));
        // The forged answer has the right port, path and length of state, but not the state that
        // was issued. It gets 400, and the dialog goes on waiting.
        QCOMPARE(BrowserGet(forged).first, 400);
        QVERIFY(dialog.isVisible());

        QUrl answer = forged;
        answer.setQuery(QStringLiteral("access_token=D2308EAEE7F2D7AC58E9D5A962203509&expires_in=7776000&state=") +
                        state);
        QCOMPARE(BrowserGet(answer).first, 200);
        // The browser may have its reply before the dialog has dealt with the token, so the
        // acceptance is waited for.
        QVERIFY(WaitUntil([&] { return dialog.result() == QDialog::Accepted; }));
        QCOMPARE(dialog.SignIn().loginType, 1);
        // The token travels in the password field with login type 1. The account stays empty,
        // although the dialog was opened with one remembered.
        QCOMPARE(dialog.SignIn().password, std::string("D2308EAEE7F2D7AC58E9D5A962203509"));
        QVERIFY(dialog.SignIn().account.empty());
        // One answer only: the receiver has stopped listening.
        QCOMPARE(BrowserGet(answer).first, 0);

        // QQ Connect's refusal (the user said no) is shown, and the dialog stays.
        CSyncLoginDlg refused(SyncSignIn{}, [&](const std::string& a) { opened.push_back(a); });
        refused.show();
        QTest::mouseClick(refused.qqButton(), Qt::LeftButton);
        // A new dialog means a new redirect and state, so both are read from the page opened last;
        // those of the first sign-in would no longer fit.
        const QUrlQuery second(QUrl(QString::fromStdString(opened.back())));
        QUrl denied(second.queryItemValue("redirect_uri", QUrl::FullyDecoded));
        denied.setPath(QStringLiteral("/qq/token"));
        denied.setQuery(QStringLiteral("error=access_denied&state=") + second.queryItemValue("state"));
        // The refusal carries the right state, so the request itself is answered with 200. The
        // user learns of it through message 2, and can still sign in by password as the dialog
        // stays open.
        QCOMPARE(BrowserGet(denied).first, 200);
        QVERIFY(WaitUntil([&] { return !m_messages.empty(); }));
        QCOMPARE(m_messages, std::vector<int>{2});
        QVERIFY(refused.isVisible());
    }

    // The QQ button and its label show only with a QQ Connect application (a client id and an
    // authorisation page), and the button signs in with that application.
    void qqButtonOnlyWithAnApplication_data() {
        // Neither value alone is enough: the rows try none, one or the other, and both.
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("authorizeUrl");
        QTest::addColumn<bool>("shown");
        const QString page = QStringLiteral("https://qq.invalid/oauth2.0/authorize");
        QTest::newRow("no application") << ""
                                        << "" << false;
        QTest::newRow("no client id") << "" << page << false;
        QTest::newRow("no authorisation page") << "101000077"
                                               << "" << false;
        QTest::newRow("an application") << "101000077" << page << true;
    }
    void qqButtonOnlyWithAnApplication() {
        QFETCH(QString, clientId);
        QFETCH(QString, authorizeUrl);
        QFETCH(bool, shown);
        std::vector<std::string> opened;
        // The client is passed in here and so does not depend on what the profile holds, unlike in
        // the loopback test.
        CSyncLoginDlg dialog(
            SyncSignIn{}, [&](const std::string& a) { opened.push_back(a); }, nullptr,
            sync::QqConnectClient{clientId.toStdString(), authorizeUrl.toStdString()});
        dialog.show();
        QCOMPARE(dialog.qqButton()->isVisible(), shown);
        QCOMPARE(dialog.qqLabel()->isVisible(), shown);
        if (!shown)
            return;
        QTest::mouseClick(dialog.qqButton(), Qt::LeftButton);
        QCOMPARE(opened.size(), size_t{1});
        const QUrl address(QString::fromStdString(opened[0]));
        // With the query cut off, the address must be the configured page unchanged; the client id
        // is then looked up in the query.
        QCOMPARE(address.toString(QUrl::RemoveQuery), authorizeUrl);
        QCOMPARE(QUrlQuery(address).queryItemValue("client_id"), clientId);
    }

    void qqAuthorizeAddress() {
        // The page address already has a query, so the parameters are joined with & and not with a
        // second ?. Values are percent-encoded: "1 2" becomes 1%202, and the & in "s&t" becomes
        // %26, which keeps it from starting a parameter of its own.
        QCOMPARE(sync::QqAuthorizeAddress({"1 2", "https://h/a?x=1"}, "http://127.0.0.1:5/qq", "s&t"),
                 std::string("https://h/a?x=1&response_type=token&client_id=1%202&redirect_uri=http%3A%2F%2F127.0.0.1%"
                             "3A5%2Fqq&state=s%26t&scope=get_user_info"));
    }

    // The limit is 63 characters: 64 give message 103, and an empty title gives 102. What counts
    // is characters, not their encoded size. The 63 Chinese ones take 189 bytes in UTF-8, and the
    // 63 outside the BMP take 126 UTF-16 units, yet both pass.
    void titleChecks_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("message");
        QTest::newRow("empty") << "" << 102;
        QTest::newRow("63 characters") << QString(63, QLatin1Char('t')) << 0;
        QTest::newRow("64 characters") << QString(64, QLatin1Char('t')) << 103;
        QTest::newRow("63 Chinese characters") << QString(63, QChar(0x7B14)) << 0;
        QTest::newRow("63 characters outside the BMP")
            << QString::fromUcs4(std::u32string(63, U'\U0001F4D2').c_str(), 63) << 0;
    }
    void titleChecks() {
        QFETCH(QString, title);
        QFETCH(int, message);
        CTitleDlg dialog;
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Enter a title"));
        dialog.titleEdit()->setText(title);
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        if (message == 0) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // An accepted title must come back whole, which also shows that the edit box did not
            // cut the longer encodings.
            QCOMPARE(QString::fromStdString(dialog.Title()), title);
        } else {
            // A refused title leaves the dialog open, so the user can correct it.
            QCOMPARE(m_messages, std::vector<int>{message});
            QVERIFY(dialog.isVisible());
        }
    }

    // A double click asks "sync to <name>?"; Cancel keeps the list, OK chooses the notebook.
    // The button asks for a title and "create <title>?".
    void notebookChoice() {
        // The names are what the list shows; the 22-character strings are what a choice returns.
        const std::vector<sync::NotebookEntry> entries{{"Work", "AAAAAAAAAAAAAAAAAAAAAA"},
                                                       {"Home", "BBBBBBBBBBBBBBBBBBBBBB"}};
        {
            CNotebooksDlg dialog(entries);
            dialog.show();
            QCOMPARE(dialog.notebookList()->count(), 2);
            QCOMPARE(dialog.notebookList()->item(1)->text(), QStringLiteral("Home"));
            QString asked;
            // Armed before the signal, because the question is modal and the emit returns only
            // after it has been answered.
            WhenModalOf<QMessageBox>([&](QMessageBox* box) {
                asked = box->text();
                // Cancel has to be the default button, so that a hasty Enter does not sync into
                // the wrong notebook.
                QCOMPARE(box->defaultButton(), box->button(QMessageBox::Cancel));
                box->button(QMessageBox::Cancel)->click();
            });
            emit dialog.notebookList()->itemActivated(dialog.notebookList()->item(1));
            QCOMPARE(asked,
                     QStringLiteral("The local database would sync to Home notebook, are you sure to continue?"));
            QVERIFY(dialog.isVisible());
            WhenModalOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
            emit dialog.notebookList()->itemActivated(dialog.notebookList()->item(1));
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            // Action 1 means an existing notebook, with its identifier as the choice. Action 2,
            // further down, means a new one, with the title as the choice.
            QCOMPARE(dialog.Choice().action, 1);
            QCOMPARE(dialog.Choice().choice, std::string("BBBBBBBBBBBBBBBBBBBBBB"));
        }
        CNotebooksDlg dialog(entries);
        dialog.show();
        QString asked;
        // The handlers nest as the windows do. The one for the question is armed inside the title
        // dialog, before the click on OK that brings the question up.
        WhenModalOf<CTitleDlg>([&](CTitleDlg* title) {
            title->titleEdit()->setText(QStringLiteral("Travel"));
            WhenModalOf<QMessageBox>([&](QMessageBox* box) {
                asked = box->text();
                box->button(QMessageBox::Ok)->click();
            });
            title->okButton()->click();
        });
        dialog.createButton()->click();
        QCOMPARE(asked,
                 QStringLiteral(
                     "It would create a new notebook named Travel and sync data to it, are you sure to continue?"));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.Choice().action, 2);
        QCOMPARE(dialog.Choice().choice, std::string("Travel"));
    }

    // Every result code: the notice's title and text, the reload after a success, the settings
    // byte after a failure, and whether the sign-in is asked for again.
    void finishSyncForEveryCode() {
        OpenDatabase();
        // With a sign-in remembered, a start goes straight to the run, and no dialog interrupts
        // the loop over the codes.
        QVERIFY(Store().SaveLastLogin("ann@example.org", "secret", 0));
        NoticeRecordingUi ui;
        int refreshed = 0;
        int runs = 0;
        // The posting callback needs the controller while the controller is still being built. It
        // captures this pointer by reference, and the pointer is filled in directly afterwards,
        // before any message can arrive.
        SyncController* self = nullptr;
        // The queued call imitates a posted window message: the callback returns at once and
        // OnSyncMessage runs later from the event loop. That is why the end of a run is waited
        // for.
        SyncController controller(ui, Store(),
                                  {[&](int code) {
                                       QMetaObject::invokeMethod(
                                           qApp, [&self, code] { self->OnSyncMessage(code); }, Qt::QueuedConnection);
                                   },
                                   [&] { ++refreshed; }, [] {}, [] { return true; },
                                   [&](const sync::SyncRequest&) { return ++runs, true; }});
        self = &controller;
        // One complete run: start, tray animation on, result delivered, run ended, animation off.
        // It is used for failures and successes alike.
        const auto finish = [&](sync::SyncResult r) {
            controller.OnSyncMessage(kSyncStart);
            QVERIFY(controller.Syncing());
            QCOMPARE(ui.animations, 1);
            controller.Deliver(std::move(r));
            QVERIFY(WaitUntil([&] { return !controller.Syncing(); }));
            QCOMPARE(ui.animations, 0);
        };
        const std::string file = "sync.velkin";
        // 11 and 99 are missing because they lead on to a question, the sign-in again or the
        // notebook list; the two tests below deal with them.
        const int failures[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 32, 33, 34, 35};
        for (const int code : failures) {
            ui.notices.clear();
            // Set to something other than 0, so that the 0 found after the failure must have been
            // written by the controller.
            Settings().nSyncReserved = 5;
            sync::SyncResult r;
            r.resultCode = static_cast<uint8_t>(code);
            finish(r);
            QCOMPARE(ui.notices.size(), size_t{1});
            QCOMPARE(ui.notices[0].first, std::string("Sync failed!"));
            // The notice's text is the sync text of the same number as the code. The next line
            // rules out an empty one, since two missing texts would also be equal.
            QCOMPARE(ui.notices[0].second, LoadLangText(code, lang::kSync));
            QVERIFY(!ui.notices[0].second.empty());
            QCOMPARE(int(Settings().nSyncReserved), 0);
            QVERIFY(!controller.SignedIn());
        }
        // None of the failures may reload the views.
        QCOMPARE(refreshed, 0);

        ui.notices.clear();
        sync::SyncResult success;
        success.resultCode = 100;
        success.notebookName = "My notebook";
        finish(success);
        QCOMPARE(refreshed, 1);
        QVERIFY(controller.SignedIn());
        QCOMPARE(ui.notices.back().first, std::string("Congratulation, sync successfully!"));
        // The success carries no rows or bytes, so the notice has the file, the notebook and the
        // "no data" line in place of amounts and time.
        QCOMPARE(ui.notices.back().second, file + "  -> My notebook\n\nNo data to be synced!");

        success.rowsApplied = 3;
        // Values on both sides of the change of unit: 0xFFFFF is 1048575 bytes, still under 1024 *
        // 1024, and shows as 1024.0 kb after rounding, while 0x100000 is one byte more and shows
        // as 1.0 mb.
        success.bytesSent = 0xFFFFF;
        success.bytesReceived = 0x100000;
        finish(success);
        QCOMPARE(refreshed, 2);
        const QString text = QString::fromStdString(ui.notices.back().second);
        QVERIFY2(
            QRegularExpression(QStringLiteral("^sync\\.velkin  -> My notebook\\n\\n↑ 1024\\.0 kb ; ↓ 1\\.0 mb\\n\\n"
                                              "Total : \\d+\\.\\d Seconds\\.$"))
                .match(text)
                .hasMatch(),
            qPrintable(text));
        // The run lasts next to no time here, yet the notice must not claim 0.0 seconds.
        QVERIFY(!text.contains(QStringLiteral(": 0.0 ")));

        // With the notice off the views are still reloaded.
        const size_t shown = ui.notices.size();
        SyncController quiet(ui, Store(),
                             {[&](int code) {
                                  QMetaObject::invokeMethod(
                                      qApp, [&self, code] { self->OnSyncMessage(code); }, Qt::QueuedConnection);
                              },
                              [&] { ++refreshed; }, [] {}, [] { return false; },
                              [&](const sync::SyncRequest&) { return ++runs, true; }});
        // From now on the posted messages go to the new controller; left as it was, the pointer
        // would send the end of its run to the first one.
        self = &quiet;
        quiet.OnSyncMessage(kSyncStart);
        quiet.Deliver(success);
        QVERIFY(WaitUntil([&] { return !quiet.Syncing(); }));
        // The reload is counted a third time while the number of notices stands still.
        QCOMPARE(refreshed, 3);
        QCOMPARE(ui.notices.size(), shown);
    }

    // 99: the notebook list; a choice starts the next run at once with it (the title cut to 63
    // bytes), without the sign-in dialog; Cancel ends the flow without a run or a notice.
    void notebookChoiceOn99() {
        OpenDatabase();
        QVERIFY(Store().SaveLastLogin("ann@example.org", "secret", 0));
        NoticeRecordingUi ui;
        // Keeps a copy of each run request in order. Its size tells how many runs were started,
        // and back() is the latest one.
        std::vector<sync::SyncRequest> runs;
        SyncController* self = nullptr;
        SyncController controller(ui, Store(),
                                  {[&](int code) {
                                       QMetaObject::invokeMethod(
                                           qApp, [&self, code] { self->OnSyncMessage(code); }, Qt::QueuedConnection);
                                   },
                                   [] {}, [] {}, [] { return true; },
                                   [&](const sync::SyncRequest& r) { return runs.push_back(r), true; }});
        self = &controller;
        sync::SyncResult list;
        list.resultCode = 99;
        list.notebooks = {{"Work", "AAAAAAAAAAAAAAAAAAAAAA"}, {"Home", "BBBBBBBBBBBBBBBBBBBBBB"}};

        controller.OnSyncMessage(kSyncStart);
        WhenModalOf<CNotebooksDlg>([&](CNotebooksDlg* d) {
            // The handler is inside the notebook dialog at this moment, so the controller still
            // counts as busy with the sync.
            controller.OnSyncMessage(kSyncAutomatic); // a timer's sync waits for the answer
            d->reject();
        });
        controller.Deliver(list);
        QVERIFY(WaitUntil([&] { return !controller.Syncing(); }));
        QVERIFY(testing::HandlePostedEvents()); // the automatic sync that waited, if any, comes
        QCOMPARE(runs.size(), size_t{1});
        QVERIFY(ui.notices.empty());
        // Code 99 comes from a server that has accepted the account, so the sign-in holds even
        // though the user cancelled the list.
        QVERIFY(controller.SignedIn());

        controller.OnSyncMessage(kSyncStart);
        // A fresh start carries no choice: action 0 leaves it to the server to ask again with 99.
        QCOMPARE(runs.back().notebookAction, uint8_t{0});
        // 21 three-byte characters and one more: the title goes cut at a character's end.
        const QString title = QString(22, QChar(0x7B14));
        WhenModalOf<CNotebooksDlg>([&](CNotebooksDlg* d) {
            // Three windows deep: the list, the title and the question. The handlers are armed
            // from the outside in, ahead of the click that opens the next window.
            WhenModalOf<CTitleDlg>([&](CTitleDlg* t) {
                t->titleEdit()->setText(title);
                WhenModalOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
                t->okButton()->click();
            });
            d->createButton()->click();
        });
        controller.Deliver(list);
        // The third run is the one started by the choice; the first was cancelled at the list, and
        // the second ended with the list just delivered.
        QVERIFY(WaitUntil([&] { return runs.size() == 3; }));
        // The flow has gone from the answer into the next run without being idle in between.
        QVERIFY(controller.Syncing());
        QCOMPARE(runs.back().notebookAction, uint8_t{2});
        // The title of 22 characters passes the dialog's limit, but takes 66 bytes in UTF-8. The
        // request may hold 63, which is just the first 21 characters.
        QCOMPARE(runs.back().notebookChoice, QString(21, QChar(0x7B14)).toStdString());
        QCOMPARE(runs.back().account, std::string("ann@example.org"));

        // The choice serves one run: the next sync command asks again.
        sync::SyncResult done;
        done.resultCode = 100;
        controller.Deliver(done);
        QVERIFY(WaitUntil([&] { return !controller.Syncing(); }));
        WhenModalOf<CNotebooksDlg>([](CNotebooksDlg* d) {
            WhenModalOf<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
            emit d->notebookList()->itemActivated(d->notebookList()->item(0));
        });
        controller.OnSyncMessage(kSyncStart);
        QCOMPARE(runs.back().notebookAction, uint8_t{0});
        // The title sent with the previous choice must not stick to the controller.
        QVERIFY(runs.back().notebookChoice.empty());
        controller.Deliver(list);
        QVERIFY(WaitUntil([&] { return runs.size() == 5; }));
        // This time an existing notebook was picked, so the fifth run has action 1 and the
        // identifier of row 0.
        QCOMPARE(runs.back().notebookAction, uint8_t{1});
        QCOMPARE(runs.back().notebookChoice, std::string("AAAAAAAAAAAAAAAAAAAAAA"));
        controller.Deliver(done);
        QVERIFY(WaitUntil([&] { return !controller.Syncing(); }));
    }

    // The sign-in dialog comes when nothing is remembered, on every sync when the setting asks
    // for it (until a run of this process succeeds), and after the server refused the sign-in;
    // what is typed is remembered once the server has accepted it. An automatic sync never
    // asks.
    void whenTheSignInIsAsked() {
        OpenDatabase();
        NoticeRecordingUi ui;
        std::vector<sync::SyncRequest> runs;
        SyncController* self = nullptr;
        SyncController controller(ui, Store(),
                                  {[&](int code) {
                                       QMetaObject::invokeMethod(
                                           qApp, [&self, code] { self->OnSyncMessage(code); }, Qt::QueuedConnection);
                                   },
                                   [] {}, [] {}, [] { return true; },
                                   [&](const sync::SyncRequest& r) { return runs.push_back(r), true; }});
        self = &controller;
        // Ends the current run with a bare result code and waits until the controller is idle, so
        // the next start is not taken for one during a run.
        const auto deliver = [&](int code) {
            sync::SyncResult r;
            r.resultCode = static_cast<uint8_t>(code);
            controller.Deliver(r);
            QVERIFY(WaitUntil([&] { return !controller.Syncing(); }));
        };
        int asked = 0;
        // Arms one answer for the next sign-in dialog; an empty account stands for Cancel. The
        // texts are captured by value because the handler runs after this lambda has returned,
        // whereas the counter is shared.
        const auto answer = [&](const QString& account, const QString& password) {
            WhenModalOf<CSyncLoginDlg>([&asked, account, password](CSyncLoginDlg* d) {
                ++asked;
                if (account.isEmpty())
                    return d->reject();
                d->accountEdit()->setText(account);
                d->passwordEdit()->setText(password);
                d->syncButton()->click();
            });
        };

        controller.OnSyncMessage(kSyncAutomatic); // nothing remembered: nothing happens
        QVERIFY(runs.empty());
        answer({}, {});
        controller.OnSyncMessage(kSyncStart); // cancelled
        QCOMPARE(asked, 1);
        QVERIFY(runs.empty());
        QVERIFY(!controller.Syncing());

        answer("ann@example.org", "wrong");
        controller.OnSyncMessage(kSyncStart);
        QCOMPARE(asked, 2);
        // The run is tried with what was typed, before anything is stored.
        QCOMPARE(runs.back().password, std::string("wrong"));
        // 11 is the server's refusal of the sign-in. No dialog appears at this point; it is the
        // next start that asks.
        deliver(11);
        QVERIFY(Store().ReadUser()->lastAccount.str().empty()); // refused: not remembered

        answer("ann@example.org", "secret");
        controller.OnSyncMessage(kSyncStart); // asked again after the refusal
        QCOMPARE(asked, 3);
        deliver(100);
        // Only the accepted run writes the account and password to the database.
        QCOMPARE(Store().ReadUser()->lastAccount.str(), std::string("ann@example.org"));
        QCOMPARE(Store().ReadUser()->lastPassword.str(), std::string("secret"));
        // Only the database keeps it, and its pages are enciphered.
        SaveSettings();
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Home("")))
            if (entry.is_regular_file()) {
                // Reads the file as raw bytes and looks for the password in plain form. The
                // settings were saved just before, so the profile on disk is searched in its
                // present state too.
                std::ifstream in(entry.path(), std::ios::binary);
                const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                QVERIFY2(bytes.find("secret") == std::string::npos, entry.path().c_str());
            }

        controller.OnSyncMessage(kSyncStart); // remembered: no dialog
        QCOMPARE(asked, 3);
        // The three runs are the refused one, the accepted one and this one, which took the
        // remembered sign-in.
        QCOMPARE(runs.size(), size_t{3});
        // Any failure would do: it takes away the signed-in state, which the setting on the next
        // line depends on.
        deliver(6);

        Settings().bLoginEverySync = 1;
        answer("ann@example.org", "secret");
        controller.OnSyncMessage(kSyncStart); // the last run failed: asked
        QCOMPARE(asked, 4);
        deliver(100);
        controller.OnSyncMessage(kSyncStart); // signed in by the last run: not asked
        QCOMPARE(asked, 4);
        // Fails once more, so with the setting on, a manual start would ask again. That makes the
        // automatic sync below a real test of staying silent, and the count remains at 5.
        deliver(5);
        controller.OnSyncMessage(kSyncAutomatic); // would ask: an automatic sync does nothing
        QCOMPARE(runs.size(), size_t{5});
        QVERIFY(!controller.Syncing());
        testing::CancelPendingAnswers();
    }

    // Sync at start and every few minutes arrive as WM_VK_SYNC 2; the interval follows the
    // settings when they are applied again.
    void automaticSyncsFollowTheSettings() {
        OpenDatabase();
        QVERIFY(Store().SaveLastLogin("ann@example.org", "secret", 0));
        NoticeRecordingUi ui;
        std::vector<int> posted;
        // Sync at start is on while the interval is 0, so the one message that gets posted can
        // only come from the start.
        Settings().bSyncAtStart = 1;
        Settings().nSyncMinutes = 0;
        // The posting callback merely records the codes. Nothing is run by them, and the test
        // calls OnSyncMessage itself at the end.
        SyncController controller(ui, Store(),
                                  {[&](int code) { posted.push_back(code); }, [] {}, [] {}, [] { return true; },
                                   [](const sync::SyncRequest&) { return true; }});
        controller.OnDatabaseOpened();
        QCOMPARE(posted, std::vector<int>{kSyncAutomatic});
        // An interval of 0 minutes means no timer at all.
        QVERIFY(!controller.IntervalTimerActive());
        controller.OnDatabaseOpened(); // once per process
        QCOMPARE(posted.size(), size_t{1});
        Settings().nSyncMinutes = 30;
        // Changing the record does not reach the timer by itself; the controller looks at it when
        // told to apply the settings.
        controller.ApplySettings();
        QVERIFY(controller.IntervalTimerActive());
        Settings().nSyncMinutes = 0;
        controller.ApplySettings();
        QVERIFY(!controller.IntervalTimerActive());
        // The account is remembered, so the automatic sync can start without asking.
        controller.OnSyncMessage(kSyncAutomatic);
        QVERIFY(controller.Syncing());
    }

    // The panel's sync button posts WM_VK_SYNC 1 (here the sign-in dialog, nothing being
    // remembered) and turns while a run goes on.
    void panelSyncButton() {
        const std::string path = Home("panel.velkin");
        QVERIFY(Store().CreateDatabase(path, "", ""));
        // Closes the file again, so that the work window opens it by the path in the profile, as
        // at a normal start.
        Store().Open("", "");
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
        // The fixture's ui is replaced by the recording one before the window is built on it, so
        // the cast on the next line holds.
        m_ui = std::make_unique<NoticeRecordingUi>();
        auto& ui = static_cast<NoticeRecordingUi&>(*m_ui);
        m_work = std::make_unique<CVkWorkWnd>(ui, Store(), false);
        ui.Attach(m_work.get());
        m_work->Create();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened(); }));
        HandlePosted();
        CVelkinDlg* panel = ui.mainPanel();
        QVERIFY(panel);

        bool asked = false;
        WhenModalOf<CSyncLoginDlg>([&](CSyncLoginDlg* d) {
            asked = true;
            d->reject();
        });
        QTest::mouseClick(panel->SyncButton(), Qt::LeftButton);
        // The click only posts the command, and the dialog comes from the event loop afterwards.
        QVERIFY(WaitUntil([&] { return asked; }));
        HandlePosted();
        QVERIFY(!m_work->Sync().Syncing());

        // The lock cancels an open sign-in dialog, with whatever was typed into it.
        bool cancelled = false;
        WhenModalOf<CSyncLoginDlg>([&](CSyncLoginDlg* d) {
            d->passwordEdit()->setText(QStringLiteral("half typed"));
            m_work->Post(WM_VK_PANEL, kPanelLock);
            // Waits inside the dialog's handler, as the posted lock is handled while the dialog is
            // still open.
            WaitUntil([&] { return !d->isVisible(); });
            cancelled = !d->isVisible() && d->result() == QDialog::Rejected;
            // Keeps a failure from hanging the test: if the lock did not close the dialog, it is
            // closed here and `cancelled` stays false.
            if (d->isVisible())
                d->reject();
        });
        bool ended = false;
        // The click runs from the event loop inside the WaitUntil below. Its longer limit leaves
        // room for the wait that the dialog's handler makes itself.
        QTimer::singleShot(0, [&] {
            QTest::mouseClick(panel->SyncButton(), Qt::LeftButton);
            ended = true;
        });
        QVERIFY(WaitUntil([&] { return ended; }, 15000));
        QVERIFY(cancelled);
        HandlePosted();
        QVERIFY(m_work->Locked());
        QVERIFY(!m_work->Sync().Syncing());
        // The rest of the test uses the panel again, so the lock is lifted first.
        m_work->Post(WM_VK_PANEL, kPanelUnlock);
        HandlePosted();

        // Image 3 is the button at rest, and also the first of the turning sequence.
        QCOMPARE(panel->SyncButtonImage(), 3);
        ui.SyncUi()->SetPanelSyncAnimation(true);
        std::vector<int> seen;
        // Notes the image only when it differs from the last one noted, so the result does not
        // depend on how often the condition is polled. Five entries cover one full turn, 3, 8, 9,
        // 10 and back to 3.
        QVERIFY(WaitUntil([&] {
            if (seen.empty() || seen.back() != panel->SyncButtonImage())
                seen.push_back(panel->SyncButtonImage());
            return seen.size() >= 5;
        }));
        QCOMPARE(std::vector<int>(seen.begin(), seen.begin() + 5), (std::vector<int>{3, 8, 9, 10, 3}));
        ui.SyncUi()->SetPanelSyncAnimation(false);
        // Stopping has to bring back the resting image at once, whichever image was showing.
        QCOMPARE(panel->SyncButtonImage(), 3);

        // Without an open database the button's sync says so.
        Store().Open("", "");
        // Cleared so that the count below concerns this click alone.
        ui.notices.clear();
        QTest::mouseClick(panel->SyncButton(), Qt::LeftButton);
        HandlePosted();
        QCOMPARE(ui.notices.size(), size_t{1});
        QCOMPARE(ui.notices[0].first, std::string("Sync failed!"));
        QCOMPARE(ui.notices[0].second, std::string("本地数据库操作错误！"));
    }
};

} // namespace velkin

// Takes the class by its qualified name, as the macro has to stand outside the namespace to define
// main. The .moc include follows because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(velkin::SyncUiTest)
#include "SyncUiTest.moc"
