#pragma once

#include "store/records/FilterSettings.h"

#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velkin {

class CVkListCtrl;
class ItemStore;

// Every tag title of the open database, as the tag list shows them; none when they cannot be
// read.
std::vector<std::string> ReadTagTitles(const ItemStore& store);

// The filter dialog of the list view: the conditions, the order, the search text and the tags
// of the open database's FilterSettings. It edits a copy; Result() is the record to store.
class CFilterDlg : public QDialog {
    Q_OBJECT
public:
    // The drop lists, each bound to one one-byte field of the record.
    enum Field {
        kSearchScope,
        kState,
        kSynchronised,
        kFolder,
        kConflicted,
        kProtected,
        kOrderBy,
        kDirection,
        kLink,
        kFieldCount
    };

    CFilterDlg(const FilterSettings& settings, const std::vector<std::string>& tags, QWidget* parent = nullptr);

    // The dialog's values in a zero-filled record, so the paging numbers are 0.
    FilterSettings Result() const;
    // "Clear all": every code 0, no search text, no tag ticked.
    void ClearAll();

    QLineEdit* searchEdit() const { return m_search; }
    QComboBox* list(Field field) const { return m_lists[field]; }
    QLabel* directionLabel() const { return m_directionLabel; }
    CVkListCtrl* tagList() const { return m_tags; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* clearButton() const { return m_clear; }

private:
    void ShowDirectionForOrder();

    QLineEdit* m_search = nullptr;
    std::array<QComboBox*, kFieldCount> m_lists{};
    QLabel* m_directionLabel = nullptr;
    CVkListCtrl* m_tags = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_clear = nullptr;
};

} // namespace velkin
