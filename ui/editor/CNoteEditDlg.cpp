/*
 * Shows one item of the store and writes its edits back. ShowItem picks the mode: a trashed item
 * shows little but its title, a protected one waits in the password entry for Unlock, and another
 * is filled at once by LoadAndFill. Save goes by the modified marks of the boxes and runs when a
 * box loses focus and before the item is left, locked, hidden or given to a tree command. While
 * the store refuses a write, m_unsaved keeps the notice up and the item in place, and m_heldBack
 * records that a switch was put off.
 */
#include "ui/editor/CNoteEditDlg.h"

#include "capture/BrowserRegistry.h"
#include "config/AppSettings.h"
#include "config/LangText.h"
#include "config/SettingsStore.h"
#include "store/ItemStore.h"
#include "store/records/ItemChange.h"
#include "ui/Pictures.h"
#include "ui/WriteFailureBox.h"
#include "ui/editor/CDataPwdInput.h"
#include "ui/editor/CNoteEditCtrl.h"
#include "ui/tree/ItemLabels.h"
#include "ui/tree/TreeCommands.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolBar>

#include <algorithm>
#include <limits>
#include <utility>

namespace velkin {
namespace {

QString Text(int number, std::string_view section) {
    return QString::fromStdString(LoadLangText(number, section));
}

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// The settings record's font kinds of the two boxes.
constexpr int kTitleFont = 0;
constexpr int kNoteFont = 2;

// A record with every byte zero counts as no font chosen. The whole face name array is compared,
// so characters left behind a terminator would make the record count as set.
bool IsDefault(const LogFont& f) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&f);
    return std::all_of(bytes, bytes + sizeof f, [](unsigned char b) { return b == 0; });
}

// LogFont heights are in pixels: negative for the character height, positive for the cell.
QFont FromLogFont(const LogFont& f, const QFont& base) {
    // Family, height and weight replace those of the base only when they are set, so a zeroed
    // record keeps the title's bold 22 pixels. The three style flags are taken over in either
    // case.
    QFont font = base;
    size_t length = 0;
    // The name may fill the whole array without a terminating zero, so the scan is bounded by the
    // array as well.
    while (length < std::size(f.lfFaceName) && f.lfFaceName[length] != 0)
        ++length;
    if (length > 0)
        font.setFamily(QString::fromUtf16(f.lfFaceName, static_cast<qsizetype>(length)));
    if (f.lfHeight != 0)
        font.setPixelSize(std::abs(f.lfHeight));
    if (f.lfWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp(f.lfWeight, 1, 1000)));
    font.setItalic(f.lfItalic != 0);
    font.setUnderline(f.lfUnderline != 0);
    font.setStrikeOut(f.lfStrikeOut != 0);
    return font;
}

LogFont ToLogFont(const QFont& font) {
    LogFont f{};
    // A font sized in points reports a pixel size of -1 and is converted at 96 dots per inch: 12
    // points give 12 * 96 / 72 = 16 pixels, stored as -16.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96.0 / 72.0);
    f.lfHeight = -pixels;
    f.lfWeight = font.weight();
    f.lfItalic = font.italic() ? 1 : 0;
    f.lfUnderline = font.underline() ? 1 : 0;
    f.lfStrikeOut = font.strikeOut() ? 1 : 0;
    // One place is left for the terminating zero, which the zeroed record already holds.
    const QString family = font.family().left(static_cast<qsizetype>(std::size(f.lfFaceName)) - 1);
    std::copy_n(family.utf16(), family.size(), f.lfFaceName);
    return f;
}

// Red sits in the lowest byte and blue in the third: 0x00B99D7F gives red 127, green 157 and blue
// 185. ToColourRef packs them in the same order.
QColor FromColourRef(uint32_t c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

uint32_t ToColourRef(const QColor& c) {
    return static_cast<uint32_t>(c.red()) | (static_cast<uint32_t>(c.green()) << 8) |
           (static_cast<uint32_t>(c.blue()) << 16);
}

QLineEdit* Box(QWidget* parent, const char* objectName, const QString& accessibleName) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(objectName));
    box->setAccessibleName(accessibleName);
    return box;
}

// A QLineEdit's text replaced without leaving the old text in its undo history.
void Replace(QLineEdit* box, const QString& text) {
    box->setText(text);
    // Save goes by this mark, so text put in by the program must not look like an edit of the
    // user.
    box->setModified(false);
}

} // namespace

