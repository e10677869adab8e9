// The filter dialog and the list view it fills: the main panel with its real item tree over a
// real store, driven through the work window on the offscreen platform.

#include "app/CVkWorkWnd.h"
#include "app/WorkMessages.h"
#include "config/AppSettings.h"
#include "config/LangText.h"
#include "config/Profile.h"
#include "store/ItemStore.h"
#include "store/sql/CppSQLite3DB.h"
#include "tests/support/DesktopFixture.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"
#include "tests/support/platform/FakeInputPlatform.h"
#include "ui/DesktopUi.h"
#include "ui/dialogs/CFilterDlg.h"
#include "ui/dialogs/CVkListCtrl.h"
#include "ui/panel/CVelkinDlg.h"
#include "ui/tree/CVkTree.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velkin {

using testing::WaitUntil;
using testing::WhenModalOf;

// Builds small databases, works the filter dialog through the panel's query button and compares
// the titles the item tree then shows. MakeDatabase() fills a file and names it in the profile,
// StartWorkWindow() opens it, RunFilterDialog() acts on the open dialog, and Shown() reads the
// rows. The filter lives in the work window's view state, so tests also set it directly, but only
// after the window has started. Further tests use the dialog or the list control alone, and others
// shrink the first page to two rows to catch the list while it is still being filled.
class FilterTest : public QObject, protected testing::DesktopFixture {
    Q_OBJECT

private:
    // Gives a reference into the work window, so it must not be kept across m_work.reset().
    DbStateBlock& State() { return m_work->ViewState(); }

    // A new database at `name` (no password), left open for `fill` to add items, then closed
    // and named as the one the work window opens.
    void MakeDatabase(const std::string& name, const std::function<void()>& fill) {
        const std::string path = Home(name);
        QVERIFY(Store().CreateDatabase(path, "", ""));
        fill();
        Store().Open("", "");
        // Each call overwrites the profile entry, so with several databases the one made last is
        // opened first.
        WriteProfileString(profile::kConfig, profile::kDataBase, path);
    }

    // Returns the new item's identifier, or an empty string when the item could not be made.
    std::string Note(const std::string& title) { return Store().CreateItem(title, "").value_or(""); }
    // Writes columns directly for states the tests do not reach through a store call. The
    // statement must have one placeholder, which receives the identifier.
    void Sql(const std::string& sql, const std::string& uuid) {
        auto db = Store().Connect();
        CppSQLite3Statement s = db->compileStatement(sql.c_str());
        s.bind(1, uuid);
        s.execDML();
    }
    void SetState(const std::string& uuid, int state) {
        ItemChange change;
        change.uuid = uuid;
        change.state = static_cast<uint8_t>(state);
        QVERIFY(Store().UpdateItem(change));
    }

    void StartWorkWindow() {
        m_work = std::make_unique<CVkWorkWnd>(*m_ui, Store(), false, std::make_unique<FakeInputPlatform>());
        m_ui->Attach(m_work.get());
        m_ui->SetBasketWindow(m_basket.get());
        m_work->Create();
        QVERIFY(WaitUntil([&] { return m_work->DatabaseOpened() && !QApplication::activeModalWidget(); }));
        // The window may report an open database while messages for the panel are still queued;
        // they are handled here so that tests start from a settled view.
        HandlePosted();
    }

    // Opens the database the profile names in the running work window, as "Open" does.
    void SwitchTo(const std::string& name) {
        WriteProfileString(profile::kConfig, profile::kDataBase, Home(name));
        m_work->Post(WM_VK_DBSTART);
        // DatabaseOpened() is already true from the previous database, so the path of the store is
        // what shows that the switch took place.
        QVERIFY(WaitUntil([&] { return Store().Path() == Home(name); }));
        HandlePosted();
    }

    // Clicks the query button and lets `act` work the filter dialog while it is open.
    void RunFilterDialog(const std::function<void(CFilterDlg*)>& act) {
        // Without this flag, a dialog that never opened would leave the checks inside `act` unrun
        // and the test would pass. The click returns only after the dialog has closed, so
        // capturing locals by reference is fine.
        bool reached = false;
        WhenModalOf<CFilterDlg>([&](CFilterDlg* dialog) {
            reached = true;
            act(dialog);
        });
        QTest::mouseClick(Panel().QueryButton(), Qt::LeftButton);
        QVERIFY2(reached, "the filter dialog did not open");
        // Lets the list take in the new filter before the caller reads it.
        HandlePosted();
    }

