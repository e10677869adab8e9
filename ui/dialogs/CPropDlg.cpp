/*
 * Shows an item's properties as a read-only table of names and values. The constructor loads the
 * item once and adds a row for each property, so later changes in the store do not appear. Rows
 * carry their language text number, by which Value() finds them, and FitRows spreads them over the
 * height of the list whenever the dialog is resized.
 */
#include "ui/dialogs/CPropDlg.h"

#include "config/LangText.h"
#include "store/ItemStore.h"
#include "ui/Pictures.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <ctime>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

// Formats seconds since 1970 in the local time zone. The result is 21 characters for a four-digit
// year, well within the buffer.
QString LocalTime(int32_t seconds) {
    const std::time_t t = seconds;
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d ; %H:%M:%S", &local);
    return QString::fromLatin1(text);
}

// Holds the text number of a row's name, so a row can be found whatever language its name is shown
// in.
constexpr int kNameRole = Qt::UserRole + 1;

} // namespace

CPropDlg::CPropDlg(ItemStore& store, const std::string& label, const std::string& itemUuid, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(Panel(230));
    setWindowIcon(ImageListIcon(0));
    m_list = new QTableWidget(0, 2, this);
    m_list->setAccessibleName(Panel(230));
    m_list->horizontalHeader()->hide();
    m_list->verticalHeader()->hide();
    m_list->setShowGrid(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setColumnWidth(0, 66);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setMinimumSize(66 + 150 + 4, 180);
    m_ok = new QPushButton(Panel(150), this);
    m_ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

    AddRow(200, QString::fromStdString(label));
    // Loaded without a password. If that yields no item, the table keeps just the label row.
    const auto item = store.LoadItem(itemUuid, {});
    if (item) {
        // A stored checksum is what marks the item as encrypted here.
        const bool encrypted = !item->checksum.view().empty();
        AddRow(202, LocalTime(item->created));
        AddRow(203, LocalTime(item->updated));
        AddRow(204, Panel(encrypted ? 212 : 213));
        // A conflict value of 2 comes before the synced flag: such an item shows text 206 even
        // when synced is set. Otherwise the flag picks 214 or 215.
        AddRow(205, Panel(item->conflict == 2 ? 206 : item->synced ? 214 : 215));
        AddRow(207, QStringLiteral("%1 %2").arg(item->docSize).arg(Panel(216)));
        QString tags = QString::fromStdString(item->tags);
        if (!tags.isEmpty())
            tags.chop(1); // the "," that ends every tag
        AddRow(217, tags);
    }
    FitRows();
}

void CPropDlg::AddRow(int nameNumber, const QString& value) {
    const int row = m_list->rowCount();
    m_list->insertRow(row);
    auto* name = new QTableWidgetItem(Panel(nameNumber));
    name->setData(kNameRole, nameNumber);
    m_list->setItem(row, 0, name);
    m_list->setItem(row, 1, new QTableWidgetItem(value));
}

// An absent row gives an empty string, the same as a row whose value is empty.
QString CPropDlg::Value(int nameNumber) const {
    for (int row = 0; row < m_list->rowCount(); ++row)
        if (m_list->item(row, 0)->data(kNameRole).toInt() == nameNumber)
            return m_list->item(row, 1)->text();
    return {};
}

void CPropDlg::FitRows() {
    // The rows share the list's height between them.
    const int rows = m_list->rowCount();
    if (rows == 0)
        return;
    // Seven rows in a viewport 180 high get 25 pixels each. The font height plus 4 is the lower
    // limit, so with a large font the rows outgrow the list and it scrolls instead of clipping the
    // text.
    const int height = std::max(m_list->viewport()->height() / rows, m_list->fontMetrics().height() + 4);
    for (int row = 0; row < rows; ++row)
        m_list->setRowHeight(row, height);
}

void CPropDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FitRows();
}

} // namespace velkin
