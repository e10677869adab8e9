#pragma once

#include "app/ActionNames.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDBusArgument;
class QDBusMessage;

namespace velkin {

class CVkWorkWnd;

// One shortcut as the GlobalShortcuts portal takes and gives it: (sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// The desktop's GlobalShortcuts portal (org.freedesktop.portal.GlobalShortcuts on the session
// bus): a session of ours, one shortcut per named action with its configured combination as
// the preferred trigger, and the action posted by name when the portal says a shortcut was
// activated. Every call is asynchronous and follows the portal's request pattern. A portal that
// is absent or refuses leaves the program as it was; the log says so once.
class GlobalShortcutsPortal : public QObject {
    Q_OBJECT
public:
    enum class State { Off, Binding, Bound, Refused, Absent };
    using Activate = std::function<void(const std::string& actionName)>;
    using Log = std::function<void(const std::string& line)>;

    GlobalShortcutsPortal(QDBusConnection bus, Activate activate, Log log, QObject* parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // Binds these shortcuts in a new session; a session bound before is closed first, so that
    // changed combinations replace the old ones. Nothing once the portal has proved absent.
    void Bind(const std::vector<ActionBinding>& bindings);
    State state() const { return m_state; }

    // The D-Bus types of the portal's calls, registered once per process.
    static void RegisterTypes();

signals:
    void stateChanged(GlobalShortcutsPortal::State state);

private slots:
    void OnResponse(uint response, const QVariantMap& results, const QDBusMessage& message);
    void OnActivated(const QDBusMessage& message);

private:
    enum class Step { CreateSession, BindShortcuts };
    struct Pending {
        Step step;
        int generation;
    };

    // Calls `method` with `arguments`, whose last is the options map that gets the request's
    // token; the portal's Response to it comes to OnResponse.
    void Request(Step step, const QString& method, QList<QVariant> arguments);
    void Listen(const QString& requestPath, Pending pending);
    void StopListening(const QString& requestPath);
    void CloseSession();
    void SendBindShortcuts();
    void SetState(State state);
    void SayOnce(const std::string& line);

    QDBusConnection m_bus;
    Activate m_activate;
    Log m_log;
    State m_state = State::Off;
    std::vector<ActionBinding> m_bindings;
    QString m_session;
    QMap<QString, Pending> m_requests; // by request object path
    int m_generation = 0;
    int m_tokens = 0;
    bool m_said = false;
};

// The portal for the work window in a Wayland session: the hot keys of the settings bound
// (again whenever the options change them), an activation posted as the action by name, and
// the hot key page told which way is in use and that the long middle click has no equivalent.
std::unique_ptr<GlobalShortcutsPortal> StartGlobalShortcuts(QDBusConnection bus, CVkWorkWnd& work,
                                                            GlobalShortcutsPortal::Log log);

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

} // namespace velkin

Q_DECLARE_METATYPE(velkin::PortalShortcut)