CNoteEditDlg::CNoteEditDlg(ItemStore& store, QWidget* parent) : QWidget(parent), m_store(store) {
    setObjectName(QStringLiteral("noteEditor"));
    setAccessibleName(QStringLiteral("Note editor"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    m_linkFields = Settings().bShowLinkFields != 0;
    // The order matters: SetTexts writes to the labels and the two toolbar actions and reads the
    // password box's echo mode, and LayOut places all the children, the password entry among them.
    // Both need everything built before them.
    BuildToolbars();
    m_entry = new CDataPwdInput(this);
    connect(m_entry, &CDataPwdInput::Submitted, this, [this](bool remove) { Unlock(remove); });
    BuildBoxes();
    ApplyFonts();
    SetTexts();
    FillBrowserBox();
    HideChildren();
    LayOut();
    // A save that failed is tried again at every focus change, wherever the focus goes; a box
    // that loses it is saved by the event filter already.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        const bool box = old == m_title || old == m_note || old == m_link || old == m_login || old == m_password;
        if (m_unsaved && !box)
            Save();
    });
}

CNoteEditDlg::~CNoteEditDlg() {
    // The last chance: what the store does not take now is lost with the editor.
    Save();
    // Only after Save, which still needs the item password to write the note, the login and the
    // password.
    ForgetPassword();
}

void CNoteEditDlg::BuildToolbars() {
    auto bar = [this](const char* name) {
        auto* toolbar = new QToolBar(this);
        toolbar->setObjectName(QString::fromLatin1(name));
        toolbar->setIconSize(QSize(16, 16));
        toolbar->setStyleSheet(QStringLiteral("QToolBar { border: 0; background: white; }"));
        return toolbar;
    };
    auto command = [this](QToolBar* toolbar, int image, int tooltip, int treeCommand) {
        const QString name = Text(tooltip, lang::kMenu);
        QAction* action = toolbar->addAction(ImageListIcon(image), name);
        action->setToolTip(name);
        // The command goes through RunTreeCommand and not straight to the tree, so that pending
        // edits are written before it runs.
        connect(action, &QAction::triggered, this, [this, treeCommand] { RunTreeCommand(treeCommand); });
        return action;
    };
    m_itemBar = bar("itemToolbar");
    m_itemBar->setAccessibleName(QStringLiteral("Item"));
    command(m_itemBar, picture::kTrash, 13, command::kTrashOrDelete);
    command(m_itemBar, picture::kHot, 10, command::kToggleHot);
    command(m_itemBar, 21, 15, command::kItemPassword);
    command(m_itemBar, 6, 14, command::kTags);
    command(m_itemBar, 5, 17, command::kProperties);
    // Picture and text are left to SetTexts, as both change with m_linkFields.
    m_foldAction = m_itemBar->addAction(QString());
    connect(m_foldAction, &QAction::triggered, this, [this] { ToggleLinkFields(); });

    m_trashBar = bar("trashToolbar");
    m_trashBar->setAccessibleName(Text(20, lang::kMenu));
    command(m_trashBar, picture::kTrash, 18, command::kTrashOrDelete);
    command(m_trashBar, picture::kRestore, 19, command::kRestore);
    command(m_trashBar, 5, 17, command::kProperties);

    m_passwordBar = bar("passwordToolbar");
    m_passwordBar->setAccessibleName(Text(239, lang::kPanel));
    m_maskAction = m_passwordBar->addAction(ImageListIcon(21), QString());
    connect(m_maskAction, &QAction::triggered, this, [this] { TogglePasswordMask(); });
    // A narrow pane folds buttons into the toolbar's own extension button.
    for (QToolBar* toolbar : {m_itemBar, m_trashBar, m_passwordBar})
        for (QAbstractButton* more : toolbar->findChildren<QAbstractButton*>(QStringLiteral("qt_toolbar_ext_button")))
            more->setAccessibleName(Text(7, lang::kTooltip));
}

