#pragma once

#include <QDialog>
#include <QPointer>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velkin {

class ItemStore;

// The password dialog in its three uses: an item's password (set, change or remove, with the
// tip), the change of the open database's password, and the password of a new database. Only
// one exists at a time. No password outlives it: the boxes are emptied when it closes.
class CDataPwdModify : public QDialog {
    Q_OBJECT
public:
    enum class Use { ItemPassword, ChangeDatabasePassword, CreateDatabase };

    // The password of a new database named `databaseFileName` (no old password, no tip).
    explicit CDataPwdModify(const std::string& databaseFileName, QWidget* parent = nullptr);
    // An item's password: the old one is asked when the item is protected, the tip is preset.
    CDataPwdModify(ItemStore& store, const std::string& itemUuid, bool itemProtected, QWidget* parent = nullptr);
    // The open database's password, re-keying its file.
    CDataPwdModify(ItemStore& store, const std::string& databaseFileName, QWidget* parent = nullptr);
    ~CDataPwdModify() override;

    // The dialog that is open, if any; a second request raises it instead of opening another.
    static CDataPwdModify* Current();
    // Raises the open dialog; false when none is open.
    static bool RaiseCurrent();

    Use use() const { return m_use; }
    // The new database's password after OK, handed over once.
    std::string TakePassword();
    // For an item: whether it is protected after OK (a new password was set).
    bool ItemProtected() const { return m_itemProtected; }

    QLineEdit* newEdit() const { return m_new; }
    QLineEdit* confirmEdit() const { return m_confirm; }
    QLineEdit* oldEdit() const { return m_old; }
    QLineEdit* tipEdit() const { return m_tip; }
    QLabel* noteLine() const { return m_note; }
    QPushButton* okButton() const { return m_ok; }

    void done(int result) override;

private:
    CDataPwdModify(Use use, ItemStore* store, std::string uuid, bool askOld, const std::string& title, QWidget* parent);
    void OnOk();
    void Refused();
    void EmptyBoxes();

    Use m_use;
    ItemStore* m_store;
    std::string m_uuid;
    std::string m_password;
    bool m_itemProtected = false;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
    QLineEdit* m_old;
    QLineEdit* m_tip;
    QLabel* m_note;
    QPushButton* m_ok;

    static QPointer<CDataPwdModify> s_current;
};

} // namespace velkin
