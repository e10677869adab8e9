/*
 * Sets up a read-only table that selects whole rows and gives them one fixed height. With owner
 * drawing on, a delegate sends each cell to the static DrawCell, which bypasses the style.
 */
#include "ui/dialogs/CVkListCtrl.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>

namespace velkin {
namespace {

class OwnerDrawDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        CVkListCtrl::DrawCell(*painter, option, index.data(Qt::DisplayRole).toString());
    }
};

} // namespace

CVkListCtrl::CVkListCtrl(QWidget* parent) : QTableWidget(parent) {
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
}

void CVkListCtrl::SetRowHeight(int height) {
    m_rowHeight = height;
    // The minimum comes first, because the header would raise a height below its minimum. The
    // default size serves rows added later, the loop those already there.
    verticalHeader()->setMinimumSectionSize(height);
    verticalHeader()->setDefaultSectionSize(height);
    for (int row = 0; row < rowCount(); ++row)
        setRowHeight(row, height);
}

void CVkListCtrl::SetOwnerDraw(bool ownerDraw) {
    if (ownerDraw == m_ownerDraw)
        return;
    m_ownerDraw = ownerDraw;
    // The view does not own its delegate, so the replaced one is deleted here, but only after the
    // view has let go of it.
    QAbstractItemDelegate* old = itemDelegate();
    setItemDelegate(ownerDraw ? static_cast<QAbstractItemDelegate*>(new OwnerDrawDelegate(this))
                              : new QStyledItemDelegate(this));
    delete old;
}

void CVkListCtrl::DrawCell(QPainter& painter, const QStyleOptionViewItem& option, const QString& text) {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    // The view goes on to paint other cells with this painter, so its font and pen must be
    // restored.
    painter.save();
    painter.fillRect(option.rect, selected ? palette.highlight() : palette.base());
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    painter.setPen(selected ? palette.highlightedText().color() : palette.text().color());
    // Only the left edge moves: a cell at x 100, 80 wide, gets its text from 105 in a width of 75.
    const QRect textRect = option.rect.adjusted(kTextIndent, 0, 0, 0);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text.left(kMaxCellChars));
    painter.restore();
}

} // namespace velkin
