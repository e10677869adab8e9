#pragma once

#include <QDialog>

#include <string>

class QPushButton;
class QTableWidget;

namespace velkin {

class ItemStore;

// An item's facts, read-only: title, times, protection, sync state, size, tags. The item is
// read without its password, so a protected item shows no size of its hidden contents.
class CPropDlg : public QDialog {
    Q_OBJECT
public:
    CPropDlg(ItemStore& store, const std::string& label, const std::string& itemUuid, QWidget* parent = nullptr);

    QTableWidget* list() const { return m_list; }
    QPushButton* okButton() const { return m_ok; }
    // The value shown beside the row named PANEL `nameNumber`; empty when there is no such row.
    QString Value(int nameNumber) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddRow(int nameNumber, const QString& value);
    void FitRows();

    QTableWidget* m_list;
    QPushButton* m_ok;
};

} // namespace velkin
