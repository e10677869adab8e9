#pragma once

#include "capture/CaptureFlows.h"

#include <QBasicTimer>
#include <QDeadlineTimer>
#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QProcess>

#include <optional>
#include <string>

namespace velkin {

class InputPlatform;

// The desktop as the grab and fill flows use it: key strokes and the pointer through the
// input backend (XTest), the clipboard and the selection through Qt, programs started
// directly and addresses handed to the desktop's opener.
//
// A paste offers its text on the clipboard only for as long as the paste needs: once the
// target has asked for the text (and a moment later, since a program may ask more than once
// for one paste), or at the latest after a few seconds, the text the clipboard held before
// is put back, or the clipboard is emptied when it held none. A login or password never
// stays behind on the clipboard that way.
//
// As a Wayland client the program has no clipboard of its own while another window has the
// focus, so there the text is offered by wl-copy (the data-control protocol). No request for it
// can be seen there, so it goes a moment after the paste's keys were sent, or at the latest
// after the same few seconds. Its one MIME type is the text; the mark for clipboard managers
// cannot go with it.
class DesktopFill final : public QObject, public FillDesktop {
    Q_OBJECT
public:
    explicit DesktopFill(InputPlatform& input);
    ~DesktopFill() override;

    // ---- BrowserDesktop ----
    void Pause(int milliseconds) override;
    Point PointerPosition() override;
    void MovePointer(Point point) override;
    void LeftButton(bool press) override;
    void Key(std::uint8_t virtualKey, bool press) override;
    std::optional<std::string> ClipboardText() override;

    // ---- FillDesktop ----
    std::optional<std::string> SelectionText() override;
    bool OfferPaste(const std::string& text, bool secret) override;
    bool StartProgram(const std::string& executable, const std::string& argument) override;
    bool OpenWithDesktop(const std::string& address) override;

    // Whether a pasted text is still on offer (its restore has not run yet).
    bool PasteOnOffer() const { return m_offer != nullptr || m_wlOffer != nullptr; }
    // Puts back what the clipboard held before the paste, if the paste still owns it.
    void RestoreClipboard();

protected:
    void timerEvent(QTimerEvent* e) override;

private:
    void OnPasteTaken();
    bool OfferPasteThroughWlCopy(const std::string& text);
    void RestoreWlClipboard();

    InputPlatform& m_input;
    QPointer<QMimeData> m_offer;           // the clipboard's data while a paste is on offer
    std::optional<QString> m_previousText; // what the clipboard held before it
    QPointer<QProcess> m_wlOffer;          // the wl-copy serving a paste on Wayland
    const bool m_wayland;
    QBasicTimer m_restore;
    QDeadlineTimer m_offerEnds;
};

} // namespace velkin
