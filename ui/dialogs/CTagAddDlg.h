#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace velkin {

class ItemStore;

// The tags of one item: the item's tags (a double click removes one), the other tags of the
// database (a double click adds one) and a box for a new tag. Each change is stored at once;
// the lists always show what the store holds.
class CTagAddDlg : public QDialog {
    Q_OBJECT
public:
    CTagAddDlg(ItemStore& store, const std::string& label, const std::string& itemUuid, QWidget* parent = nullptr);

    QLineEdit* tagEdit() const { return m_tag; }
    QPushButton* addButton() const { return m_add; }
    QListWidget* itemTags() const { return m_itemTags; }
    QListWidget* otherTags() const { return m_otherTags; }
    QPushButton* okButton() const { return m_ok; }

private:
    void Fill();
    void OnAdd();
    void Change(bool remove, const QString& tag);

    ItemStore& m_store;
    std::string m_uuid;
    QLineEdit* m_tag;
    QPushButton* m_add;
    QListWidget* m_itemTags;
    QListWidget* m_otherTags;
    QPushButton* m_ok;
};

} // namespace velkin
