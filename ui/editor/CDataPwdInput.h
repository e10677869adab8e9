#pragma once

#include <QBasicTimer>
#include <QWidget>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace velkin {

// The password entry of the note editor for a protected item: a masked box, the ">" button,
// "Remove the password when open it" and the item's password tip. Enter and ">" hand the
// typed password to the editor (Submitted); Escape empties the box; nothing closes the entry.
class CDataPwdInput : public QWidget {
    Q_OBJECT
public:
    explicit CDataPwdInput(QWidget* parent = nullptr);
    ~CDataPwdInput() override;

    // Ready for an item: the box and the check box cleared, the tip line filled (empty
    // without a tip), shown, the box focused.
    void Prepare(const std::string& tip);
    // Empties the box (its undo history with it) and clears the check box.
    void Forget();
    // The password was wrong: the box emptied and focused, and the shake started anew.
    void Refuse();

    std::string TypedPassword() const;
    bool RemoveWhenOpened() const;
    bool Shaking() const { return m_shake.isActive(); }
    int ShakeStep() const { return m_step; }

    QLineEdit* PasswordBox() const { return m_box; }
    QToolButton* OpenButton() const { return m_open; }
    QCheckBox* RemoveBox() const { return m_remove; }
    QLabel* TipLine() const { return m_tip; }

    // The shake: 6 steps of this many milliseconds, 5 pixels left and right.
    static constexpr int kShakeInterval = 36;
    static constexpr int kShakeSteps = 6;

signals:
    void Submitted(bool removePassword);

protected:
    void timerEvent(QTimerEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLineEdit* m_box = nullptr;
    QToolButton* m_open = nullptr;
    QCheckBox* m_remove = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_tip = nullptr;
    QBasicTimer m_shake;
    int m_step = 0;
    int m_boxLeft = 0;
};

} // namespace velkin
