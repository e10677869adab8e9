#pragma once

#include <QBasicTimer>
#include <QObject>

#include <functional>
#include <string>

namespace velkin {

class InputPlatform;
class ItemStore;
class WorkUi;

// The program's lock: the lock and unlock themselves (what hides, what is remembered, the
// tray picture), the two-second idle check of the automatic lock, the lock before the machine
// sleeps, and the timer messages that switch the check or forget a sign-in.
class LockController : public QObject {
public:
    struct Hooks {
        // Asks for the lock as a message, so that a lock never interrupts a running handler.
        std::function<void()> postLock;
        // The editor's pending changes kept before the windows hide. What the store does not
        // take stays in the editor (a protected item open with it), which says why; the lock
        // goes on, as an automatic one must.
        std::function<void()> saveEdits;
        // Whether a database has been opened since start: the tray picture after an unlock.
        std::function<bool()> databaseOpened;
        std::function<void(const std::string&)> trace;
        // After the lock and after the unlock: the hot keys kept from other programs follow.
        std::function<void()> lockChanged;
    };

    // `input` may be null: no idle time, so no automatic lock.
    LockController(WorkUi& ui, ItemStore& store, InputPlatform* input, Hooks hooks);

    bool Locked() const { return m_locked; }
    bool TimerActive() const { return m_timer.isActive(); }

    // The lock; while locked, the lock again closes the unlock dialog and the program stays
    // locked.
    void Lock();
    // After the unlock dialog's OK: the windows come back as the lock found them.
    void Unlock();
    // The automatic lock's idle check, every two seconds while `on`.
    void StartTimer(bool on);
    // The idle check the timer runs: posts the lock when the desktop has been idle longer than
    // the settings allow.
    void CheckIdle();
    // Before the machine sleeps: the lock, when a database is open and not locked yet.
    void LockBeforeSleep();
    // WM_VK_LOCKTIMER: 1 switches the idle check (`second` on or off); 2 forgets the saved
    // sign-in when the user signs in for every sync.
    void OnTimerMessage(qint64 first, qint64 second);

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    WorkUi& m_ui;
    ItemStore& m_store;
    InputPlatform* m_input;
    Hooks m_hooks;
    bool m_locked = false;
    QBasicTimer m_timer;
};

} // namespace velkin
