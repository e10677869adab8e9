/*
 * Registers the program's actions with the desktop's GlobalShortcuts portal over D-Bus and passes
 * activations on to a callback. Bind starts a chain of asynchronous steps: Request sends
 * CreateSession, OnResponse keeps the session and sends BindShortcuts, and a second successful
 * response leads to Bound. Each pending request is kept in m_requests under its object path with
 * the generation it belongs to, so that answers to an earlier Bind can be told apart.
 * StartGlobalShortcuts ties the state to the options, which name compositor bindings as the way in
 * whenever the portal is not bound.
 */
#include "app/GlobalShortcutsPortal.h"

#include "app/CVkWorkWnd.h"
#include "app/OptionsController.h"
#include "config/AppSettings.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace velkin {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// Errors that mean nobody on this bus speaks the interface, as opposed to a portal saying no.
bool MeansAbsent(QDBusError::ErrorType type) {
    switch (type) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::Disconnected:
        return true;
    default:
        return false;
    }
}

} // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// Must read the fields in the order in which operator<< writes them.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

void GlobalShortcutsPortal::RegisterTypes() {
    // The static's initializer runs once per process, however many portals are made.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)registered;
}

GlobalShortcutsPortal::GlobalShortcutsPortal(QDBusConnection bus, Activate activate, Log log, QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_activate(std::move(activate)), m_log(std::move(log)) {
    // The types must be known to Qt D-Bus before SendBindShortcuts puts a list of them into a
    // message.
    RegisterTypes();
    if (m_bus.isConnected())
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(OnActivated(QDBusMessage)));
}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    CloseSession();
    // keys() returns a copy, so StopListening may remove entries from m_requests during the loop.
    for (const QString& path : m_requests.keys())
        StopListening(path);
}

void GlobalShortcutsPortal::Bind(const std::vector<ActionBinding>& bindings) {
    if (m_state == State::Absent)
        return;
    if (!m_bus.isConnected()) {
        SetState(State::Absent);
        SayOnce("no session bus: global actions only through compositor bindings calling velkin-action");
        return;
    }
    m_bindings = bindings;
    // From here on, answers to requests of an earlier Bind no longer match and cannot change the
    // state.
    ++m_generation;
    CloseSession();
    SetState(State::Binding);
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("velkin%1").arg(m_generation));
    Request(Step::CreateSession, QStringLiteral("CreateSession"), {options});
}

// The last entry of arguments must be the options map: it is taken out, given the handle token and
// put back.
void GlobalShortcutsPortal::Request(Step step, const QString& method, QList<QVariant> arguments) {
    // The portal answers on a request object whose path is known before the call, from our
    // bus name and a token of ours; listening first means no answer can be missed.
    const QString token = QStringLiteral("velkin%1").arg(++m_tokens);
    // A bus name of ":1.42" loses its colon and becomes "1_42", so with token velkin3 the expected
    // path ends in "request/1_42/velkin3".
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
    const Pending pending{step, m_generation};
    Listen(expected, pending);

    QVariantMap options = arguments.takeLast().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected, pending] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // The listener goes even when the request is outdated, but an outdated error must not
            // touch the state of the newer Bind.
            StopListening(expected);
            if (pending.generation != m_generation)
                return;
            const bool absent = MeansAbsent(reply.error().type());
            SetState(absent ? State::Absent : State::Refused);
            SayOnce((absent ? std::string("no GlobalShortcuts portal on the session bus")
                            : "the GlobalShortcuts portal failed") +
                    " (" + reply.error().name().toStdString() + ": " + reply.error().message().toStdString() +
                    "): global actions only through compositor bindings calling velkin-action");
            return;
        }
        // Older portals answer on a path of their own choosing.
        const QString handle = reply.value().path();
        // If the answer has already arrived, OnResponse has removed the expected path, and
        // listening again would wait for a response that does not come.
        if (handle != expected && m_requests.contains(expected)) {
            StopListening(expected);
            Listen(handle, pending);
        }
    });
}

