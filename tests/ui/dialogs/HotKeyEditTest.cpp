// The hot key edit control fed by the detector from scripted desktop input, on the offscreen
// platform: what it shows after each combination, the refusal of Ctrl+A/C/V, and the focus
// rule that silences every hot key while a combination is being captured.

#include "capture/HotKeyDetector.h"
#include "capture/KeyCaptureTarget.h"
#include "config/AppSettings.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "tests/support/ConfigTestEnvironment.h"
#include "tests/support/HotKeyTestScript.h"
#include "ui/dialogs/options/CKeyEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace velkin {

using testing::HotKeyPost;
using testing::Play;
using testing::RecordingHost;

// Each test sends scripted keys through one path: Play feeds the fake input platform, the detector
// turns the keys into combinations and posts them to the edit that has the focus, and HandlePosted
// delivers those events. Only then are the edit's text, its value, the recorded boxes and the
// host's posts compared. QtTest calls init and cleanup around every test function and every data
// row, so no row sees what an earlier one captured.
class HotKeyEditTest : public QObject {
    Q_OBJECT

private:
    ConfigTestEnvironment m_env; // the language table is written below a home of the test's own
    // Owns the three edits below as Qt children, so the raw pointers are valid only between init
    // and the reset in cleanup.
    std::unique_ptr<QWidget> m_window;
    CKeyEdit* m_edit = nullptr;
    CKeyEdit* m_otherEdit = nullptr;
    QLineEdit* m_plain = nullptr;
    std::unique_ptr<FakeInputPlatform> m_input;
    std::unique_ptr<RecordingHost> m_host;
    std::unique_ptr<HotKeyDetector> m_detector;
    QStringList m_boxes; // texts of the message boxes shown