void CNoteEditDlg::BuildBoxes() {
    m_title = Box(this, "titleBox", Text(272, lang::kPanel));
    m_note = new CNoteEditCtrl(this);
    m_note->setObjectName(QStringLiteral("noteBox"));
    m_note->setAccessibleName(QStringLiteral("Note"));
    m_link = Box(this, "linkBox", Text(236, lang::kPanel));
    m_login = Box(this, "loginBox", Text(238, lang::kPanel));
    m_password = Box(this, "passwordBox", Text(239, lang::kPanel));
    m_password->setEchoMode(QLineEdit::Password);
    m_browser = new QComboBox(this);
    m_browser->setObjectName(QStringLiteral("browserBox"));
    m_browser->setAccessibleName(Text(237, lang::kPanel));
    // The activated signal comes from a choice of the user and not from setCurrentIndex, so
    // filling the box for an item does not start a save.
    connect(m_browser, &QComboBox::activated, this, [this](int index) { BrowserChosen(index); });
    auto label = [this](QWidget* buddy) {
        auto* l = new QLabel(this);
        l->setBuddy(buddy);
        return l;
    };
    m_linkLabel = label(m_link);
    m_browserLabel = label(m_browser);
    m_loginLabel = label(m_login);
    m_passwordLabel = label(m_password);
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("restoreHint"));
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("saveNotice"));
    m_notice->setWordWrap(true);
    // Rich text, because ShowSaveOutcome ends the notice with a link. Activating that link, by
    // mouse or keyboard, drops the changes the store has refused.
    m_notice->setTextFormat(Qt::RichText);
    m_notice->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    m_notice->setContentsMargins(6, 4, 6, 4);
    m_notice->setAutoFillBackground(true);
    QPalette warning = m_notice->palette();
    warning.setColor(QPalette::Window, QColor(255, 236, 204));
    warning.setColor(QPalette::WindowText, QColor(96, 32, 0));
    m_notice->setPalette(warning);
    connect(m_notice, &QLabel::linkActivated, this, [this] { DiscardUnsaved(); });
    // The filter saves when one of these boxes loses the focus. The browser box is not among them,
    // since BrowserChosen saves as soon as an entry is picked.
    for (QWidget* box : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_note), static_cast<QWidget*>(m_link),
                         static_cast<QWidget*>(m_login), static_cast<QWidget*>(m_password)})
        box->installEventFilter(this);
}

void CNoteEditDlg::SetTexts() {
    m_linkLabel->setText(Text(236, lang::kPanel));
    m_browserLabel->setText(Text(237, lang::kPanel));
    m_loginLabel->setText(Text(238, lang::kPanel));
    m_passwordLabel->setText(Text(239, lang::kPanel));
    for (QLabel* l : {m_linkLabel, m_browserLabel, m_loginLabel, m_passwordLabel})
        l->setAccessibleName(l->text());
    m_hint->setText(Text(7, lang::kPanel));
    m_hint->setAccessibleName(m_hint->text());
    // Text and picture name what the next click does, so SetTexts has to run again after each
    // change of m_linkFields or of the echo mode.
    const QString fold = Text(m_linkFields ? 11 : 10, lang::kTooltip);
    m_foldAction->setIcon(
        NamedPicture(m_linkFields ? QStringLiteral("icon-216-fold.svg") : QStringLiteral("icon-217-expand.svg")));
    m_foldAction->setText(fold);
    m_foldAction->setToolTip(fold);
    const bool masked = m_password->echoMode() == QLineEdit::Password;
    const QString mask = Text(masked ? 9 : 8, lang::kTooltip);
    m_maskAction->setText(mask);
    m_maskAction->setToolTip(mask);
}

void CNoteEditDlg::FillBrowserBox() {
    m_browser->clear();
    const BrowserRegistry& registry = TheBrowserRegistry();
    // The browser's code travels as the item data. LoadAndFill looks an entry up by it and Save
    // writes it; the index is just a place in the list and may differ after the next filling.
    for (const BrowserMenuItem& b : registry.BrowserMenu(LoadLangText))
        m_browser->addItem(ImageListIcon(b.image), QString::fromStdString(b.text), b.code);
}

void CNoteEditDlg::ApplyFonts() {
    const AppSettings& settings = Settings();
    QFont titleBase = font();
    titleBase.setPixelSize(22);
    titleBase.setBold(true);
    m_title->setFont(FromLogFont(settings.fonts[kTitleFont], titleBase));
    // Without a chosen font the note takes the editor's own font unchanged. The title always
    // passes through FromLogFont, so that what the record leaves open falls back to the large bold
    // base.
    m_note->setFont(IsDefault(settings.fonts[kNoteFont]) ? font() : FromLogFont(settings.fonts[kNoteFont], font()));
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::Text, FromColourRef(settings.colours[kTitleFont]));
    titlePalette.setColor(QPalette::Base, Qt::white);
    m_title->setPalette(titlePalette);
    QPalette notePalette = m_note->palette();
    notePalette.setColor(QPalette::Text, FromColourRef(settings.colours[kNoteFont]));
    m_note->setPalette(notePalette);
}

