#pragma once

#include <QTableWidget>

class QPainter;
class QStyleOptionViewItem;

namespace velkin {

// The list control of the filter, tags and properties dialogs: rows of a height its owner
// sets, and, when owner-drawn, rows painted plainly (selection or window colour, the text
// 5 pixels in, on one line, vertically centred) instead of in the style's way.
class CVkListCtrl : public QTableWidget {
    Q_OBJECT
public:
    static constexpr int kTextIndent = 5;
    static constexpr int kMaxCellChars = 511;

    explicit CVkListCtrl(QWidget* parent = nullptr);

    // Every row gets this height; rows added later too.
    void SetRowHeight(int height);
    int RowHeight() const { return m_rowHeight; }
    void SetOwnerDraw(bool ownerDraw);
    bool OwnerDraw() const { return m_ownerDraw; }

    // One cell as an owner-drawn row shows it.
    static void DrawCell(QPainter& painter, const QStyleOptionViewItem& option, const QString& text);

private:
    int m_rowHeight = 0;
    bool m_ownerDraw = false;
};

} // namespace velkin