    // The titles the list view shows, top to bottom.
    QStringList Shown() {
        QStringList titles;
        auto* tree = dynamic_cast<CVkTree*>(Panel().Tree());
        if (!tree)
            return {QStringLiteral("(no item tree)")};
        QAbstractItemModel* model = tree->model();
        // Asks for the rows without a parent, so only the top level is read; children in the tree
        // view are not included.
        for (int r = 0; r < model->rowCount(); ++r)
            titles << model->data(model->index(r, 0), Qt::EditRole).toString();
        return titles;
    }
    static QStringList Sorted(QStringList list) {
        list.sort();
        return list;
    }

    CVkTree& ListTree() { return *dynamic_cast<CVkTree*>(Panel().Tree()); }

    // Eleven notes "t00" to "t10" made out of order, the list ordered by title, and the list
    // view's first page two rows long.
    std::vector<std::string> MakeManyAndPageSmall() {
        // Indexed by the number in the title, not by creation: "t07" is made first but its
        // identifier is at index 7.
        std::vector<std::string> uuids(11);
        MakeDatabase("many.velkin", [&] {
            // Numbers are padded to two digits so that text order equals number order; unpadded,
            // "t10" would come before "t2".
            for (int i : {7, 2, 10, 0, 5, 9, 1, 8, 3, 6, 4})
                uuids[size_t(i)] = Note(QStringLiteral("t%1").arg(i, 2, 10, QChar('0')).toStdString());
        });
        StartWorkWindow();
        // Order entry 3 is the title and direction 1 ascending, the same values the dialog's lists
        // use. They are set after the start because the state belongs to the work window.
        State().filter.orderBy = 3;
        State().filter.direction = 1;
        ListTree().SetPaging(2);
        return uuids;
    }
    // Both ends are included: Titles(0, 1) gives "t00" and "t01".
    static QStringList Titles(int from, int to) {
        QStringList titles;
        for (int i = from; i <= to; ++i)
            titles << QStringLiteral("t%1").arg(i, 2, 10, QChar('0'));
        return titles;
    }

    // Looks a tag up by its text so that tests need not rely on the order of rows; -1 means it is
    // not listed.
    static int TagRow(CFilterDlg* dialog, const QString& tag) {
        for (int row = 0; row < dialog->tagList()->rowCount(); ++row)
            if (dialog->tagList()->item(row, 0)->text() == tag)
                return row;
        return -1;
    }

private slots:
    void init() { SetUpDesktop(); }
    void cleanup() { TearDownDesktop(); }

