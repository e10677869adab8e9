#pragma once

#include "ui/dialogs/options/CVkInsideDlg.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velkin {

class ItemStore;

// The database page: the open database's path, its password, and its sync state. OK stores
// nothing here.
class COptionDatabaseDlg : public CVkInsideDlg {
    Q_OBJECT
public:
    // `changePassword` runs the database password dialog for the open database.
    COptionDatabaseDlg(ItemStore& store, std::function<void(QWidget* owner)> changePassword, QWidget* parent);
    QString Title() const override;
    void OnOK(OptionValues&) override {}

    // The sync state line: the notebook and the last sync time, or "not synced".
    static QString SyncStateText(ItemStore& store);

private:
    QLineEdit* m_path;
    QLabel* m_sync;
    QPushButton* m_modify;
};

} // namespace velkin
