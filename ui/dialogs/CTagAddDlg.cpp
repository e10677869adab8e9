/*
 * Edits the tags of one item through the store, without a working copy. Fill reads the item and
 * the titles of all tags, then rebuilds both lists. Typed tags go through OnAdd and double clicks
 * through Change; each writes with SetItemTag and calls Fill again once the write succeeded. After
 * a failed write the lists stay as they were and a message is shown. Since nothing is pending, the
 * OK button only closes the dialog.
 */
#include "ui/dialogs/CTagAddDlg.h"

#include "config/LangText.h"
#include "store/ItemStore.h"
#include "store/records/ItemListBuffer.h"
#include "ui/Pictures.h"
#include "ui/WriteFailureBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <cstring>
#include <set>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

constexpr int kItemTagImage = 21;
constexpr int kOtherTagImage = 3;
constexpr int kRowHeight = 22;

// Empty parts are dropped, so "a,,b," gives "a" and "b". The last part needs no separator after
// it: the end of the text then counts as its end, and start moves past it, which ends the loop.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Every tag title of the database; a tag block holds one title and a line feed each.
std::vector<std::string> AllTags(const ItemStore& store) {
    // The block is a header followed by the titles. One too short for the header counts as having
    // no tags, since the copy below would read past its end.
    const auto block = store.FillView(kViewTagTitles, DataView::List);
    if (!block || block->size() < sizeof(ItemListHeader))
        return {};
    ItemListHeader header;
    // Copied rather than cast, because the bytes of a string need not be aligned for the header
    // type.
    std::memcpy(&header, block->data(), sizeof header);
    return Split(block->substr(sizeof header, header.itemBytes), '\n');
}

QListWidget* MakeList(QWidget* parent, const QString& name) {
    auto* list = new QListWidget(parent);
    list->setAccessibleName(name);
    list->setIconSize(QSize(16, 16));
    // The view may then measure one row for all, which holds because Fill gives each row the same
    // height.
    list->setUniformItemSizes(true);
    return list;
}

} // namespace

CTagAddDlg::CTagAddDlg(ItemStore& store, const std::string& label, const std::string& itemUuid, QWidget* parent)
    : QDialog(parent), m_store(store), m_uuid(itemUuid) {
    setWindowTitle(QStringLiteral("%1 %2").arg(Panel(231), QString::fromStdString(label)));
    setWindowIcon(ImageListIcon(0));
    m_tag = new QLineEdit(this);
    m_tag->setAccessibleName(Panel(234));
    m_add = new QPushButton(Panel(234), this);
    m_itemTags = MakeList(this, Panel(232));
    m_otherTags = MakeList(this, Panel(233));
    m_ok = new QPushButton(Panel(150), this);

    auto* entry = new QHBoxLayout;
    entry->addWidget(m_tag, 1);
    entry->addWidget(m_add);
    auto* lists = new QGridLayout;
    lists->addWidget(new QLabel(Panel(232), this), 0, 0);
    lists->addWidget(new QLabel(Panel(233), this), 0, 1);
    lists->addWidget(m_itemTags, 1, 0);
    lists->addWidget(m_otherTags, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(entry);
    layout->addLayout(lists);
    layout->addLayout(buttons);

    // Enter in the tag box adds the tag; it does not close the dialog.
    m_add->setDefault(true);
    // An auto-default button becomes the default while it has the focus, so OK would otherwise
    // take Enter away from the add button.
    m_ok->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, &CTagAddDlg::OnAdd);
    connect(m_tag, &QLineEdit::returnPressed, this, &CTagAddDlg::OnAdd);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    // text() returns a copy of the tag. Change needs that, because Fill deletes the clicked row
    // while the tag is still in use.
    connect(m_itemTags, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* row) { Change(true, row->text()); });
    connect(m_otherTags, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* row) { Change(false, row->text()); });
    Fill();
}

void CTagAddDlg::Fill() {
    m_itemTags->clear();
    m_otherTags->clear();
    // An item that can't be loaded counts as having no tags, so every tag title lands in the right
    // list.
    const auto item = m_store.LoadItem(m_uuid, {});
    const std::vector<std::string> own = item ? Split(item->tags, ',') : std::vector<std::string>{};
    // The set only answers lookups; the left list keeps the order of the item's own tags. With own
    // tags "b,a" and the titles a, b and c, the left shows b, a and the right shows c.
    const std::set<std::string> ownSet(own.begin(), own.end());
    auto add = [](QListWidget* list, const std::string& tag, int image) {
        // Passing the list to the constructor appends the row and makes the list its owner, so
        // clear() deletes it.
        auto* row = new QListWidgetItem(ImageListIcon(image), QString::fromStdString(tag), list);
        row->setSizeHint(QSize(0, kRowHeight));
    };
    for (const std::string& tag : own)
        add(m_itemTags, tag, kItemTagImage);
    for (const std::string& tag : AllTags(m_store))
        if (!ownSet.count(tag))
            add(m_otherTags, tag, kOtherTagImage);
}

void CTagAddDlg::OnAdd() {
    // The check below compares exactly, case included: "Work" passes it when the item has only
    // "work".
    const QString tag = m_tag->text();
    // A tag the item carries already is not added again, and that needs no word.
    if (!tag.isEmpty() && m_itemTags->findItems(tag, Qt::MatchExactly).isEmpty()) {
        if (m_store.SetItemTag(m_uuid, false, tag.toStdString())) {
            Fill();
            m_tag->clear();
        } else {
            ShowWriteFailure(this, m_store); // the typed tag stays in its box
        }
    }
    // The focus returns on each path, so that several tags can be typed one after another.
    m_tag->setFocus();
}

// With remove true the tag is taken off the item, otherwise it is put on. Fill runs only after a
// successful write.
void CTagAddDlg::Change(bool remove, const QString& tag) {
    if (m_store.SetItemTag(m_uuid, remove, tag.toStdString()))
        Fill();
    else
        ShowWriteFailure(this, m_store);
}

} // namespace velkin