void GlobalShortcutsPortal::Listen(const QString& requestPath, Pending pending) {
    m_requests.insert(requestPath, pending);
    m_bus.connect(kService, requestPath, kRequestInterface, QStringLiteral("Response"), this,
                  SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
}

void GlobalShortcutsPortal::StopListening(const QString& requestPath) {
    // An unknown path is ignored, so the method may be called again for a request that is already
    // done.
    if (m_requests.remove(requestPath) == 0)
        return;
    m_bus.disconnect(kService, requestPath, kRequestInterface, QStringLiteral("Response"), this,
                     SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
}

void GlobalShortcutsPortal::OnResponse(uint response, const QVariantMap& results, const QDBusMessage& message) {
    const QString path = message.path();
    const auto found = m_requests.constFind(path);
    if (found == m_requests.constEnd())
        return;
    // Copied, because StopListening removes the entry that found points to.
    const Pending pending = *found;
    StopListening(path);
    const QVariant sessionValue = results.value(QStringLiteral("session_handle"));
    // A string by the interface's word; some portals send an object path.
    const QString session = sessionValue.userType() == qMetaTypeId<QDBusObjectPath>()
                                ? sessionValue.value<QDBusObjectPath>().path()
                                : sessionValue.toString();
    if (pending.generation != m_generation) {
        // A rebind overtook this request; a session it made is of no use.
        if (pending.step == Step::CreateSession && response == 0 && !session.isEmpty()) {
            // This session never gets into m_session, so CloseSession would not find it and it has
            // to be closed here.
            m_bus.asyncCall(
                QDBusMessage::createMethodCall(kService, session, kSessionInterface, QStringLiteral("Close")));
        }
        return;
    }
    // Response 0 is success; any other value, such as the user cancelling, counts as a refusal for
    // either step.
    if (response != 0) {
        SetState(State::Refused);
        SayOnce(std::string(pending.step == Step::CreateSession ? "the GlobalShortcuts portal refused a session"
                                                                : "the GlobalShortcuts portal refused the shortcuts") +
                " (response " + std::to_string(response) +
                "): global actions only through compositor bindings calling velkin-action");
        return;
    }
    if (pending.step == Step::CreateSession) {
        // Has to be set before SendBindShortcuts, which passes it as its first argument, and
        // OnActivated compares against it later.
        m_session = session;
        SendBindShortcuts();
        return;
    }
    SetState(State::Bound);
}

// Sends the bindings kept by Bind. The action's name is the shortcut id, so the same name comes
// back in OnActivated. A binding without a trigger leaves out the preferred one.
void GlobalShortcutsPortal::SendBindShortcuts() {
    QList<PortalShortcut> shortcuts;
    for (const ActionBinding& b : m_bindings) {
        PortalShortcut s{QString::fromStdString(b.name), {}};
        s.properties.insert(QStringLiteral("description"), QString::fromStdString(b.description));
        if (!b.trigger.empty())
            s.properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(b.trigger));
        shortcuts.append(s);
    }
    Request(
        Step::BindShortcuts, QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString(), QVariantMap()});
}

void GlobalShortcutsPortal::OnActivated(const QDBusMessage& message) {
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || m_state != State::Bound)
        return;
    // The signal is connected for the portal as a whole, so activations of another session, such
    // as one just replaced, are dropped here.
    if (arguments[0].value<QDBusObjectPath>().path() != m_session)
        return;
    if (m_activate)
        m_activate(arguments[1].toString().toStdString());
}

// Does not wait for the portal's reply. The handle is cleared even when the bus is gone, so a
// second call does nothing.
void GlobalShortcutsPortal::CloseSession() {
    if (m_session.isEmpty())
        return;
    if (m_bus.isConnected())
        m_bus.asyncCall(
            QDBusMessage::createMethodCall(kService, m_session, kSessionInterface, QStringLiteral("Close")));
    m_session.clear();
}

void GlobalShortcutsPortal::SetState(State state) {
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// Logs one line at most in the object's life, so repeated binds that keep failing do not fill the
// log.
void GlobalShortcutsPortal::SayOnce(const std::string& line) {
    if (m_said)
        return;
    m_said = true;
    if (m_log)
        m_log(line);
}

std::unique_ptr<GlobalShortcutsPortal> StartGlobalShortcuts(QDBusConnection bus, CVkWorkWnd& work,
                                                            GlobalShortcutsPortal::Log log) {
    OptionsController& options = work.Options();
    options.SetActionWay(kWayCompositorBindings);
    options.AddSessionLack("The long middle click that grabs a link has no equivalent in a Wayland session.");
    auto portal = std::make_unique<GlobalShortcutsPortal>(
        std::move(bus), [&work](const std::string& name) { work.PostAction(name); }, std::move(log));
    // Connected before the first bind, because Bind can change the state at once when there is no
    // bus.
    QObject::connect(portal.get(), &GlobalShortcutsPortal::stateChanged, portal.get(),
                     [&options](GlobalShortcutsPortal::State state) {
                         options.SetActionWay(state == GlobalShortcutsPortal::State::Bound ? kWayPortal
                                                                                           : kWayCompositorBindings);
                     });
    // The hook stays with the options and may outlive the portal, so it holds a QPointer, which
    // turns null when the portal is destroyed. Each run reads the hot keys anew from the settings.
    const QPointer<GlobalShortcutsPortal> bound = portal.get();
    const auto bind = [bound] {
        if (bound)
            bound->Bind(ActionBindings(Settings().hotKeys));
    };
    options.SetHotKeysHook(bind);
    bind();
    return portal;
}

} // namespace velkin