void CNoteEditDlg::LayOut() {
    const int a = width();
    const int b = height();
    const int c = kHeaderHeight;
    // The login and password fields share one row, split at l. At a width of 400, l is 185: the
    // login box spans 83 to 185, the password box starts at 268 with 78 pixels, and the mask
    // button stands at 372.
    const int l = (a - 30) / 2;
    // The 148 pixels are the left margin of 5 and the 143 reserved for the item toolbar. Here and
    // below, max keeps a very narrow pane from giving a negative size.
    m_title->setGeometry(5, 5, std::max(0, a - 148), c - 10);
    m_itemBar->setGeometry(a - 143, 5, 138, c - 10);
    m_trashBar->setGeometry(a - 75, 5, 70, c - 10);
    m_linkLabel->setGeometry(6, c + 7, 76, 18);
    m_link->setGeometry(83, c + 5, std::max(0, a - 89), 20);
    m_hint->setGeometry(5, c + 5, std::max(0, a - 10), 20);
    m_browserLabel->setGeometry(6, c + 31, 76, 18);
    m_browser->setGeometry(83, c + 29, std::max(0, a - 89), 20);
    m_loginLabel->setGeometry(6, c + 58, 76, 18);
    m_login->setGeometry(83, c + 56, std::max(0, l - 83), 20);
    m_passwordLabel->setGeometry(l + 6, c + 58, 76, 18);
    m_password->setGeometry(l + 83, c + 56, std::max(0, l - 83 - 24), 20);
    m_passwordBar->setGeometry(a - 28, c + 54, 24, 24);
    // The note starts 5 pixels under whichever line lies above it: the header line, or the one
    // paintEvent draws at header height plus 80 when the link fields show. The two places must
    // change together.
    const int e = m_linkFields && !m_help ? c + 85 : c + 5;
    // The notice of changes not saved sits under the note, which gives up the room.
    const bool notice = m_unsaved && m_mode == kOpen;
    m_notice->setVisible(notice);
    // The text wraps, so the height depends on the width. A notice that needs 40 pixels takes 44
    // from the note, the last 4 being the gap below it; one that needs less than 24 is still given
    // 24.
    const int noticeHeight = notice ? std::max(m_notice->heightForWidth(std::max(1, a - 10)), 24) + 4 : 0;
    if (notice)
        m_notice->setGeometry(5, b - noticeHeight, std::max(0, a - 10), noticeHeight - 4);
    m_note->setGeometry(5, e, std::max(0, a - 10), std::max(0, b - e - 4 - noticeHeight));
    const QSize entry = m_entry->size();
    const int left = std::max(1, (a - entry.width()) / 2);
    // Centred in the room under the header, but never less than 18 pixels below it, even when the
    // pane is too low to hold the entry.
    const int top = std::max(c + 18, c + (b - c - entry.height()) / 2);
    m_entry->move(left, top);
}

void CNoteEditDlg::HideChildren() {
    // Direct children only: the buttons inside a toolbar, once hidden by themselves, would stay
    // hidden when the toolbar is shown again.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        w->hide();
}

void CNoteEditDlg::ShowOpenChildren() {
    if (m_help) {
        HideChildren();
        m_title->show();
        m_note->show();
        m_title->setEnabled(true);
        return;
    }
    for (QWidget* w : {static_cast<QWidget*>(m_title), static_cast<QWidget*>(m_itemBar), static_cast<QWidget*>(m_note)})
        w->show();
    m_title->setEnabled(true);
    // Unlock comes here straight from the locked mode without passing through SetMode, so the
    // children of the other modes have to be hidden here too.
    m_entry->hide();
    m_trashBar->hide();
    m_hint->hide();
    for (QWidget* w :
         {static_cast<QWidget*>(m_linkLabel), static_cast<QWidget*>(m_link), static_cast<QWidget*>(m_browserLabel),
          static_cast<QWidget*>(m_browser), static_cast<QWidget*>(m_loginLabel), static_cast<QWidget*>(m_login),
          static_cast<QWidget*>(m_passwordLabel), static_cast<QWidget*>(m_password),
          static_cast<QWidget*>(m_passwordBar)})
        w->setVisible(m_linkFields);
    LayOut();
}

