#pragma once

#include "app/WorkEvent.h"
#include "app/WorkUi.h"
#include "store/records/DbStateBlock.h"

#include <QBasicTimer>
#include <QObject>

#include <string>

namespace velkin {

class ItemStore;
class WorkUi;

// The program's hidden controller. Every part of the program reaches it by posting one of
// its private messages or by a command; it opens the database at start and whenever the
// user switches databases, owns the tray icon through WorkUi, and runs the lock timer.
class CVkWorkWnd : public QObject {
    Q_OBJECT
public:
    CVkWorkWnd(WorkUi& ui, ItemStore& store, bool firstRun);
    ~CVkWorkWnd() override;

    // The creation steps: tray icon, then the database start (or the help view at first run).
    void Create();
    // The destruction steps: view state and settings saved, tray icon removed.
    void Destroy();

    void Post(int message, qint64 first = 0, qint64 second = 0, std::unique_ptr<DbOpenedRecord> record = nullptr);
    void OnCommand(int id);

    bool DatabaseOpened() const { return m_databaseOpened; }
    bool NoDatabase() const { return m_noDatabase; }
    bool Locked() const { return m_locked; }
    bool LockTimerActive() const { return m_lockTimer.isActive(); }
    const DbStateBlock& ViewState() const { return m_viewState; }

signals:
    // The exit command ran: the program ends.
    void exitRequested();

protected:
    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    void OnDbStart();
    void OnDbOpened(const DbOpenedRecord* record);
    void OnPanel(int code);
    void OnTray(int mouse);
    void OnLockTimer(qint64 first, qint64 second);

    // Opens for the user interface: the view state is reset, and on success the path and
    // password are remembered and the file's view state loaded.
    int OpenForUi(const std::string& path, const std::string& password);
    // The answers to an open: 100 posts the database-opened message, 3 asks about the
    // upgrade, 4 says the file is too new.
    PasswordOutcome ActOnOpenResult(int result, const std::string& path, const std::string& password);
    void CreateDatabaseFlow(const std::string& path);
    void ImportFlow(const std::string& path);
    void ExportFlow();
    void SaveViewState();
    void StartLockTimer(bool on);
    void Exit();

    WorkUi& m_ui;
    ItemStore& m_store;
    bool m_firstRun;
    bool m_databaseOpened = false;
    bool m_noDatabase = false;
    bool m_locked = false;
    bool m_destroyed = false;
    std::string m_password; // of the database in use, for the views' unlock and imports
    DbStateBlock m_viewState;
    QBasicTimer m_lockTimer;
};

} // namespace velkin
