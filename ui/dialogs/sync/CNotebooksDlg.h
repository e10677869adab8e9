#pragma once

#include "app/SyncDialogs.h"

#include <QDialog>

#include <vector>

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace velkin {

// The account's notebooks as the server listed them: a double click syncs the database into
// one, the button makes a new one. Each choice is confirmed first.
class CNotebooksDlg : public QDialog {
    Q_OBJECT
public:
    explicit CNotebooksDlg(std::vector<sync::NotebookEntry> notebooks, QWidget* parent = nullptr);

    // Once the dialog ended with OK: action 1 with the notebook's identifier, or 2 with the
    // new notebook's title.
    const NotebookChoice& Choice() const { return m_choice; }
    QListWidget* notebookList() const { return m_list; }
    QPushButton* createButton() const { return m_create; }

private:
    void OnNotebook(QListWidgetItem* item);
    void OnCreate();
    bool Confirm(int messageNumber, const std::string& name);

    std::vector<sync::NotebookEntry> m_notebooks;
    QListWidget* m_list;
    QPushButton* m_create;
    NotebookChoice m_choice;
};

} // namespace velkin