    void filterWithTagsRoundTripsIntoTheListView() {
        MakeDatabase("tags.velkin", [&] {
            QVERIFY(Store().SetItemTag(Note("Plan a trip"), false, "travel"));
            QVERIFY(Store().SetItemTag(Note("Plan the budget"), false, "work"));
            QVERIFY(Store().SetItemTag(Note("Packing list"), false, "travel"));
            Note("Recipe");
        });
        StartWorkWindow();
        RunFilterDialog([&](CFilterDlg* dialog) {
            // Three items carry tags, but "travel" is used twice and listed once.
            QCOMPARE(dialog->tagList()->rowCount(), 2);
            const int travel = TagRow(dialog, "travel");
            QVERIFY(travel >= 0);
            dialog->tagList()->item(travel, 0)->setCheckState(Qt::Checked);
            // Conditions are combined: "travel" leaves the trip and the packing list, "plan" the
            // trip and the budget, so only "Plan a trip" meets both. The capital letter does not
            // matter to the search.
            QTest::keyClicks(dialog->searchEdit(), "plan");
            dialog->list(CFilterDlg::kOrderBy)->setCurrentIndex(3); // title
            dialog->list(CFilterDlg::kDirection)->setCurrentIndex(1);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
        QCOMPARE(Panel().CurrentView(), static_cast<int>(DataView::List));
        QCOMPARE(Shown(), QStringList{"Plan a trip"});
        // The stored tag text ends each tag with a comma. That comma and the separator of the info
        // line together make the double comma expected below.
        QCOMPARE(QString::fromUtf8(State().filter.tagText), QString("travel,"));
        QCOMPARE(QString::fromUtf8(State().filter.searchText), QString("plan"));
        QVERIFY2(Panel().InfoLine()->text().contains("Tag:travel,,Search:plan,"),
                 qPrintable(Panel().InfoLine()->text()));

        // The dialog opens again on what was stored.
        RunFilterDialog([&](CFilterDlg* dialog) {
            QCOMPARE(dialog->tagList()->item(TagRow(dialog, "travel"), 0)->checkState(), Qt::Checked);
            QCOMPARE(dialog->tagList()->item(TagRow(dialog, "work"), 0)->checkState(), Qt::Unchecked);
            QCOMPARE(dialog->searchEdit()->text(), QString("plan"));
            QCOMPARE(dialog->list(CFilterDlg::kOrderBy)->currentIndex(), 3);
            QVERIFY(dialog->list(CFilterDlg::kDirection)->isVisible());
            // With the search gone and the tag still ticked, both "travel" items return, still
            // ordered by title.
            dialog->searchEdit()->clear();
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
        QCOMPARE(Shown(), (QStringList{"Packing list", "Plan a trip"}));
    }

    void eachConditionPicksItsItems_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("direction"); // for the order rows
        QTest::addColumn<QStringList>("expected");
        // Kept in alphabetical order, because rows without a direction are compared after sorting.
        // The ninth item, "A conflict copy", is left out on purpose: no condition tested here may
        // show it.
        const QStringList all{"Child", "Conflicted", "Folder", "Hot", "Link", "Locked", "Synced", "Trashed"};
        auto allBut = [&](const QString& left) {
            QStringList l = all;
            l.removeAll(left);
            return l;
        };
        using F = CFilterDlg;
        QTest::newRow("no condition: all but conflict copies") << int(F::kState) << 0 << 0 << all;
        QTest::newRow("state hot") << int(F::kState) << 1 << 0 << QStringList{"Hot"};
        QTest::newRow("state trash") << int(F::kState) << 2 << 0 << QStringList{"Trashed"};
        // Hot items count as normal here; only the trashed one is left out.
        QTest::newRow("state normal") << int(F::kState) << 3 << 0 << allBut("Trashed");
        QTest::newRow("folder yes") << int(F::kFolder) << 1 << 0 << QStringList{"Folder"};
        QTest::newRow("folder no") << int(F::kFolder) << 2 << 0 << allBut("Folder");
        QTest::newRow("protected yes") << int(F::kProtected) << 1 << 0 << QStringList{"Locked"};
        QTest::newRow("protected no") << int(F::kProtected) << 2 << 0 << allBut("Locked");
        QTest::newRow("synced yes") << int(F::kSynchronised) << 1 << 0 << QStringList{"Synced"};
        QTest::newRow("synced no") << int(F::kSynchronised) << 2 << 0 << allBut("Synced");
        QTest::newRow("conflicted yes") << int(F::kConflicted) << 1 << 0 << QStringList{"Conflicted"};
        QTest::newRow("conflicted no") << int(F::kConflicted) << 2 << 0 << allBut("Conflicted");
        QTest::newRow("links") << int(F::kLink) << 1 << 0 << QStringList{"Link"};
        QTest::newRow("no links") << int(F::kLink) << 2 << 0 << allBut("Link");
        QStringList descending = all;
        std::reverse(descending.begin(), descending.end());
        QTest::newRow("title ascending") << int(F::kOrderBy) << 3 << 1 << all;
        QTest::newRow("title descending") << int(F::kOrderBy) << 3 << 2 << descending;
    }
    void eachConditionPicksItsItems() {
        QFETCH(int, field);
        QFETCH(int, entry);
        QFETCH(int, direction);
        QFETCH(QStringList, expected);
        MakeDatabase("conditions.velkin", [&] {
            SetState(Note("Hot"), 1);
            SetState(Note("Trashed"), 2);
            const std::string folder = Note("Folder");
            const std::string child = Note("Child");
            // The saved tree holds one parent and one child, which is what makes "Folder" a
            // folder. "Child" must still appear as a row of its own in the flat list.
            TreeSaveBuffer rows;
            TreeRow top;
            top.uuid = folder;
            top.nChildren = 1;
            TreeRow under;
            under.uuid = child;
            under.parentUuid = folder;
            rows.rows = {top, under};
            QVERIFY(Store().SaveTree(rows, true));
            QVERIFY(Store().SetItemPassword(Note("Locked"), "", "secret", ""));
            Sql("UPDATE vk_item SET bSynced=1 WHERE szUuid=?", Note("Synced"));
            // Value 1 marks an item the conflict condition can find; value 2 in the next line
            // marks a copy that stays hidden even when no condition is set.
            Sql("UPDATE vk_item SET n8Conflict=1 WHERE szUuid=?", Note("Conflicted"));
            Sql("UPDATE vk_item SET n8Conflict=2 WHERE szUuid=?", Note("A conflict copy"));
            QVERIFY(!Store().AddLinkItem("Link", "https://example.org/page", 0).uuid.empty());
        });
        StartWorkWindow();
        RunFilterDialog([&](CFilterDlg* dialog) {
            dialog->list(static_cast<CFilterDlg::Field>(field))->setCurrentIndex(entry);
            dialog->list(CFilterDlg::kDirection)->setCurrentIndex(direction);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
        QCOMPARE(Panel().CurrentView(), static_cast<int>(DataView::List));
        // With a direction the order itself is under test, so the rows are compared as shown;
        // otherwise their order is not fixed and they are sorted first.
        QCOMPARE(direction ? Shown() : Sorted(Shown()), expected);
    }

    void theListViewShowsThePageOfTheRecordAndOkStartsOver() {
        MakeDatabase("pages.velkin", [&] {
            for (const char* title : {"d", "b", "a", "c", "e"})
                Note(title);
        });
        StartWorkWindow();
        FilterSettings& filter = State().filter;
        filter.orderBy = 3;
        filter.direction = 1;
        // Rows are counted from 0: of a, b, c, d, e, the first is skipped and two are taken, which
        // gives b and c.
        filter.firstRow = 1;
        filter.rowCount = 2;
        Panel().SetView(static_cast<int>(DataView::List));
        QCOMPARE(Shown(), (QStringList{"b", "c"}));
        RunFilterDialog([](CFilterDlg* dialog) { QTest::mouseClick(dialog->okButton(), Qt::LeftButton); });
        // Confirming the dialog clears the paging even though nothing else was changed. A row
        // count of 0 means no limit, so all five titles appear.
        QCOMPARE(State().filter.firstRow, 0);
        QCOMPARE(State().filter.rowCount, 0);
        QCOMPARE(Shown(), (QStringList{"a", "b", "c", "d", "e"}));
    }

    void aSearchTextIsMatchedAsTyped_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // In an SQL LIKE pattern a bare percent sign matches every title and an underscore any one
        // character, so these rows fail unless both are taken literally.
        QTest::newRow("percent") << "%" << QStringList{"100% sure"};
        QTest::newRow("underscore") << "_" << QStringList{"snake_case"};
        QTest::newRow("backslash") << "\\" << QStringList{"back\\slash"};
        QTest::newRow("single quote") << "'" << QStringList{"O'Brien's"};
        // The quote must stay part of the searched text. No title contains these words, so the
        // list is empty; a condition that took effect would show all titles.
        QTest::newRow("quote ending the literal") << "x' OR 1=1 --" << QStringList{};
        QTest::newRow("brackets") << "[a]" << QStringList{"[a] bracket"};
        QTest::newRow("double quote") << "\"q\"" << QStringList{"a \"q\" mark"};
        // Text is split at the space and every piece must occur: "100 percent" has the first but
        // not the second.
        QTest::newRow("two tokens, both needed") << "100 sure" << QStringList{"100% sure"};
    }
    void aSearchTextIsMatchedAsTyped() {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        MakeDatabase("search.velkin", [&] {
            // Titles come mostly in pairs that differ only in the special character, so a search
            // that ignores it or treats it as a wildcard finds too much.
            for (const char* title : {"100% sure", "100 percent", "snake_case", "snakeXcase", "back\\slash",
                                      "backslash", "O'Brien's", "OBriens", "[a] bracket", "a bracket", "a \"q\" mark"})
                Note(title);
        });
        StartWorkWindow();
        RunFilterDialog([&](CFilterDlg* dialog) {
            dialog->searchEdit()->setText(search);
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
        QCOMPARE(Panel().CurrentView(), static_cast<int>(DataView::List));
        QCOMPARE(Sorted(Shown()), expected);
    }

    void eachDatabaseKeepsItsOwnFilter() {
        // The second database is made first, so that the profile ends up naming "first.velkin".
        MakeDatabase("second.velkin", [&] {
            Note("beta one");
            Note("beta two");
        });
        MakeDatabase("first.velkin", [&] {
            Note("alpha one");
            Note("other");
        });
        StartWorkWindow();
        RunFilterDialog([](CFilterDlg* dialog) {
            dialog->searchEdit()->setText("alpha");
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
        QCOMPARE(Shown(), QStringList{"alpha one"});

        SwitchTo("second.velkin");
        // A database without a stored filter starts in the tree view with an empty search,
        // whatever the previous one used.
        QCOMPARE(Panel().CurrentView(), static_cast<int>(DataView::Tree));
        RunFilterDialog([](CFilterDlg* dialog) {
            QCOMPARE(dialog->searchEdit()->text(), QString());
            dialog->searchEdit()->setText("two");
            QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        });
        QCOMPARE(Shown(), QStringList{"beta two"});

        SwitchTo("first.velkin");
        QCOMPARE(Panel().CurrentView(), static_cast<int>(DataView::List));
        QCOMPARE(QString::fromUtf8(State().filter.searchText), QString("alpha"));
        QCOMPARE(Shown(), QStringList{"alpha one"});

        // And after the program is started again.
        m_work.reset();
        m_ui = std::make_unique<DesktopUi>();
        WriteProfileString(profile::kConfig, profile::kDataBase, Home("second.velkin"));
        StartWorkWindow();
        QCOMPARE(Panel().CurrentView(), static_cast<int>(DataView::List));
        QCOMPARE(Shown(), QStringList{"beta two"});
    }

    void cancelAndTheLockChangeNothing_data() {
        QTest::addColumn<bool>("byLock");
        QTest::newRow("Cancel") << false;
        QTest::newRow("the program locks") << true;
    }
    void cancelAndTheLockChangeNothing() {
        QFETCH(bool, byLock);
        MakeDatabase("cancel.velkin", [&] {
            QVERIFY(Store().SetItemTag(Note("tagged"), false, "keep"));
            Note("plain");
        });
        StartWorkWindow();
        // Puts something into the record beforehand, so that clearing it by mistake would be
        // noticed as well as overwriting it. The view is not refilled and stays on the tree.
        std::strcpy(State().filter.searchText, "tag");
        State().filter.firstRow = 0;
        const FilterSettings before = State().filter;
        const QStringList shownBefore = Shown();
        RunFilterDialog([&](CFilterDlg* dialog) {
            dialog->searchEdit()->setText("plain");
            dialog->list(CFilterDlg::kState)->setCurrentIndex(2);
            dialog->tagList()->item(0, 0)->setCheckState(Qt::Checked);
            // In the lock case nothing here closes the dialog. The lock has to end it, otherwise
            // the click that opened it would not return.
            if (byLock)
                m_work->Post(WM_VK_PANEL, kPanelLock);
            else
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        });
        QVERIFY(WaitUntil([] { return !QApplication::activeModalWidget(); }));
        // Compares the whole record at once, so a change to any field counts, including ones the
        // dialog does not show.
        QVERIFY(std::memcmp(&State().filter, &before, sizeof before) == 0);
        QCOMPARE(Panel().CurrentView(), static_cast<int>(DataView::Tree));
        QCOMPARE(Shown(), shownBefore);
        // The dialog must be gone from the panel's children, not merely hidden.
        QVERIFY(Panel().findChildren<CFilterDlg*>().isEmpty());
    }

    void anotherSettingsDialogOpenKeepsTheFilterClosed() {
        MakeDatabase("one.velkin", [&] { Note("x"); });
        StartWorkWindow();
        QDialog options;
        options.show();
        m_ui->SetCancellableDialog(&options);
        // Called directly and without a registered answer, as no dialog may open while another one
        // is set as the cancellable dialog.
        Panel().OpenFilterDialog();
        QVERIFY(Panel().findChildren<CFilterDlg*>().isEmpty());
        QCOMPARE(Panel().CurrentView(), static_cast<int>(DataView::Tree));
    }

    // ---- The dialog's own rules, without the panel ----

    void theDialogReadsAndClearsTheRecord() {
        FilterSettings stored;
        stored.searchScope = 2;
        stored.state = 9; // out of range: read as "any"
        stored.orderBy = 0;
        stored.direction = 2;
        stored.firstRow = 40;
        stored.rowCount = 20;
        std::strcpy(stored.tagText, "abc,");
        std::strcpy(stored.searchText, "word");
        CFilterDlg dialog(stored, {"ab", "abc", "xyz"});
        // isVisible() is true only inside a shown window, so the visibility checks below need
        // this.
        dialog.show();
        // A tag is ticked when its text occurs anywhere in the stored tag text.
        QCOMPARE(dialog.tagList()->item(0, 0)->checkState(), Qt::Checked);
        QCOMPARE(dialog.tagList()->item(1, 0)->checkState(), Qt::Checked);
        QCOMPARE(dialog.tagList()->item(2, 0)->checkState(), Qt::Unchecked);
        QCOMPARE(dialog.list(CFilterDlg::kState)->currentIndex(), 0);
        QCOMPARE(dialog.list(CFilterDlg::kSearchScope)->currentIndex(), 2);
        // No order: "Sort" hidden, its choice kept.
        QVERIFY(!dialog.list(CFilterDlg::kDirection)->isVisible());
        QCOMPARE(dialog.Result().direction, 2);
        dialog.list(CFilterDlg::kOrderBy)->setCurrentIndex(1);
        QVERIFY(dialog.list(CFilterDlg::kDirection)->isVisible());
        QVERIFY(dialog.directionLabel()->isVisible());
        // The result starts from zero: paging gone.
        QCOMPARE(dialog.Result().firstRow, 0);
        QCOMPARE(dialog.Result().rowCount, 0);
        // Since "ab" was ticked for occurring inside "abc,", the result names both tags, although
        // only one was stored.
        QCOMPARE(QString::fromUtf8(dialog.Result().tagText), QString("ab,abc,"));

        // Clearing also resets the direction that was kept while hidden, so the result equals a
        // zeroed record byte for byte.
        QTest::mouseClick(dialog.clearButton(), Qt::LeftButton);
        const FilterSettings cleared = dialog.Result();
        const FilterSettings zero{};
        QVERIFY(std::memcmp(&cleared, &zero, sizeof zero) == 0);
        QCOMPARE(dialog.list(CFilterDlg::kSearchScope)->currentText(), QString("Title and link"));
    }

    void longTextsAreCutToTheirFields() {
        std::vector<std::string> tags;
        for (int i = 0; i < 30; ++i)
            tags.push_back("tag-number-" + std::to_string(i)); // 30 x 14 bytes: more than 255
        CFilterDlg dialog(FilterSettings{}, tags);
        // The first ten tags take 13 bytes each with their comma, the others 14. Tags 0 to 17 make
        // 130 + 8 x 14 = 242 bytes; one more would make 256 and leave no room for the closing
        // zero.
        for (int row = 0; row < dialog.tagList()->rowCount(); ++row)
            dialog.tagList()->item(row, 0)->setCheckState(Qt::Checked);
        dialog.searchEdit()->setText(QString(200, QChar(0x4E2D))); // 600 bytes of UTF-8
        const FilterSettings result = dialog.Result();
        const std::string tagText = result.tagText;
        QVERIFY(tagText.size() < sizeof result.tagText);
        QVERIFY(tagText.ends_with("tag-number-17,")); // whole tags only
        const QString search = QString::fromUtf8(result.searchText);
        // Each character takes three bytes, so 85 of them fill exactly 255; a cut in the middle of
        // the next would leave a broken character.
        QCOMPARE(search, QString(85, QChar(0x4E2D))); // whole characters only
    }

    void everyControlHasAnAccessibleName() {
        CFilterDlg dialog(FilterSettings{}, {"one"});
        // Choosing an order makes the direction list visible, so that its name is checked too.
        dialog.list(CFilterDlg::kOrderBy)->setCurrentIndex(1);
        dialog.show();
        QStringList missing;
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            // Hidden widgets, labels and widgets that cannot take the focus are passed over.
            // NoFocus is 0, which is why the policy can be tested like a flag.
            if (!w->isVisibleTo(&dialog) || qobject_cast<QLabel*>(w) || !w->focusPolicy())
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            // A widget without an accessible interface counts as unnamed. Names are collected
            // first so that one run reports all of them.
            if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                missing << QString::fromLatin1(w->metaObject()->className()) + " " + w->objectName();
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    }

    void theWholeListArrivesPageByPageInOrder() {
        MakeManyAndPageSmall();
        Panel().SetView(static_cast<int>(DataView::List));
        // Read before any events are processed, so only the first two rows are there; the rest
        // comes through the event loop.
        QCOMPARE(Shown(), Titles(0, 1));
        QVERIFY(ListTree().Paging());
        QVERIFY(WaitUntil([&] { return !ListTree().Paging(); }));
        HandlePosted();
        QCOMPARE(Shown(), Titles(0, 10));
    }

    void aRefillInTheMiddleDropsTheRestOfTheList_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // The search "t0" fits "t00" to "t09" but not "t10", so a leftover page of the first fill
        // would show up as an extra or repeated row.
        QTest::newRow("another filter") << 2 << "t0" << Titles(0, 9);
        // None of the notes is hot, so any row at all would come from the abandoned fill.
        QTest::newRow("the hot view") << 1 << "" << QStringList();
    }
    void aRefillInTheMiddleDropsTheRestOfTheList() {
        QFETCH(int, view);
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        MakeManyAndPageSmall();
        Panel().SetView(static_cast<int>(DataView::List));
        QCOMPARE(Shown(), Titles(0, 1));
        QVERIFY(ListTree().Paging());
        // Changes the filter while pages of the first fill are still due; the SetView() below must
        // start afresh and drop them.
        std::strcpy(State().filter.searchText, search.toUtf8().constData());
        Panel().SetView(view);
        QVERIFY(WaitUntil([&] { return !ListTree().Paging(); }));
        HandlePosted();
        QCOMPARE(Shown(), expected);
    }

    void theRememberedItemOfALaterPageIsSelectedWhenItArrives() {
        const std::vector<std::string> uuids = MakeManyAndPageSmall();
        // "t09" is not among the two rows of the first page, so the selection cannot be made at
        // once and has to wait for a later page.
        State().listSelected = uuids[9];
        Panel().SetView(static_cast<int>(DataView::List));
        QVERIFY(WaitUntil([&] { return !ListTree().Paging(); }));
        QVERIFY(Panel().Tree()->SelectedItem());
        QCOMPARE(Panel().Tree()->SelectedItem()->uuid, uuids[9]);
        QCOMPARE(ListTree().selectionModel()->selectedRows().size(), 1);

        // Leaving the view before the item came keeps it remembered.
        Panel().SetView(static_cast<int>(DataView::Tree));
        Panel().SetView(static_cast<int>(DataView::List));
        QVERIFY(ListTree().Paging());
        Panel().SetView(static_cast<int>(DataView::Tree));
        QCOMPARE(State().listSelected.str(), uuids[9]);
    }

    void listControlRowsAndOwnerDrawing() {
        CVkListCtrl list;
        list.setColumnCount(2);
        // Set before there are any rows, so the heights checked below show that rows added later
        // get it too.
        list.SetRowHeight(22);
        list.SetOwnerDraw(true);
        for (int row = 0; row < 3; ++row) {
            list.insertRow(row);
            // Column 1 is left without items, so that its cells hold no text and the pixel in the
            // middle shows the pure background.
            list.setItem(row, 0, new QTableWidgetItem(QStringLiteral("cell")));
        }
        list.resize(200, 120);
        list.show();
        for (int row = 0; row < 3; ++row)
            QCOMPARE(list.rowHeight(row), 22);
        list.selectRow(1);
        // The viewport is grabbed rather than the whole control, because visualRect() gives
        // viewport coordinates.
        const QImage image = list.viewport()->grab().toImage();
        const QRect second = list.visualRect(list.model()->index(1, 1)); // an empty cell of the row
        // The highlight has to cover the empty cell of the selected row as well, while the row
        // above keeps the base colour.
        QCOMPARE(image.pixelColor(second.center()), list.palette().color(QPalette::Active, QPalette::Highlight));
        const QRect first = list.visualRect(list.model()->index(0, 1));
        QCOMPARE(image.pixelColor(first.center()), list.palette().color(QPalette::Active, QPalette::Base));
    }
};

} // namespace velkin

QTEST_MAIN(velkin::FilterTest)
#include "FilterTest.moc"
