/*
 * Turns a FilterSettings record into widgets and back. The kLists table ties each drop list to a
 * one-byte field of the record, and the constructor and Result() both walk it, so reading and
 * writing stay in step. Tags come in as a list of titles, which ReadTagTitles gets from the store,
 * and go out as one comma-separated text. The dialog never writes to the store: after OK the
 * caller takes Result() and stores it.
 */
#include "ui/dialogs/CFilterDlg.h"

#include "base/Utf8.h"
#include "config/LangText.h"
#include "store/ItemStore.h"
#include "store/records/ItemListBuffer.h"
#include "ui/Pictures.h"
#include "ui/dialogs/CVkListCtrl.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>
#include <initializer_list>

namespace velkin {
namespace {

QString Panel(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

// One drop list: the record field it edits through a pointer to member, its object name, and the
// language text numbers of its label and entries. Since an entry's index is the stored code,
// reordering or inserting entries changes the meaning of records already saved.
struct ListSpec {
    CFilterDlg::Field field;
    uint8_t FilterSettings::*code;
    const char* objectName;
    int label;
    std::initializer_list<int> entries;
};

// In the dialog's order; each entry's index is the code stored in the field.
const ListSpec kLists[] = {
    {CFilterDlg::kSearchScope, &FilterSettings::searchScope, "scopeList", 258, {274, 272, 273}},
    {CFilterDlg::kState, &FilterSettings::state, "stateList", 251, {260, 261, 262, 263}},
    {CFilterDlg::kSynchronised, &FilterSettings::synchronised, "syncedList", 254, {260, 264, 265}},
    {CFilterDlg::kFolder, &FilterSettings::folder, "folderList", 252, {260, 264, 265}},
    {CFilterDlg::kConflicted, &FilterSettings::conflicted, "conflictedList", 255, {260, 264, 265}},
    {CFilterDlg::kProtected, &FilterSettings::isProtected, "protectedList", 253, {260, 264, 265}},
    {CFilterDlg::kOrderBy, &FilterSettings::orderBy, "orderList", 256, {260, 268, 269, 272, 273}},
    {CFilterDlg::kDirection, &FilterSettings::direction, "directionList", 257, {260, 266, 267}},
    {CFilterDlg::kLink, &FilterSettings::link, "linkList", 285, {260, 264, 265}},
};

constexpr int kTagImage = 21;
constexpr int kTagRowHeight = 22;
constexpr int kTagColumnWidth = 60;

// The longest start of `text` that fits a fixed field with its NUL, cut between characters.
std::string FitField(const std::string& text, size_t field) {
    // One byte is kept back for the NUL, so a field of 256 bytes takes at most 255 bytes of text.
    return std::string(utf8::CutAtCharBoundary(text, field - 1));
}

// Taking the field as a reference to an array keeps sizeof at 256; as a plain pointer it would
// give the size of the pointer. Bytes after the NUL are left as they were, which in Result() means
// zero.
void CopyField(char (&field)[256], const std::string& text) {
    const std::string fitted = FitField(text, sizeof field);
    std::memcpy(field, fitted.data(), fitted.size());
    field[fitted.size()] = '\0';
}

} // namespace

// The block is a header followed by itemBytes bytes of titles. A missing block, one shorter than
// the header, or a length that reaches past the end gives an empty list.
std::vector<std::string> ReadTagTitles(const ItemStore& store) {
    std::vector<std::string> titles;
    const auto block = store.FillView(kViewTagTitles, DataView::List);
    if (!block || block->size() < sizeof(ItemListHeader))
        return titles;
    ItemListHeader header;
    // Copied out rather than cast, because the block is plain bytes with no promise of alignment
    // for the header.
    std::memcpy(&header, block->data(), sizeof header);
    // The size check above ensures that this subtraction cannot wrap below zero.
    if (header.itemBytes > block->size() - sizeof header)
        return titles;
    // One title and a line feed each.
    std::string_view lines(block->data() + sizeof header, header.itemBytes);
    // "work\nhome\n" gives "work" and "home". A last piece without a line feed is dropped, and an
    // empty line gives an empty title. The view points into the block, while each title is copied
    // out of it.
    while (!lines.empty()) {
        const size_t end = lines.find('\n');
        if (end == std::string_view::npos)
            break;
        titles.emplace_back(lines.substr(0, end));
        lines.remove_prefix(end + 1);
    }
    return titles;
}

CFilterDlg::CFilterDlg(const FilterSettings& settings, const std::vector<std::string>& tags, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("filterDialog"));
    setWindowTitle(Panel(250));
    setAccessibleName(Panel(250));
    setWindowIcon(ImageListIcon(0));

    auto* grid = new QGridLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("searchEdit"));
    m_search->setAccessibleName(Panel(270));
    // The length is bounded because a field filled to its last byte may hold no NUL.
    m_search->setText(QString::fromUtf8(settings.searchText, static_cast<int>(strnlen(settings.searchText, 256))));
    auto* searchLabel = new QLabel(Panel(270), this);
    searchLabel->setBuddy(m_search);
    grid->addWidget(searchLabel, 0, 0);
    grid->addWidget(m_search, 0, 1, 1, 3);

