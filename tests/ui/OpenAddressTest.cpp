// How an address is handed to a browser or to the desktop: the targets, and a real program
// started with the address as its one argument.

#include "ui/OpenAddress.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tests/ui/tree/TreeTests.h"

#include <QDesktopServices>
#include <QFile>
#include <QtTest>

#include <filesystem>
#include <fstream>

namespace velkin::testing {

// Checks address opening in two stages: PlanOpenAddress is asked for its decision alone, then
// OpenAddress is run for real. For the browser path a small shell script stands in as the program
// and records its arguments in a file; for the desktop path this class receives the address
// through Qt's URL handler. Nothing outside the test is opened.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    QStringList urls;

public slots:
    // Qt calls this slot by its name, so it must match the string given to setUrlHandler.
    void open(const QUrl& url) { urls << url.toString(); }
};

class OpenAddressTest : public QObject {
    Q_OBJECT

    TempDir dir;
    std::string browser; // a program that writes each of its arguments on a line of a file
    std::string written;

private slots:
    void initTestCase() {
        browser = dir.File("browser.sh");
        written = dir.File("arguments.txt");
        // The script writes to a .part file and renames it when done, so the final name appears
        // only with its content complete. One line per argument makes a split address visible.
        std::ofstream(browser) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << written
                               << ".part' && mv '" << written << ".part' '" << written << "'\n";
        // Sets the execute permission, without which the script cannot be started.
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    }

    void targets_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("withBrowser");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("byBrowser");
        QTest::newRow("empty") << "" << false << "http://" << false;
        QTest::newRow("no scheme") << "example.org/a" << false << "http://example.org/a" << false;
        QTest::newRow("no scheme, a browser") << "example.org/a" << true << "http://example.org/a" << true;
        QTest::newRow("a mail address") << "me@example.org" << false << "mailto:me@example.org" << false;
        QTest::newRow("a colon first") << ":x" << false << "http://:x" << false;
        QTest::newRow("https with a browser") << "HTTPS://example.org" << true << "HTTPS://example.org" << true;
        QTest::newRow("another scheme never goes to the browser")
            << "ftp://example.org" << true << "ftp://example.org" << false;
        // The text before the colon counts as a scheme that is neither http nor https, so the
        // address stays as it is and cannot reach a browser as an option.
        QTest::newRow("an option-like scheme never goes to the browser")
            << "-oProxy=1:x" << true << "-oProxy=1:x" << false;
    }
    void targets() {
        QFETCH(QString, address);
        QFETCH(bool, withBrowser);
        QFETCH(QString, target);
        QFETCH(bool, byBrowser);
        const AddressOpening plan = PlanOpenAddress(address.toStdString(), withBrowser ? browser : std::string());
        QCOMPARE(QString::fromStdString(plan.target), target);
        QCOMPARE(!plan.program.empty(), byBrowser);
        // For every row, a browser path that does not exist leaves the program empty, even for a
        // web address.
        QVERIFY(PlanOpenAddress(address.toStdString(), dir.File("missing-browser")).program.empty());
    }

    void startsTheBrowserWithTheAddressAsItsOneArgument() {
        // A shell would split this address at the space and the semicolon and run the part in $();
        // a single unchanged line in the file shows that none was involved.
        OpenAddress("example.org/a b;$(touch x)", browser);
        QVERIFY(WaitUntil([&] { return std::filesystem::exists(written); }, 10000));
        QFile file(QString::fromStdString(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), QStringLiteral("http://example.org/a b;$(touch x)\n"));
    }

    void otherwiseTheDesktopOpensIt() {
        OpenedUrls opened;
        QDesktopServices::setUrlHandler("mailto", &opened, "open");
        OpenAddress("me@example.org", "");
        // The handler must go before opened is destroyed, as Qt would otherwise keep a pointer to
        // it.
        QDesktopServices::unsetUrlHandler("mailto");
        QCOMPARE(opened.urls, QStringList{"mailto:me@example.org"});
    }
};

// The class is defined only in this source file, so other code gets the test through this function
// as a plain QObject.
std::unique_ptr<QObject> MakeOpenAddressTest() {
    return std::make_unique<OpenAddressTest>();
}

} // namespace velkin::testing

#include "OpenAddressTest.moc"
