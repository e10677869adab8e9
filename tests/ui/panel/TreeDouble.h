/*
 * Keeps a list of item records beside a QListWidget, where row i of the widget shows record i of
 * the vector. Fill parses a packed block into records, Empty drops them and gives back the
 * selected id, and a change of the current row is passed to the host. Fill appends, so a caller
 * that wants a fresh list calls Empty first. Counters and the list of commands record what was
 * asked, for tests to read.
 */
#pragma once

#include "store/ItemStore.h"
#include "store/records/ItemListBuffer.h"
#include "ui/tree/ItemTreeView.h"

#include <QListWidget>

#include <memory>
#include <vector>

namespace velkin::testing {

// A stand-in for the item tree: one row per item of the block (and the Trash node in the tree
// view), so that the panel's own behaviour can be seen around it.
class TreeDouble final : public ItemTreeView {
public:
    TreeDouble(ItemStore&, ItemTreeHost& host, QWidget* parent) : m_host(host), m_list(new QListWidget(parent)) {
        m_list->setAccessibleName(QStringLiteral("Item tree"));
        // Reports selections made by click, by Select and by Fill alike, since they end in the
        // same signal.
        QObject::connect(m_list, &QListWidget::currentRowChanged, m_list, [this](int) {
            if (!m_emptying)
                m_host.OnItemSelected(SelectedItem());
        });
    }

    QWidget* Widget() override { return m_list; }

    // The call is counted even when the block does not parse; in that case the rows stay as they
    // were.
    void Fill(std::string_view block, std::string_view remembered, bool) override {
        ++fills;
        const auto parsed = ItemListBuffer::Parse(block);
        if (!parsed)
            return;
        for (const ItemListEntry& e : parsed->items) {
            TreeItemInfo info{std::string(e.row.uuid.view()), e.title,         e.url, e.row.n8State, e.row.n8Browser,
                              e.row.isProtected != 0,         e.row.n8Conflict};
            Add(info, false);
        }
        if (parsed->view == DataView::Tree)
            Add(Named("", "Trash"), false);
        // Row 0 is the fallback when the remembered id is empty or not found. The Trash row has an
        // empty id, so without the check for an empty remembered id it would match and be
        // selected.
        int select = 0;
        for (size_t i = 0; i < m_items.size(); ++i)
            if (!remembered.empty() && m_items[i].uuid == remembered)
                select = static_cast<int>(i);
        m_list->setCurrentRow(m_items.empty() ? -1 : select);
    }

    std::string Empty() override {
        const TreeItemInfo* selected = SelectedItem();
        std::string uuid = selected ? selected->uuid : std::string();
        // Clearing the widget can change its current row; the flag keeps that from reaching the
        // host as a selection.
        m_emptying = true;
        m_list->clear();
        m_items.clear();
        m_emptying = false;
        return uuid;
    }

    int NodeCount() const override { return static_cast<int>(m_items.size()); }

    // Gives null for the Trash row too, as its id is empty. The pointer goes into m_items and
    // holds only until that vector changes.
    const TreeItemInfo* SelectedItem() const override {
        const int row = m_list->currentRow();
        if (row < 0 || row >= NodeCount() || m_items[static_cast<size_t>(row)].uuid.empty())
            return nullptr;
        return &m_items[static_cast<size_t>(row)];
    }

    void ShowNewItem(const TreeItemInfo& item) override {
        ++newItems;
        Add(item, true);
        m_list->setCurrentRow(0);
    }

    // Only noted: making the item is the real tree's work, tested with the real tree.
    void CreateNewItem() override { ++newItemRequests; }

    bool EditingLabel() const override { return false; }
    void RunItemCommand(int command) override { commands.push_back(command); }
    // Replaces the whole record whatever parts the second argument names; the row's text stays.
    void ItemEdited(const TreeItemInfo& item, int) override {
        for (TreeItemInfo& shown : m_items)
            if (shown.uuid == item.uuid)
                shown = item;
    }

    std::vector<int> commands; // asked by RunItemCommand

    void Select(const std::string& uuid) {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].uuid == uuid)
                m_list->setCurrentRow(static_cast<int>(i));
    }
    ItemTreeHost& Host() { return m_host; }

    int fills = 0;
    int newItems = 0;        // ShowNewItem calls
    int newItemRequests = 0; // CreateNewItem calls

private:
    static TreeItemInfo Named(std::string uuid, std::string title) {
        TreeItemInfo info;
        info.uuid = std::move(uuid);
        info.title = std::move(title);
        return info;
    }

    // The record goes in before its row, at the same end, so a signal from the widget finds the
    // two in step.
    void Add(const TreeItemInfo& info, bool first) {
        const auto label = QString::fromStdString(info.title);
        if (first) {
            m_items.insert(m_items.begin(), info);
            m_list->insertItem(0, label);
        } else {
            m_items.push_back(info);
            m_list->addItem(label);
        }
    }

    ItemTreeHost& m_host;
    QListWidget* m_list;
    std::vector<TreeItemInfo> m_items;
    bool m_emptying = false;
};

} // namespace velkin::testing