    // Two lists share a row, each with its label on the left: slot 0 goes to row 1, columns 0 and
    // 1; slot 1 to row 1, columns 2 and 3; slot 8 to row 5, column 0. Row 0 holds the search text.
    int slot = 0;
    for (const ListSpec& spec : kLists) {
        auto* box = new QComboBox(this);
        box->setObjectName(QString::fromLatin1(spec.objectName));
        for (int entry : spec.entries)
            box->addItem(Panel(entry));
        const int code = settings.*spec.code;
        box->setCurrentIndex(code < box->count() ? code : 0); // codes out of range mean "any"
        auto* label = new QLabel(Panel(spec.label), this);
        label->setBuddy(box);
        box->setAccessibleName(label->text());
        // Stored by field, not by position on screen. Every Field needs an entry in kLists, or its
        // pointer stays null and Result() or ClearAll() would fail on it.
        m_lists[spec.field] = box;
        if (spec.field == kDirection)
            m_directionLabel = label;
        const int row = 1 + slot / 2;
        const int column = (slot % 2) * 2;
        grid->addWidget(label, row, column);
        grid->addWidget(box, row, column + 1);
        ++slot;
    }
    // Connected after the lists are filled, so setting the stored codes does not trigger it; the
    // call at the end of the constructor sets the first state.
    connect(m_lists[kOrderBy], &QComboBox::currentIndexChanged, this, [this] { ShowDirectionForOrder(); });

    m_tags = new CVkListCtrl(this);
    m_tags->setObjectName(QStringLiteral("tagList"));
    m_tags->setAccessibleName(Panel(259));
    m_tags->setShowGrid(true);
    m_tags->setColumnCount(1);
    m_tags->horizontalHeader()->hide();
    m_tags->setColumnWidth(0, kTagColumnWidth);
    m_tags->SetRowHeight(kTagRowHeight);
    const std::string tagText(settings.tagText, strnlen(settings.tagText, sizeof settings.tagText));
    const QIcon tagIcon = ImageListIcon(kTagImage);
    // An empty title stays unticked on purpose: find() reports an empty text at position 0 of
    // whatever is stored, so it would otherwise be ticked every time.
    for (const std::string& tag : tags) {
        auto* item = new QTableWidgetItem(tagIcon, QString::fromStdString(tag));
        // Without the editable flag the title cannot be changed in the list, which matters because
        // Result() builds the tag text from what the cells show.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Ticked when its text occurs anywhere in the stored tag text, as the record is read.
        const bool ticked = !tag.empty() && tagText.find(tag) != std::string::npos;
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        const int row = m_tags->rowCount();
        m_tags->insertRow(row);
        m_tags->setItem(row, 0, item);
    }
    auto* tagLabel = new QLabel(Panel(259), this);
    tagLabel->setBuddy(m_tags);

    m_ok = new QPushButton(Panel(150), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_cancel = new QPushButton(Panel(151), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_clear = new QPushButton(Panel(152), this);
    m_clear->setObjectName(QStringLiteral("clearButton"));
    for (QPushButton* b : {m_ok, m_cancel, m_clear})
        b->setAccessibleName(b->text());
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_clear, &QPushButton::clicked, this, &CFilterDlg::ClearAll);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(tagLabel);
    layout->addWidget(m_tags, 1);
    layout->addLayout(buttons);
    ShowDirectionForOrder();
}

void CFilterDlg::ShowDirectionForOrder() {
    // The direction keeps its choice while hidden; without an order it has no effect.
    const bool ordered = m_lists[kOrderBy]->currentIndex() > 0;
    m_lists[kDirection]->setVisible(ordered);
    m_directionLabel->setVisible(ordered);
}

FilterSettings CFilterDlg::Result() const {
    FilterSettings result{};
    // A list with nothing selected has index -1, which would turn into 255 as a byte; max() makes
    // it 0.
    for (const ListSpec& spec : kLists)
        result.*spec.code = static_cast<uint8_t>(std::max(0, m_lists[spec.field]->currentIndex()));
    CopyField(result.searchText, m_search->text().toStdString());
    std::string tagText;
    for (int row = 0; row < m_tags->rowCount(); ++row) {
        const QTableWidgetItem* item = m_tags->item(row, 0);
        if (item->checkState() != Qt::Checked)
            continue;
        // Each tag ends with a comma, so "work" and "home" give "work,home,". With 250 bytes
        // collected, "work," makes 255 and still fits before the NUL; with 251 it would make 256
        // and is left out. The loop goes on, so a shorter tag further down can still get in.
        const std::string entry = item->text().toStdString() + ",";
        // Whole tags only: one cut short would match other tags.
        if (tagText.size() + entry.size() < sizeof result.tagText)
            tagText += entry;
    }
    CopyField(result.tagText, tagText);
    return result;
}

// Changes only the widgets and leaves the dialog open, so Cancel still drops the clearing. Setting
// the order list to 0 also hides the direction through its signal.
void CFilterDlg::ClearAll() {
    for (QComboBox* box : m_lists)
        box->setCurrentIndex(0);
    m_search->clear();
    for (int row = 0; row < m_tags->rowCount(); ++row)
        m_tags->item(row, 0)->setCheckState(Qt::Unchecked);
}

} // namespace velkin