void CNoteEditDlg::ShowItem(const TreeItemInfo* item) {
    // The same item means the same uuid, with no change in whether it is trashed (state 2) or
    // protected, because those two decide the mode. Another change of state keeps the boxes and
    // whatever is typed in them.
    const bool same = item && m_hasItem && item->uuid == m_item.uuid && (item->state == 2) == (m_item.state == 2) &&
                      item->isProtected == m_item.isProtected;
    if (same) {
        // The node may carry newer labels (hot, a title edited in the tree); the boxes stay.
        m_item.state = item->state;
        // The selection is back on the item shown, so no switch is waiting any more.
        m_heldBack = false;
        return;
    }
    // An item whose changes the store did not take stays, with its notice, until they are.
    if (!Clear())
        return;
    if (!item)
        return;
    // Kept as a copy before anything is loaded, because LoadAndFill and Save address the store
    // through m_item.uuid.
    m_item = *item;
    m_hasItem = true;
    if (item->state == 2) {
        SetMode(kTrashed);
        Replace(m_title, QString::fromStdString(item->title));
    } else if (item->isProtected) {
        SetMode(kLocked);
        // Only the tip is used at this point. The contents are loaded in Unlock, once a password
        // has been typed.
        const auto detail = m_store.LoadItem(item->uuid, "");
        m_entry->Prepare(detail ? detail->pwdTip : std::string());
    } else {
        // The mode comes first: it shows the note box, and LoadAndFill scrolls to the stored
        // character only while that box is visible.
        SetMode(kOpen);
        LoadAndFill("");
    }
    update();
}

void CNoteEditDlg::SetMode(Mode mode) {
    m_mode = mode;
    HideChildren();
    switch (mode) {
    case kTrashed:
        m_title->setEnabled(false);
        m_title->show();
        m_trashBar->show();
        m_hint->show();
        break;
    case kLocked:
        m_entry->show();
        break;
    case kOpen:
        ShowOpenChildren();
        break;
    case kEmpty:
        break;
    }
    // Needed after the switch, since LayOut also decides whether the notice shows, and
    // HideChildren has just hidden it.
    LayOut();
}

bool CNoteEditDlg::LoadAndFill(const std::string& password) {
    const auto detail = m_store.LoadItem(m_item.uuid, password);
    // On failure no box has been touched yet, and the caller decides what follows: Unlock refuses
    // the password, DiscardUnsaved clears the editor.
    if (!detail || !detail->unlocked)
        return false;
    Replace(m_title, QString::fromStdString(detail->title));
    m_title->setCursorPosition(0);
    m_note->setPlainText(QString::fromStdString(detail->doc));
    m_note->document()->setModified(false);
    m_firstVisibleChar = std::max(0, detail->firstVisibleChar);
    if (m_firstVisibleChar > 0 && m_note->isVisible()) {
        // To the end first, so that moving back leaves the line of the character at the top.
        QTextCursor cursor = m_note->textCursor();
        cursor.movePosition(QTextCursor::End);
        m_note->setTextCursor(cursor);
        m_note->ensureCursorVisible();
        // characterCount includes the closing paragraph mark, so the last valid position is one
        // less: a note of "abc" counts 4 and ends at position 3. A stored position beyond the end
        // of the text lands there.
        cursor.setPosition(std::min(m_firstVisibleChar, m_note->document()->characterCount() - 1));
        m_note->setTextCursor(cursor);
        m_note->ensureCursorVisible();
    }
    Replace(m_login, QString::fromStdString(detail->login));
    Replace(m_password, QString::fromStdString(detail->password));
    Replace(m_link, QString::fromStdString(detail->url));
    m_link->setCursorPosition(0);
    // The registry grows while the program runs (a grab from a browser not seen before): the
    // box is made anew for each item, so that the browser of a link grabbed a moment ago is
    // there to show.
    FillBrowserBox();
    // A code that is not in the list gives -1, and the first entry is shown. Since
    // m_browserUnsaved is cleared, that entry is not written back unless the user picks a browser.
    const int browser = m_browser->findData(static_cast<int>(detail->browser));
    m_browser->setCurrentIndex(browser >= 0 ? browser : 0);
    m_browserUnsaved = false;
    return true;
}

