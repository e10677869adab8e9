#include "app/DesktopFill.h"

#include "platform/DisplayProtocol.h"
#include "platform/InputPlatform.h"
#include "platform/wayland/WlClipboard.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTimerEvent>
#include <QUrl>

#include <chrono>
#include <functional>
#include <thread>

namespace velkin {
namespace {

// How long a pasted text stays on offer when nobody asks for it, and how long after the
// last request for it: a program may ask for several formats, or twice, for one paste.
constexpr int kOfferLimitMs = 5000;
constexpr int kAfterTakenMs = 400;
// On Wayland, how long after the paste's keys the text stays: they go through the compositor
// first, and the program then asks for the text.
constexpr int kAfterPasteKeysMs = 1500;

constexpr std::uint8_t kLeftButton = 1;

// The clipboard's data during a paste: it tells when another program reads the text.
class PasteMimeData final : public QMimeData {
public:
    explicit PasteMimeData(std::function<void()> taken) : m_taken(std::move(taken)) {}

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (m_taken && mimeType.startsWith(QLatin1String("text/")))
            m_taken();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::function<void()> m_taken;
};

std::optional<std::string> TextOf(QClipboard::Mode mode) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text().toStdString();
}

} // namespace

DesktopFill::DesktopFill(InputPlatform& input)
    : m_input(input), m_wayland(CurrentDisplayProtocol() == DisplayProtocol::Wayland) {}

DesktopFill::~DesktopFill() {
    RestoreClipboard();
}

void DesktopFill::Pause(int milliseconds) {
    // A plain wait: the other program answers meanwhile, and our own event loop must not run
    // another hot key's flow in the middle of this one.
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

BrowserDesktop::Point DesktopFill::PointerPosition() {
    const std::optional<ScreenPoint> at = m_input.PointerPosition();
    return at ? Point{at->x, at->y} : Point{};
}

void DesktopFill::MovePointer(Point point) {
    m_input.SendPointerMove(point.x, point.y);
}

void DesktopFill::LeftButton(bool press) {
    m_input.SendButton(kLeftButton, press);
}

void DesktopFill::Key(std::uint8_t virtualKey, bool press) {
    const KeyStroke stroke{virtualKey, press};
    m_input.SendKeys({&stroke, 1});
    // No Wayland clipboard tells its owner of a request (and Chromium reads every new offer
    // at once, paste or not): the paste keystroke has been sent, so the text goes a moment later.
    if (m_wlOffer && m_offerEnds.remainingTime() > kAfterPasteKeysMs)
        m_restore.start(kAfterPasteKeysMs, this);
}

std::optional<std::string> DesktopFill::ClipboardText() {
    return m_wayland ? WlClipboardText() : TextOf(QClipboard::Clipboard);
}

std::optional<std::string> DesktopFill::SelectionText() {
    if (!QGuiApplication::clipboard()->supportsSelection())
        return std::nullopt;
    return TextOf(QClipboard::Selection);
}

bool DesktopFill::OfferPaste(const std::string& text, bool secret) {
    if (m_wayland)
        return OfferPasteThroughWlCopy(text);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // While an earlier paste is still on offer, the text from before that one is what comes back.
    if (!m_offer) {
        const QMimeData* before = clipboard->mimeData(QClipboard::Clipboard);
        m_previousText.reset();
        if (before && before->hasText())
            m_previousText = before->text();
    }
    auto* data = new PasteMimeData([this] { OnPasteTaken(); });
    data->setText(QString::fromStdString(text));
    // Clipboard managers (Klipper and those that follow its convention) keep no history of
    // data marked this way.
    if (secret)
        data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data, QClipboard::Clipboard); // the clipboard owns it from here
    m_offer = data;
    m_offerEnds.setRemainingTime(kOfferLimitMs);
    m_restore.start(kOfferLimitMs, this);
    return clipboard->mimeData(QClipboard::Clipboard) == data;
}

bool DesktopFill::OfferPasteThroughWlCopy(const std::string& text) {
    if (m_wlOffer) {
        // An earlier paste still on offer: its text is not what comes back.
        m_wlOffer->disconnect(this);
        m_wlOffer->kill();
        m_wlOffer->waitForFinished(1000);
        delete m_wlOffer.data();
    } else {
        const std::optional<std::string> before = WlClipboardText();
        m_previousText.reset();
        if (before)
            m_previousText = QString::fromStdString(*before);
    }
    // Empty first, so that the offer is known to be ours once the clipboard holds anything.
    WlClipboardClear();
    auto* copy = new QProcess(this);
    QStringList arguments;
    for (const std::string& a : WlPasteOfferArguments())
        arguments << QString::fromStdString(a);
    copy->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    copy->start(QStringLiteral("wl-copy"), arguments);
    m_wlOffer = copy;
    m_offerEnds.setRemainingTime(kOfferLimitMs);
    m_restore.start(kOfferLimitMs, this);
    if (!copy->waitForStarted(1000))
        return false;
    // No event loop runs until the paste is done: the text must be written out here.
    copy->write(text.data(), static_cast<qint64>(text.size()));
    while (copy->bytesToWrite() > 0 && copy->waitForBytesWritten(1000)) {
    }
    copy->closeWriteChannel();
    return WlClipboardWaitForOffer();
}

void DesktopFill::RestoreWlClipboard() {
    QProcess* copy = m_wlOffer.data();
    m_wlOffer.clear();
    copy->disconnect(this);
    // wl-copy ends by itself when another program takes the clipboard: what the user copied
    // then stays.
    if (copy->state() != QProcess::NotRunning) {
        copy->kill();
        copy->waitForFinished(1000);
        if (m_previousText)
            WlClipboardSet(m_previousText->toStdString());
        else
            WlClipboardClear();
    }
    copy->deleteLater();
    m_previousText.reset();
}

void DesktopFill::OnPasteTaken() {
    // Each request moves the restore on a little, but never past the offer's time limit: a
    // program that keeps reading the clipboard must not keep the text there.
    if ((m_offer || m_wlOffer) && m_offerEnds.remainingTime() > kAfterTakenMs)
        m_restore.start(kAfterTakenMs, this);
}

void DesktopFill::RestoreClipboard() {
    m_restore.stop();
    if (m_wlOffer)
        return RestoreWlClipboard();
    if (!m_offer)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Once the user has copied something else, that stays.
    if (clipboard->mimeData(QClipboard::Clipboard) == m_offer.data()) {
        if (m_previousText)
            clipboard->setText(*m_previousText, QClipboard::Clipboard);
        else
            clipboard->clear(QClipboard::Clipboard);
    }
    m_offer.clear();
    m_previousText.reset();
}

void DesktopFill::timerEvent(QTimerEvent* e) {
    if (e->timerId() != m_restore.timerId())
        return QObject::timerEvent(e);
    RestoreClipboard();
}

bool DesktopFill::StartProgram(const std::string& executable, const std::string& argument) {
    return QProcess::startDetached(QString::fromStdString(executable), {QString::fromStdString(argument)});
}

bool DesktopFill::OpenWithDesktop(const std::string& address) {
    const QString text = QString::fromStdString(address);
    QUrl url(text, QUrl::StrictMode);
    // A host name without a scheme is what a user would type into a browser.
    if (!url.isValid() || url.scheme().isEmpty())
        url = QUrl::fromUserInput(text);
    return url.isValid() && QDesktopServices::openUrl(url);
}

} // namespace velkin
