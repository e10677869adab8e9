// How long a pasted text stays on the clipboard: until shortly after the target has read it,
// at the latest a few seconds, then the clipboard holds what it held before. On the offscreen
// platform, whose clipboard lives in this process: reading it here is what a target does.

#include "app/DesktopFill.h"
#include "tests/support/platform/FakeInputPlatform.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QtTest>

namespace velkin {

class DesktopFillTest : public QObject {
    Q_OBJECT

    // What a program does when it takes the paste: reads the text.
    static QString ReadAsTarget() {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? data->text() : QString();
    }

private slots:
    void readPasteIsTakenBackSoonAfter() {
        FakeInputPlatform input;
        DesktopFill desktop(input);
        QGuiApplication::clipboard()->setText("copied before");
        QVERIFY(desktop.OfferPaste("hunter2", true));
        QCOMPARE(ReadAsTarget(), QString("hunter2"));
        // Well inside the time limit of an offer nobody reads: what ends it is the read.
        QVERIFY(QTest::qWaitFor([&] { return !desktop.PasteOnOffer(); }, 2500));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("copied before"));
    }

    void pasteReadOverAndOverStillEndsAtTheLimit() {
        FakeInputPlatform input;
        DesktopFill desktop(input);
        QGuiApplication::clipboard()->clear();
        QVERIFY(desktop.OfferPaste("hunter2", true));
        QElapsedTimer offered;
        offered.start();
        // A program that keeps reading keeps the text on offer, but not past the limit.
        qint64 lastRead = 0;
        while (desktop.PasteOnOffer() && offered.elapsed() < 9000) {
            QCOMPARE(ReadAsTarget(), QString("hunter2"));
            lastRead = offered.elapsed();
            QTest::qWait(50);
        }
        QVERIFY(!desktop.PasteOnOffer());
        QVERIFY(lastRead > 2000);
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }

    void unreadPasteEndsAtTheLimit() {
        FakeInputPlatform input;
        DesktopFill desktop(input);
        QGuiApplication::clipboard()->setText("copied before");
        QElapsedTimer offered;
        offered.start();
        QVERIFY(desktop.OfferPaste("hunter2", true));
        QVERIFY(QTest::qWaitFor([&] { return !desktop.PasteOnOffer(); }, 8000));
        // Nobody read it: no early end. The limit is five seconds; a coarse timer may end it
        // a little sooner.
        QVERIFY2(offered.elapsed() >= 4500, qPrintable(QString::number(offered.elapsed())));
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("copied before"));
    }
};

} // namespace velkin

QTEST_MAIN(velkin::DesktopFillTest)
#include "DesktopFillTest.moc"
