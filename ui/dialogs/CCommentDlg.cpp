/*
 * Lets the user write a title, a content and a nickname, which the caller reads through the three
 * getters. The dialog sends and stores nothing itself: Send checks the content and closes with the
 * accepted result, Cancel closes with the rejected one. The getters read the live widgets, so they
 * work only while the dialog object exists.
 */
#include "ui/dialogs/CCommentDlg.h"

#include "config/Deployment.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Placeholders.h"
#include "ui/Pictures.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace velkin {
namespace {

QString Text(int number) {
    return QString::fromStdString(LoadLangText(number, lang::kPanel));
}

} // namespace

CCommentDlg::CCommentDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("commentDialog"));
    setWindowIcon(ProgramIcon());
    setWindowTitle(Text(30));
    auto* layout = new QGridLayout(this);
    auto* prompt = new QLabel(Text(31), this);
    layout->addWidget(prompt, 0, 0, 1, 2);

    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("commentTitle"));
    m_content = new QPlainTextEdit(this);
    m_content->setObjectName(QStringLiteral("commentContent"));
    // Tab moves on to the next field instead of typing a tab character, so the form can be worked
    // from the keyboard.
    m_content->setTabChangesFocus(true);
    m_nickname = new QLineEdit(this);
    m_nickname->setObjectName(QStringLiteral("commentNickname"));
    int row = 1;
    // The prompt holds row 0, so title, content and nickname take rows 1 to 3, which leaves row 4
    // for the note and row 5 for the buttons.
    for (auto [label, field] : {std::pair<int, QWidget*>{34, m_title}, {35, m_content}, {36, m_nickname}}) {
        auto* name = new QLabel(Text(label), this);
        name->setBuddy(field);
        field->setAccessibleName(name->text());
        layout->addWidget(name, row, 0, Qt::AlignTop);
        layout->addWidget(field, row++, 1);
    }
    auto* note = new QLabel(QString::fromStdString(FillPlaceholder(LoadLangText(32, lang::kPanel), placeholder::kEmail,
                                                                   BuiltinDeployment().supportEmail)),
                            this);
    note->setWordWrap(true);
    layout->addWidget(note, row++, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    m_send = new QPushButton(Text(33), this);
    m_send->setObjectName(QStringLiteral("commentSend"));
    m_send->setDefault(true);
    auto* cancel = new QPushButton(Text(151), this);
    connect(m_send, &QPushButton::clicked, this, &CCommentDlg::Send);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addStretch(1);
    buttons->addWidget(m_send);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, row, 0, 1, 2);
    resize(460, 380);
}

QString CCommentDlg::Title() const {
    return m_title->text();
}

QString CCommentDlg::Content() const {
    return m_content->toPlainText();
}

QString CCommentDlg::Nickname() const {
    return m_nickname->text();
}

void CCommentDlg::Send() {
    // Returning without accept() keeps the dialog open with all that was typed. The text is not
    // trimmed, so a single space counts as content.
    if (Content().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QString::fromStdString(LangMessageText(110)));
        return;
    }
    accept();
}

} // namespace velkin
