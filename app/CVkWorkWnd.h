#pragma once

#include "app/WorkEvent.h"
#include "app/WorkUi.h"
#include "capture/HotKeyActions.h"
#include "platform/WindowBackends.h"
#include "store/records/DbStateBlock.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace velkin {

// The modes of the database password dialog.
enum PasswordMode : int { kPasswordOpen = 0, kPasswordUnlock = 1, kPasswordImport = 2 };

class CaptureController;
class DropController;
class LockController;
class OptionsController;
struct DropRecord;
class HotKeyDetector;
class PanelController;
class SyncController;
class ServiceController;
class InputPlatform;
class ItemStore;
class WorkUi;

// The program's hidden controller. Every part of the program reaches it by posting one of
// its private messages or by a command; it opens the database at start and whenever the
// user switches databases, owns the tray icon through WorkUi, and receives the desktop's raw
// input for the hot keys; each feature's handling is in its controller.
class CVkWorkWnd : public QObject, private HotKeyHost {
    Q_OBJECT
public:
    // `input` is the desktop's input (none: no hot keys and no automatic lock); its raw input
    // is watched from the first database opened on. `windows` are the desktop's windows and
    // their accessibility, which the grab and fill actions need besides the input (none: those
    // actions do nothing).
    CVkWorkWnd(WorkUi& ui, ItemStore& store, bool firstRun, std::unique_ptr<InputPlatform> input = nullptr,
               WindowBackends windows = {});
    ~CVkWorkWnd() override;

    // The creation steps: tray icon, then the database start (or the help view at first run).
    void Create();
    // The destruction steps: view state and settings saved, tray icon removed.
    void Destroy();

    void Post(int message, qint64 first = 0, qint64 second = 0, std::unique_ptr<DbOpenedRecord> record = nullptr);
    void OnCommand(int id);

    bool DatabaseOpened() const { return m_databaseOpened; }
    bool NoDatabase() const { return m_noDatabase; }
    bool Locked() const override;
    bool RawInputRegistered() const { return m_detector != nullptr; }

    // A hot key action that came by name rather than by key (`velkin --action`, the desktop's
    // shortcut service): posted as its key would post it, with the window in front now. Like
    // the keys, it does nothing before the first database is open. False for an unknown name.
    bool PostAction(std::string_view name);

    // The database password dialog: mode 0 opens the database at `path`, 1 unlocks (no path),
    // 2 imports the database at `path`. While one is open, it is brought to the front and the
    // answer is false. True when the dialog ended with OK; for a database without password,
    // mode 0 opens it at once (true when opened) and mode 2 imports it at once (false).
    bool AskPassword(const std::string& path, int mode);

    // The feedback of a grab: the picture (an item image, 0 for none) flashes in the tray and
    // the notice window shows the caption and text when the user wants it, never while locked.
    void ShowGrabNotice(int image, const std::string& caption, const std::string& text);
    // The main panel's controller: panel codes, refresh, conflicts, help.
    PanelController& Panel() const { return *m_panel; }
    bool FirstRun() const { return m_firstRun; }
    // The first start's welcome has been left: from now on the program starts as usual.
    void EndFirstRun() { m_firstRun = false; }
    // The view state saved into the open database; false when the store did not take it (it is
    // written whole again at the next save: when the database is left, and at the exit).
    bool SaveViewState();
    // The grab and fill actions' desktop, when the program has one (for tests).
    CaptureController* Capture() const { return m_capture.get(); }
    SyncController& Sync() const { return *m_sync; }
    ServiceController& Service() const { return *m_service; }
    // The lock, its idle check and its timer.
    LockController& Lock() const { return *m_lock; }
    // The options dialog's controller (command 32773).
    OptionsController& Options() const { return *m_options; }
    // The drops onto the basket and the panel; PostDrop hands a record over as WM_VK_DROP.
    DropController& Drops() const { return *m_drops; }
    void PostDrop(DropRecord record);
    // The view state of the open database, which the views keep up to date; saved when the
    // database is left and at exit.
    DbStateBlock& ViewState() { return m_viewState; }
    const DbStateBlock& ViewState() const { return m_viewState; }

signals:
    // The exit command ran: the program ends.
    void exitRequested();

protected:
    bool event(QEvent* e) override;

private:
    void OnDbStart();
    void OnDbOpened(const DbOpenedRecord* record);
    void OnPanel(int code);
    void OnTray(int mouse);
    void OnHotKey(qint64 first, qint64 second);
    // The grab and fill actions (codes 2, 3, 4, 5, 6, 7, 11).
    void OnCaptureAction(int code, int argument, std::uint64_t window);
    void PostHotKey(int code, int argument, std::uint64_t window) override;
    void RegisterRawInput();

    // Opens for the user interface: the view state is reset, and on success the path and
    // password are remembered and the file's view state loaded.
    int OpenForUi(const std::string& path, const std::string& password);
    // The answers to an open: 100 posts the database-opened message, 3 asks about the
    // upgrade, 4 says the file is too new.
    PasswordOutcome ActOnOpenResult(int result, const std::string& path, const std::string& password);
    void CreateDatabaseFlow(const std::string& path);
    void ImportFlow(const std::string& path);
    void ExportFlow();
    void Exit();

    WorkUi& m_ui;
    ItemStore& m_store;
    bool m_firstRun;
    bool m_databaseOpened = false;
    bool m_noDatabase = false;
    bool m_destroyed = false;
    DbStateBlock m_viewState;
    std::unique_ptr<InputPlatform> m_input;
    std::unique_ptr<HotKeyDetector> m_detector; // from the first database opened on
    std::unique_ptr<QSocketNotifier> m_inputNotifier;
    std::unique_ptr<PanelController> m_panel;
    std::unique_ptr<CaptureController> m_capture;
    std::unique_ptr<SyncController> m_sync;
    std::unique_ptr<ServiceController> m_service;
    std::unique_ptr<LockController> m_lock;
    std::unique_ptr<OptionsController> m_options;
    std::unique_ptr<DropController> m_drops;
    bool m_capturing = false;
    std::chrono::steady_clock::time_point m_hotKeyAt; // when the last hot key was seen
};

} // namespace velkin
