/*
 * Shows the configured database path, a button for changing the password and a line on the sync
 * state. The store is read only while the page is built and is not kept, so the line and the
 * button's state are those of that moment. The password change itself is left to the function the
 * caller passes in.
 */
#include "ui/dialogs/options/COptionDatabaseDlg.h"

#include "config/LangText.h"
#include "config/Placeholders.h"
#include "config/Profile.h"
#include "store/ItemStore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <ctime>

namespace velkin {
namespace {

std::string Panel(int number) {
    return LoadLangText(number, lang::kPanel);
}

} // namespace

COptionDatabaseDlg::COptionDatabaseDlg(ItemStore& store, std::function<void(QWidget*)> changePassword, QWidget* parent)
    : CVkInsideDlg(parent) {
    auto* layout = new QVBoxLayout(this);
    auto* pathLabel = new QLabel(QString::fromStdString(Panel(540)), this);
    m_path = new QLineEdit(QString::fromStdString(GetProfileString(profile::kConfig, profile::kDataBase)), this);
    m_path->setObjectName(QStringLiteral("databasePath"));
    m_path->setReadOnly(true);
    m_modify = new QPushButton(QString::fromStdString(Panel(541)), this);
    m_modify->setObjectName(QStringLiteral("modifyPassword"));
    m_modify->setEnabled(store.IsOpen());
    m_sync = new QLabel(SyncStateText(store), this);
    m_sync->setObjectName(QStringLiteral("syncState"));
    m_sync->setWordWrap(true);
    layout->addWidget(pathLabel);
    layout->addWidget(m_path);
    layout->addWidget(m_modify, 0, Qt::AlignLeft);
    layout->addSpacing(12);
    layout->addWidget(m_sync);
    layout->addStretch();
    // The lambda keeps its own copy of the function, since the parameter is gone once the
    // constructor returns. An empty function makes the click do nothing.
    connect(m_modify, &QPushButton::clicked, this, [this, changePassword] {
        if (changePassword)
            changePassword(this);
    });
}

QString COptionDatabaseDlg::Title() const {
    return QString::fromStdString(Panel(501));
}

QString COptionDatabaseDlg::SyncStateText(ItemStore& store) {
    // The user record is read only from an open store. A closed store, no record or an empty
    // notebook id all lead to the same text, number 542.
    const auto user = store.IsOpen() ? store.ReadUser() : std::nullopt;
    if (!user || user->notebookUuid.empty())
        return QString::fromStdString(Panel(542));
    const std::string notebook = " \"" + user->notebookName.str() + "\" ";
    std::string when = "Unknown";
    // A time of 0 leaves "Unknown" standing, as does a failed conversion: localtime may return
    // null, and strftime returns 0 when the text does not fit. The format gives 21 characters,
    // well within the buffer.
    if (user->lastSyncTime != 0) {
        const std::time_t t = user->lastSyncTime;
        char text[64];
        if (const std::tm* local = std::localtime(&t);
            local && std::strftime(text, sizeof text, "%Y-%m-%d ; %H:%M:%S", local))
            when = text;
    }
    const std::string synced = FillPlaceholder(Panel(543), placeholder::kNotebookName, notebook);
    return QString::fromStdString(synced + "\n\n" + Panel(544) + " : " + when);
}

} // namespace velkin
