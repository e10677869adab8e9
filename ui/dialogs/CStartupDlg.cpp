/*
 * Builds one dialog in two forms, chosen by the mode given to the constructor. Both forms show a
 * picture, a line of links and a close button; mode 1 adds two ticked boxes and a start button.
 * The start button leads to Start, which writes what is still ticked and accepts the dialog. The
 * close button rejects it and writes nothing.
 */
#include "ui/dialogs/CStartupDlg.h"

#include "app/ShellIntegration.h"
#include "config/Deployment.h"
#include "config/LangText.h"
#include "ui/Pictures.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace velkin {

CStartupDlg::CStartupDlg(int mode) : m_mode(mode) {
    setWindowIcon(ProgramIcon());
    setWindowTitle(QString::fromStdString(LoadLangText(350, lang::kPanel)));
    // The white window colour shows only together with the auto-fill below, which makes the dialog
    // paint its own background from this palette.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    auto* picture = new QLabel(this);
    picture->setPixmap(NamedPicture(QStringLiteral("startup-background.svg")).pixmap(QSize(420, 180)));
    picture->setAlignment(Qt::AlignCenter);
    picture->setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(picture);

    const Deployment& d = BuiltinDeployment();
    // Both values go into one arg() call, so a percent sign in the address, such as %20, is not
    // taken for a place marker. They are escaped because each stands in an HTML attribute and in
    // the text.
    auto* link = new QLabel(QStringLiteral("<a href=\"%1\">%1</a> &nbsp; <a href=\"mailto:%2\">%2</a>")
                                .arg(QString::fromStdString(d.documentationUrl).toHtmlEscaped(),
                                     QString::fromStdString(d.supportEmail).toHtmlEscaped()),
                            this);
    link->setOpenExternalLinks(true);
    link->setAlignment(Qt::AlignCenter);
    layout->addWidget(link);

    auto* buttons = new QHBoxLayout;
    // Outside mode 1 the two box pointers stay null, which is why Start tests them before use.
    if (m_mode == 1) {
        m_autostart = new QCheckBox(QStringLiteral("  ") + QString::fromStdString(LoadLangText(531, lang::kPanel)), this);
        m_shortcut = new QCheckBox(QString::fromStdString(LoadLangText(24, lang::kMenu)), this);
        m_autostart->setChecked(true);
        m_shortcut->setChecked(true);
        layout->addWidget(m_autostart);
        layout->addWidget(m_shortcut);
        auto* start = new QPushButton(ProgramIcon(), QString::fromStdString(LoadLangText(1, lang::kMenu)), this);
        start->setDefault(true);
        connect(start, &QPushButton::clicked, this, &CStartupDlg::Start);
        buttons->addStretch(1);
        buttons->addWidget(start);
    }
    auto* close = new QPushButton(QString::fromStdString(LoadLangText(151, lang::kPanel)), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    if (m_mode != 1)
        buttons->addStretch(1);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

void CStartupDlg::Start() {
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    if (m_autostart && m_autostart->isChecked())
        WriteAutostartEntry(program);
    if (m_shortcut && m_shortcut->isChecked())
        WriteDesktopShortcut(program);
    accept();
}

} // namespace velkin
