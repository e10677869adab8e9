/*
 * Hides the program's windows on a lock and brings them back on an unlock, with the visibility
 * flags in AppSettings as the memory between the two. The idle check and the sleep notice do not
 * call Lock themselves but ask for it through postLock. The lock stops the idle timer, and the
 * unlock starts it again if automatic locking is on. Of the hooks, only lockChanged may be left
 * empty; the others are called without a check.
 */
#include "app/LockController.h"

#include "app/WorkMessages.h"
#include "app/WorkUi.h"
#include "app/WriteFailure.h"
#include "capture/IdleLock.h"
#include "config/AppSettings.h"
#include "platform/InputPlatform.h"
#include "store/ItemStore.h"

#include <QTimerEvent>

#include <optional>

namespace velkin {

LockController::LockController(WorkUi& ui, ItemStore& store, InputPlatform* input, Hooks hooks)
    : m_ui(ui), m_store(store), m_input(input), m_hooks(std::move(hooks)) {}

void LockController::Lock() {
    if (m_locked) {
        m_ui.ClosePasswordDialog();
        return;
    }
    m_timer.stop();
    m_ui.CancelInteraction();
    // Runs while the windows are still up. The hook returns nothing, so edits that could not be
    // stored do not hold up the lock.
    m_hooks.saveEdits();
    // Locking twice must not forget what was visible at the first lock: the check above.
    AppSettings& settings = Settings();
    // Both flags must be read before the hide calls below, or Unlock would find 0 in each and show
    // nothing.
    settings.bPanelVisible = m_ui.PanelVisible() ? 1 : 0;
    settings.bBasketVisible = m_ui.BasketVisible() ? 1 : 0;
    m_ui.ShowPanel(false);
    m_ui.ShowBasket(false);
    m_ui.HideNotice();
    m_locked = true;
    m_ui.StopTrayAnimation();
    m_ui.SetTrayImage(kTrayImageLocked);
    if (m_hooks.lockChanged)
        m_hooks.lockChanged();
    m_hooks.trace("locked");
}

void LockController::Unlock() {
    if (!m_locked)
        return;
    m_locked = false;
    const AppSettings& settings = Settings();
    if (settings.bPanelVisible)
        m_ui.ShowPanel(true);
    if (settings.bBasketVisible)
        m_ui.ShowBasket(true);
    StartTimer(settings.bAutoLock != 0);
    m_ui.SetTrayImage(m_hooks.databaseOpened() ? kTrayImageNormal : kTrayImageNoDatabase);
    if (m_hooks.lockChanged)
        m_hooks.lockChanged();
    m_hooks.trace("unlocked");
}

void LockController::StartTimer(bool on) {
    if (on)
        m_timer.start(kLockTimerMs, this);
    else
        m_timer.stop();
}

void LockController::CheckIdle() {
    if (!m_input)
        return;
    // No value means the idle time is unknown, and then no lock is asked for.
    const std::optional<std::uint64_t> idle = m_input->IdleMilliseconds();
    if (idle && IdleLockDue(*idle, Settings().nIdleMinutes))
        m_hooks.postLock();
}

void LockController::LockBeforeSleep() {
    if (m_store.IsOpen() && !m_locked)
        m_hooks.postLock();
}

// Code 2 ignores `second` and reads the switch from the settings, so the sender must store the new
// value before it posts.
void LockController::OnTimerMessage(qint64 first, qint64 second) {
    if (first == 1) {
        StartTimer(second != 0);
    } else if (first == 2 && Settings().bLoginEverySync && m_store.IsOpen()) {
        // The sign-in the user asked to be forgotten is still in the database: say so.
        if (!m_store.SaveLastLogin("", "", 0))
            m_ui.ShowText(WriteFailureText(m_store));
    }
}

void LockController::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_timer.timerId())
        return QObject::timerEvent(e);
    CheckIdle();
}

} // namespace velkin
