#pragma once

#include <QBasicTimer>
#include <QWidget>

class QLabel;

namespace velkin {

class CVkWorkWnd;

// The small notice window: grab results slide in from the right above the taskbar and out
// again once the cursor leaves them; announcements rise from the bottom and stay until
// closed. One window is reused for every notice.
class CNotifyDlg : public QWidget {
    Q_OBJECT
public:
    // The one notice window, made on first use.
    static CNotifyDlg* Instance(CVkWorkWnd* workWindow);
    static CNotifyDlg* Existing();

    void ShowNotice(const QIcon& icon, const QString& caption, const QString& text);
    // kind 2 offers "Update now" besides "See details".
    void ShowAnnouncement(const QString& caption, const QString& text, int kind, const QString& address);

    QString Caption() const;
    QString Text() const;

protected:
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    explicit CNotifyDlg(CVkWorkWnd* workWindow);
    ~CNotifyDlg() override;
    void StopTimers();
    void SetTexts(const QString& caption, const QString& text);

    CVkWorkWnd* m_work;
    QLabel* m_icon;
    QLabel* m_caption;
    QLabel* m_text;
    QLabel* m_details;
    QLabel* m_update;
    QBasicTimer m_slideOut; // timer 1, 50 ms
    QBasicTimer m_slideIn;  // timer 2, 50 ms
    QBasicTimer m_wait;     // timer 3, 1280 ms
    QBasicTimer m_rise;     // timer 4, 50 ms
    int m_riseHeight = 60;
};

} // namespace velkin