bool CNoteEditDlg::Save() {
    // A trashed, locked or absent item has nothing to write. That counts as success, so that Clear
    // and the other callers can go on.
    if (!m_hasItem || m_mode != kOpen)
        return true;
    // A box is marked unmodified only once the store has taken its text; each box is tried on
    // its own, so that one the store refuses keeps none of the others from being written.
    bool saved = true;
    // Hands the result of one write through to its if, while saved turns false at the first
    // refusal and stays so.
    auto stored = [&saved](bool written) {
        saved = saved && written;
        return written;
    };
    // Collects which parts of the tree's node are out of date. Bits are added only after the store
    // has taken a change, so the tree never shows a refused one.
    int edited = 0;
    const std::string& uuid = m_item.uuid;
    if (m_title->isModified()) {
        const std::string title = Utf8(m_title->text());
        if (stored(m_store.SetItemText(ItemChange::Title, uuid, title, ""))) {
            m_item.title = title;
            edited |= ItemTreeView::kEditedTitle;
            m_title->setModified(false);
        }
    }
    if (m_note->document()->isModified()) {
        // The first visible character goes back as it was read: the editor never moves it.
        ItemChange change;
        change.uuid = uuid;
        // The field holds 16 bits, so a larger position is capped and not wrapped: 40000 goes back
        // as 32767.
        change.firstVisibleChar =
            static_cast<int16_t>(std::min(m_firstVisibleChar, int{std::numeric_limits<int16_t>::max()}));
        change.text(ItemChange::Doc) = Utf8(m_note->toPlainText());
        // The item password goes along with the note, the login and the password, whereas the
        // title and the address are written without it.
        change.text(ItemChange::ItemPassword) = m_itemPassword;
        if (stored(m_store.UpdateItem(change)))
            m_note->document()->setModified(false);
    }
    if (m_link->isModified()) {
        const std::string url = Utf8(m_link->text());
        if (stored(m_store.SetItemText(ItemChange::Url, uuid, url, ""))) {
            m_item.url = url;
            edited |= ItemTreeView::kEditedPicture | ItemTreeView::kEditedLink;
            m_link->setModified(false);
        }
    }
    if (m_login->isModified() &&
        stored(m_store.SetItemText(ItemChange::Login, uuid, Utf8(m_login->text()), m_itemPassword)))
        m_login->setModified(false);
    if (m_password->isModified() &&
        stored(m_store.SetItemText(ItemChange::Password, uuid, Utf8(m_password->text()), m_itemPassword)))
        m_password->setModified(false);
    if (m_browserUnsaved) {
        ItemChange change;
        change.uuid = uuid;
        change.browser = m_browser->currentData().toInt();
        if (stored(m_store.UpdateItem(change))) {
            m_browserUnsaved = false;
            // Kept in step with the store, because BrowserChosen compares the next choice with it.
            m_item.browser = change.browser;
            edited |= ItemTreeView::kEditedPicture | ItemTreeView::kEditedLink;
        }
    }
    if (edited != 0 && m_tree)
        m_tree->ItemEdited(m_item, edited);
    ShowSaveOutcome(saved);
    return saved;
}

void CNoteEditDlg::ShowSaveOutcome(bool saved) {
    if (!saved) {
        const QString text =
            Text(286, lang::kPanel) + QLatin1Char(' ') + QString::fromStdString(m_store.LastWriteError());
        // Both texts are escaped because the label reads rich text: a "<" or "&" in the store's
        // error message would otherwise be taken as markup.
        m_notice->setText(text.toHtmlEscaped() + QStringLiteral(" <a href=\"discard\">") +
                          Text(287, lang::kPanel).toHtmlEscaped() + QStringLiteral("</a>"));
        m_notice->setAccessibleName(text);
        m_unsaved = true;
        LayOut();
        return;
    }
    // The usual good save ends here. The rest runs only when an earlier failure has just been made
    // good, so an ordinary focus change costs no new layout.
    if (!std::exchange(m_unsaved, false))
        return;
    // The notice disappears and the note gets its room back. If a switch had been put off, the
    // editor then goes to whatever the tree has selected when the queued call runs, or is cleared
    // when there is no tree or no selection.
    LayOut();
    // Queued: a save runs inside focus changes and hide events, where the boxes must not be
    // refilled under the widget that handles them.
    if (std::exchange(m_heldBack, false))
        QMetaObject::invokeMethod(
            this, [this] { ShowItem(m_tree ? m_tree->SelectedItem() : nullptr); }, Qt::QueuedConnection);
}

void CNoteEditDlg::DiscardUnsaved() {
    // All marks are cleared first, so that the Save inside a later ShowItem or Clear finds nothing
    // to write and cannot fail on the same changes again.
    for (QLineEdit* box : {m_title, m_link, m_login, m_password})
        box->setModified(false);
    m_note->document()->setModified(false);
    m_browserUnsaved = false;
    // Read now, because ShowSaveOutcome resets it.
    const bool heldBack = m_heldBack;
    ShowSaveOutcome(true);
    // An item kept back gives way to the selection; the item that stays shows what is stored,
    // and goes when nothing is stored for it any more.
    if (!heldBack && !LoadAndFill(m_itemPassword))
        Clear();
}

void CNoteEditDlg::BrowserChosen(int index) {
    if (!m_hasItem || m_mode != kOpen || index < 0)
        return;
    // Picking the stored browser again clears the mark, so a choice the store refused can be taken
    // back without another write.
    m_browserUnsaved = m_browser->itemData(index).toInt() != m_item.browser;
    Save();
}

