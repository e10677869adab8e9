#pragma once

#include "app/OptionsController.h"

#include <QDialog>

#include <functional>
#include <vector>

class QListWidget;
class QPushButton;

namespace velkin {

class CVkInsideDlg;
class ItemStore;

// The options dialog: a list of page names beside the selected page. The pages edit a copy of
// the settings; OK hands the copy to the controller, Cancel drops it. The selected page is
// remembered for the next opening.
class COptionFrameDlg : public QDialog {
    Q_OBJECT
public:
    enum Page : int { kDatabasePage = 0, kHotkeyPage = 1, kUpdatePage = 2, kOptionPage = 3 };

    // `changePassword` runs the database password dialog (the database page's button).
    COptionFrameDlg(OptionsController& controller, ItemStore& store, std::function<void(QWidget*)> changePassword,
                    QWidget* parent = nullptr);
    ~COptionFrameDlg() override;

    void SelectPage(int index);
    int SelectedPage() const;
    CVkInsideDlg* PageAt(int index) const { return m_pages.at(static_cast<std::size_t>(index)); }
    QListWidget* PageList() const { return m_list; }

    void accept() override;
    void done(int result) override;

private:
    OptionsController& m_controller;
    OptionValues m_values;
    QListWidget* m_list = nullptr;
    std::vector<CVkInsideDlg*> m_pages;
};

} // namespace velkin
