#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

namespace velkin {

class CInstanceChecker;
class CVkWorkWnd;
class ExitOnTermination;
class GlobalShortcutsPortal;
class SleepLock;
class WorkUi;

// The application object: brings the program up in its fixed order, hands a second start
// over to the running copy, and removes its temporary files at the end.
class CVelkinApp : public QObject {
    Q_OBJECT
public:
    // `ui` supplies the windows; it is made before anything is shown (the start-up dialog of
    // the first start comes before the work window).
    explicit CVelkinApp(std::unique_ptr<WorkUi> ui);
    ~CVelkinApp() override;

    // The start-up sequence. False ends the program (with `exitCode`): another copy took
    // over, or the program cannot run.
    bool InitInstance(const QStringList& arguments);
    // The shutdown: temporary files removed (the help database stays).
    void ExitInstance();
    int exitCode() const { return m_exitCode; }

    CVkWorkWnd* workWindow() const { return m_work.get(); }
    WorkUi& ui() const { return *m_ui; }

    // The temporary files by number: 0 language file, 1 and 2 (certificate), 4 help database.
    static const char* TempFileName(int number);

private:
    // The lock before sleep, and in Wayland sessions the desktop's shortcut service.
    void StartGlobalActions();

    std::unique_ptr<WorkUi> m_ui;
    std::unique_ptr<CInstanceChecker> m_instance;
    std::unique_ptr<CVkWorkWnd> m_work;
    std::unique_ptr<ExitOnTermination> m_termination;
    std::unique_ptr<GlobalShortcutsPortal> m_portal; // in Wayland sessions
    std::unique_ptr<SleepLock> m_sleepLock;
    bool m_keyMaterialLoaded = false;
    int m_exitCode = 0;
};

} // namespace velkin