void CNoteEditDlg::EmptyBoxes() {
    // setText and setPlainText drop the undo history with the old text.
    for (QLineEdit* box : {m_title, m_link, m_login, m_password})
        Replace(box, QString());
    m_note->setPlainText(QString());
    m_note->document()->clearUndoRedoStacks();
    m_note->document()->setModified(false);
    m_browser->setCurrentIndex(m_browser->count() > 0 ? 0 : -1);
    m_browserUnsaved = false;
    m_entry->Forget();
    m_firstVisibleChar = 0;
}

void CNoteEditDlg::ForgetPassword() {
    // Overwritten before clear, which by itself only shortens the string and need not wipe the
    // characters in its buffer.
    std::fill(m_itemPassword.begin(), m_itemPassword.end(), '\0');
    m_itemPassword.clear();
    m_itemPassword.shrink_to_fit();
}

bool CNoteEditDlg::Clear() {
    // On refusal the item, its boxes and its password all stay as they are. The mark lets
    // ShowSaveOutcome make the switch once a later save succeeds or the changes are discarded.
    if (!Save()) {
        m_heldBack = true;
        return false;
    }
    ForgetPassword();
    // Reset before the boxes are emptied and hidden: hiding can move the focus and so call Save,
    // which then returns at once and cannot write empty text over the item.
    m_hasItem = false;
    m_item = TreeItemInfo();
    EmptyBoxes();
    m_mode = kEmpty;
    HideChildren();
    update();
    return true;
}

bool CNoteEditDlg::LockItem() {
    // Locking would throw away what the store did not take: the item stays open instead.
    if (!Save())
        return false;
    if (!m_hasItem || !m_item.isProtected || m_mode != kOpen)
        return true;
    // A copy, because Clear resets m_item. With m_hasItem off, ShowItem no longer takes it for the
    // item already shown and goes through the locked mode again.
    const TreeItemInfo item = m_item;
    Clear(); // nothing is left to write
    ShowItem(&item);
    return true;
}

void CNoteEditDlg::Unlock(bool removePassword) {
    if (!m_hasItem || m_mode != kLocked)
        return;
    std::string typed = m_entry->TypedPassword();
    // An empty entry is refused without asking the store. LoadAndFill is the password check
    // itself: it succeeds only if the store reports the item as unlocked, and by then the boxes
    // are filled.
    if (typed.empty() || !LoadAndFill(typed)) {
        EmptyBoxes();
        m_entry->Refuse();
        std::fill(typed.begin(), typed.end(), '\0');
        return;
    }
    m_entry->Forget();
    // Kept while the item is open, because Save has to hand it to the store. The typed copy is
    // overwritten here as well as on the refused path.
    m_itemPassword = typed;
    std::fill(typed.begin(), typed.end(), '\0');
    m_mode = kOpen;
    ShowOpenChildren();
    if (removePassword) {
        // The old password is forgotten only once the store has removed it; until then later saves
        // still need it. Clearing isProtected then makes LockItem leave the item open and lets
        // ShowItem recognise it when the tree reports it as unprotected.
        if (m_store.SetItemPassword(m_item.uuid, m_itemPassword, "", "")) {
            ForgetPassword();
            m_item.isProtected = false;
            if (m_tree)
                m_tree->ItemEdited(m_item, ItemTreeView::kEditedPicture);
        } else {
            // The item is open all the same, still under its password.
            ShowWriteFailure(this, m_store);
        }
    }
    m_note->setFocus();
    update();
}

void CNoteEditDlg::TitleEdited(const std::string& uuid, const std::string& title) {
    if (!m_hasItem || uuid != m_item.uuid || !isVisible())
        return;
    m_item.title = title;
    // Replace leaves the box unmodified, so a title that came from the tree is not written a
    // second time by Save.
    Replace(m_title, QString::fromStdString(title));
}

void CNoteEditDlg::SetHelpLayout(bool help) {
    if (m_help == help)
        return;
    m_help = help;
    // The other modes show the same children with or without help, so for them a new layout is
    // enough.
    if (m_mode == kOpen)
        ShowOpenChildren();
    LayOut();
}

void CNoteEditDlg::ToggleLinkFields() {
    m_linkFields = !m_linkFields;
    // The constructor reads this setting, so an editor built later starts with the same choice.
    Settings().bShowLinkFields = m_linkFields ? 1 : 0;
    SetTexts();
    if (m_mode == kOpen)
        ShowOpenChildren();
    LayOut();
    // Repaints because the lower separating line is drawn only while the link fields show.
    update();
}

