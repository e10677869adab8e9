/*
 * Holds the option pages side by side in one area and shows the one whose row is selected in the
 * list. The pages start from m_values, a copy of the controller's current settings. On OK each
 * page is first asked whether its values can be applied; only when all agree do they write into
 * the copy, which then goes to the controller. The selected row drives both the visible page and
 * the window title.
 */
#include "ui/dialogs/options/COptionFrameDlg.h"

#include "config/AppSettings.h"
#include "config/LangText.h"
#include "ui/Pictures.h"
#include "ui/dialogs/options/COptionDatabaseDlg.h"
#include "ui/dialogs/options/COptionHotkeyDlg.h"
#include "ui/dialogs/options/COptionOptionDlg.h"
#include "ui/dialogs/options/COptionUpdateDlg.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

} // namespace

COptionFrameDlg::COptionFrameDlg(OptionsController& controller, ItemStore& store,
                                 std::function<void(QWidget*)> changePassword, QWidget* parent)
    : QDialog(parent), m_controller(controller), m_values(controller.Current()) {
    setObjectName(QStringLiteral("optionsDialog"));
    setWindowIcon(ImageListIcon(1));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("pageList"));
    m_list->setFixedWidth(120);
    m_list->setStyleSheet(QStringLiteral("QListWidget::item { padding-top: 8px; padding-bottom: 8px; }"));
    auto* pageArea = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(pageArea);
    pageLayout->setContentsMargins(2, 0, 0, 0);
    // The order must match the Page enum, because the index here is also the list row and the
    // number kept in the settings. The page area owns the pages through Qt's parent link; the
    // vector only points at them.
    m_pages = {new COptionDatabaseDlg(store, std::move(changePassword), pageArea),
               new COptionHotkeyDlg(m_values, pageArea), new COptionUpdateDlg(m_values, pageArea),
               new COptionOptionDlg(m_values, pageArea)};
    for (CVkInsideDlg* page : m_pages) {
        m_list->addItem(QStringLiteral("  ") + page->Title());
        pageLayout->addWidget(page);
        page->hide();
    }
    // The one-pixel line between the list and the pages.
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setStyleSheet(QStringLiteral("color: rgb(127, 156, 185);"));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(Panel(150), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(Panel(151), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &COptionFrameDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &COptionFrameDlg::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(m_list);
    top->addWidget(line);
    top->addWidget(pageArea, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(buttons);
    resize(560, 400);

    // Connected before the first SelectPage below, as that selection is what shows a page and sets
    // the title; until then all pages are hidden. A row of -1 hides them all and leaves the title
    // alone.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        for (std::size_t i = 0; i < m_pages.size(); ++i)
            m_pages[i]->setVisible(static_cast<int>(i) == row);
        if (row >= 0 && row < static_cast<int>(m_pages.size()))
            setWindowTitle(
                QStringLiteral("%1  ->  %2").arg(Panel(500), m_pages[static_cast<std::size_t>(row)]->Title()));
    });
    // With four pages a stored 3 is used, while 4 or more falls back to the first page.
    const int stored = Settings().nOptionPage;
    SelectPage(stored < static_cast<int>(m_pages.size()) ? stored : 0);
    m_list->setFocus();
}

COptionFrameDlg::~COptionFrameDlg() = default;

// Only the list row is set; the page and the title follow through currentRowChanged.
void COptionFrameDlg::SelectPage(int index) {
    m_list->setCurrentRow(index);
}

int COptionFrameDlg::SelectedPage() const {
    return m_list->currentRow();
}

void COptionFrameDlg::accept() {
    // A page that refuses its values keeps the dialog open, showing that page.
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        // The check of all pages is finished before the first OnOK, so a refusal leaves m_values
        // and the controller untouched. The first page that refuses ends the search.
        if (!m_pages[i]->CanApply()) {
            SelectPage(static_cast<int>(i));
            return;
        }
    }
    for (CVkInsideDlg* page : m_pages)
        page->OnOK(m_values);
    // Must come after the loop, which fills m_values, and before the base accept, which closes the
    // dialog through done().
    m_controller.Apply(m_values);
    QDialog::accept();
}

// Accepting and rejecting both end here, so the page is remembered after Cancel too. With no row
// selected nothing is stored, because -1 would become 255 in the cast.
void COptionFrameDlg::done(int result) {
    if (SelectedPage() >= 0)
        Settings().nOptionPage = static_cast<std::uint8_t>(SelectedPage());
    QDialog::done(result);
}

} // namespace velkin