    // Handles what the detector posted to the edit (and what that posted in turn).
    static void HandlePosted() {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // A failed QTRY_VERIFY returns from this helper only, so the calling test runs on, already
    // marked as failed.
    void Focus(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(w->hasFocus());
    }

private slots:
    void init() {
        ResetSettings();
        InitLanguage();
        m_boxes.clear();
        // Records the text instead of opening a modal box that would wait for a user. The lambda
        // captures this, so cleanup has to take it back.
        SetLangMessagePresenter([this](void* owner, const std::string& text) {
            QVERIFY2(owner == nullptr, "the refusal has no owner window");
            m_boxes << QString::fromStdString(text);
        });
        m_window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(m_window.get());
        m_edit = new CKeyEdit(m_window.get());
        m_otherEdit = new CKeyEdit(m_window.get());
        m_plain = new QLineEdit(m_window.get());
        layout->addWidget(m_edit);
        layout->addWidget(m_otherEdit);
        layout->addWidget(m_plain);
        m_window->show();
        m_window->activateWindow();
        // A widget has the keyboard focus only while its window is active; without this wait Focus
        // could time out.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        m_input = std::make_unique<FakeInputPlatform>();
        m_host = std::make_unique<RecordingHost>();
        // The detector is built on references to the input and the host, so both are created first
        // and destroyed after it.
        m_detector = std::make_unique<HotKeyDetector>(*m_input, *m_host);
        QVERIFY(m_input->StartRawInput(m_detector.get()));
    }

    void cleanup() {
        // The window goes while the detector still exists, to check that a dying edit withdraws
        // itself as the capture target.
        m_window.reset();
        QVERIFY2(CurrentKeyCaptureTarget() == nullptr, "a destroyed edit is no capture target");
        m_detector.reset();
        m_host.reset();
        m_input.reset();
        SetLangMessagePresenter(nullptr);
    }

    // In a script "+X" presses a key, "-X" releases it, and a bare name does both. The "shown"
    // column serves as the expected text, as the expected name of the value and, after a refusal,
    // as the expected selection.
    void capturesCombinations_data() {
        QTest::addColumn<bool>("prefix");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("refusal"); // the message that says why, 0 for none
        // A combination box, holding F7: only a normal key completes a combination.
        QTest::newRow("Ctrl, Alt, K: the list order") << false << "+Ctrl +Alt K -Alt -Ctrl"
                                                      << "Ctrl + Alt + K" << 0;
        // Pressed in the opposite order to the row above, with the same result: the name does not
        // follow the order of pressing.
        QTest::newRow("Alt, Ctrl, K: the same") << false << "+Alt +Ctrl K -Ctrl -Alt"
                                                << "Ctrl + Alt + K" << 0;
        QTest::newRow("Alt alone changes nothing") << false << "+Alt -Alt"
                                                   << "F7" << 0;
        QTest::newRow("Shift, then Ctrl, change nothing") << false << "+Shift +Ctrl -Ctrl -Shift"
                                                          << "F7" << 0;
        QTest::newRow("F2 only changes the text") << false << "F2"
                                                  << "F2" << 0;
        QTest::newRow("the note grab here is Ctrl+C: refused, and nothing grabbed")
            << false << "+Ctrl +LWin C -LWin -Ctrl"
            << "F7" << 6;
        // With no name to show, the key's code stands in for it, and the key is still accepted as
        // the value.
        QTest::newRow("a key without a name") << false << "0xDF"
                                              << "0xDF" << 0;
        QTest::newRow("Esc changes nothing") << false << "Esc"
                                             << "F7" << 0;
        QTest::newRow("Ctrl+V is refused and F7 stays") << false << "+Ctrl V -Ctrl"
                                                        << "F7" << 6;
        // F9 is taken first and becomes the value to fall back to, so refusing Ctrl+A restores F9
        // and not the F7 the box started with.
        QTest::newRow("Ctrl+A is refused after a good one") << false << "F9 +Ctrl A -Ctrl"
                                                            << "F9" << 6;
        QTest::newRow("Ctrl+Shift+C is refused too") << false << "+Ctrl +Shift C -Shift -Ctrl"
                                                     << "F7" << 6;
        // A prefix box, holding Alt: function keys only, taken as they are pressed.
        QTest::newRow("prefix: Ctrl alone") << true << "+Ctrl -Ctrl"
                                            << "Ctrl" << 0;
        // Shift is taken when it is pressed and becomes Ctrl + Shift when Ctrl joins it. Releasing
        // the keys one by one must not shrink the result back to a single key.
        QTest::newRow("prefix: Shift, then Ctrl") << true << "+Shift +Ctrl -Ctrl -Shift"
                                                  << "Ctrl + Shift" << 0;
        // The press of Ctrl has already replaced Alt when V arrives. The refusal undoes the whole
        // combination, back to the value from before its first key.
        QTest::newRow("prefix: Ctrl+V goes back to Alt, not Ctrl") << true << "+Ctrl V -Ctrl"
                                                                   << "Alt" << 6;
        QTest::newRow("prefix: a normal key is refused") << true << "+Shift K -Shift"
                                                         << "Alt" << 113;
        // LWin is finished once it is released, so it becomes the new fallback. Ctrl followed by
        // F2 is then refused and returns to LWin, not to the initial Alt.
        QTest::newRow("prefix: a refusal goes back only to the last combination") << true << "+LWin -LWin +Ctrl F2 -Ctrl"
                                                                                 << "LWin" << 113;
    }

    void capturesCombinations() {
        QFETCH(bool, prefix);
        QFETCH(QString, script);
        QFETCH(QString, shown);
        QFETCH(int, refusal);
        m_edit->SetBoxKind(prefix ? HotKeyBoxKind::Prefix : HotKeyBoxKind::Combination);
        // The starting values are the ones the rows expect back when nothing is taken: Alt for a
        // prefix box, F7 for a combination box.
        m_edit->SetValue(prefix ? HotKey{vk::kAlt, 0, 0, 0} : HotKey{0, 0, vk::kF7, 0});
        Focus(m_edit);
        Play(*m_input, script.toStdString());
        HandlePosted();
        QCOMPARE(m_edit->text(), shown);
        // The text and the stored value are checked separately, since the edit could show one
        // combination while holding another.
        QCOMPARE(QString::fromStdString(HotKeyName(m_edit->Value())), shown);
        QVERIFY2(m_host->posts.empty(), "no hot key acts while a combination is captured");
        if (refusal != 0) {
            // Comparing the whole list also proves that the refusal was reported exactly once.
            QCOMPARE(m_boxes, QStringList{QString::fromStdString(LangMessageText(refusal))});
            QCOMPARE(m_edit->selectedText(), shown);
        } else {
            QVERIFY(m_boxes.isEmpty());
        }
    }

    void onlyTheFocusedEditCapturesAndHotKeysActAgainElsewhere() {
        m_edit->SetValue(HotKey{0, 0, vk::kF2, 0});
        Focus(m_otherEdit);
        Play(*m_input, "F8");
        HandlePosted();
        QCOMPARE(m_otherEdit->text(), QStringLiteral("F8"));
        QCOMPARE(m_edit->text(), QStringLiteral("F2"));

        // With the focus in an ordinary line edit there is no capture target, so the same F8 that
        // was captured above now acts as a hot key.
        Focus(m_plain);
        QVERIFY(CurrentKeyCaptureTarget() == nullptr);
        // The number set here has to come back in the post below, which shows that the action
        // carries the foreground window.
        m_input->SetForegroundWindow(42);
        Play(*m_input, "F8");
        HandlePosted();
        QCOMPARE(m_otherEdit->text(), QStringLiteral("F8"));
        QCOMPARE(m_host->posts, (std::vector<HotKeyPost>{{kActionPasteLogin, 0, 42}}));
    }

    void typedTextIsDiscardedAndAClickSelectsAll() {
        m_edit->SetValue(HotKey{vk::kCtrl, vk::kShift, 'K', 0});
        Focus(m_edit);
        // QTest sends these keys straight to the widget, past the detector, so this covers the
        // edit's own handling of ordinary typing and pasting.
        QTest::keyClicks(m_edit, "abc");
        QTest::keyClick(m_edit, Qt::Key_Backspace);
        QTest::keyClick(m_edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_edit->text(), QStringLiteral("Ctrl + Shift + K"));
        // Clears any selection left from before, so that the one found below can only come from
        // the click.
        m_edit->deselect();
        QTest::mouseClick(m_edit, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(m_edit->selectedText(), m_edit->text());
        QVERIFY2(m_edit->contextMenuPolicy() == Qt::NoContextMenu, "no paste through the context menu");
    }
};

} // namespace velkin

int main(int argc, char** argv) {
    // Has to be set before the QApplication is constructed, which is when Qt chooses its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The window is destroyed after every row; losing the last one must not make the application
    // quit between tests.
    QApplication::setQuitOnLastWindowClosed(false);
    velkin::HotKeyEditTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "HotKeyEditTest.moc"