void CNoteEditDlg::TogglePasswordMask() {
    m_password->setEchoMode(m_password->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
    SetTexts();
}

void CNoteEditDlg::RunTreeCommand(int command) {
    // A command (trash, a new item password) would leave behind changes the store has not
    // taken; the notice already says why it did not.
    if (!Save())
        return;
    if (m_tree && m_hasItem)
        m_tree->RunItemCommand(command);
}

bool CNoteEditDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        Save();
    } else if (event->type() == QEvent::ContextMenu && (watched == m_title || watched == m_note)) {
        ShowEditMenu(static_cast<QWidget*>(watched), static_cast<QContextMenuEvent*>(event)->globalPos());
        // Handled here, so the box's own context menu does not open as well. The link, login and
        // password boxes keep theirs.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CNoteEditDlg::ShowEditMenu(QWidget* box, const QPoint& globalPos) {
    QMenu menu(this);
    menu.setAccessibleName(Text(12, lang::kMenu));
    // Null for the note box; every later test of line chooses between the title and the note.
    auto* line = qobject_cast<QLineEdit*>(box);
    const bool selected = line ? line->hasSelectedText() : m_note->textCursor().hasSelection();
    const bool canPaste = !QApplication::clipboard()->text().isEmpty();
    // The title box is disabled while a trashed item shows, which rules out undo there.
    const bool editable = box->isEnabled();
    QAction* undo = menu.addAction(Text(31, lang::kMenu));
    undo->setEnabled(editable && (line ? line->isUndoAvailable() : m_note->document()->isUndoAvailable()));
    QAction* all = menu.addAction(Text(32, lang::kMenu));
    menu.addSeparator();
    QAction* cut = menu.addAction(Text(33, lang::kMenu));
    QAction* copy = menu.addAction(Text(34, lang::kMenu));
    QAction* paste = menu.addAction(Text(35, lang::kMenu));
    QAction* remove = menu.addAction(Text(36, lang::kMenu));
    if (!line) {
        cut->setEnabled(editable && selected);
        copy->setEnabled(selected);
        paste->setEnabled(editable && canPaste);
        remove->setEnabled(editable && selected);
    }
    menu.addSeparator();
    QAction* fontEntry = menu.addAction(Text(37, lang::kMenu));
    QAction* chosen = menu.exec(globalPos);
    if (!chosen)
        return;
    if (chosen == fontEntry) {
        ChooseFont(box);
    } else if (line) {
        if (chosen == undo)
            line->undo();
        else if (chosen == all)
            line->selectAll();
        else if (chosen == cut)
            line->cut();
        else if (chosen == copy)
            line->copy();
        else if (chosen == paste)
            line->paste();
        else if (chosen == remove)
            line->del();
    } else {
        if (chosen == undo)
            m_note->undo();
        else if (chosen == all)
            m_note->selectAll();
        else if (chosen == cut)
            m_note->cut();
        else if (chosen == copy)
            m_note->copy();
        else if (chosen == paste)
            m_note->paste();
        else if (chosen == remove)
            m_note->textCursor().removeSelectedText();
    }
}

void CNoteEditDlg::ChooseFont(QWidget* box) {
    // The kind indexes both the fonts and the colours of the settings, so the font and the colour
    // chosen here belong to the same box.
    const int kind = box == m_title ? kTitleFont : kNoteFont;
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, box->font(), this);
    if (!ok)
        return;
    AppSettings& settings = Settings();
    settings.fonts[kind] = ToLogFont(chosen);
    // Asked only after a font has been accepted. Cancelling here keeps the new font and the old
    // colour.
    const QColor colour = QColorDialog::getColor(FromColourRef(settings.colours[kind]), this, QString(),
                                                 QColorDialog::ColorDialogOptions());
    if (colour.isValid())
        settings.colours[kind] = ToColourRef(colour);
    ApplyFonts();
}

void CNoteEditDlg::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayOut();
}

void CNoteEditDlg::hideEvent(QHideEvent* e) {
    Save(); // a failure keeps the changes and the notice for when the editor shows again
    QWidget::hideEvent(e);
}

void CNoteEditDlg::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    // The password entry and the empty editor show no lines.
    if (m_mode != kOpen && m_mode != kTrashed)
        return;
    QPainter painter(this);
    painter.setPen(QColor(127, 157, 185));
    painter.drawLine(0, kHeaderHeight, width(), kHeaderHeight);
    // Closes off the link fields 5 pixels above the note, in step with the note's top edge in
    // LayOut.
    if (m_mode == kOpen && m_linkFields && !m_help)
        painter.drawLine(0, kHeaderHeight + 80, width(), kHeaderHeight + 80);
}

} // namespace velkin
