#pragma once

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace velkin {

// The comment to the maker: title, content and nickname. Send closes it with OK only when
// the content is not empty; the title and the nickname may be.
class CCommentDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCommentDlg(QWidget* parent = nullptr);

    QString Title() const;
    QString Content() const;
    QString Nickname() const;

private:
    void Send();

    QLineEdit* m_title;
    QPlainTextEdit* m_content;
    QLineEdit* m_nickname;
    QPushButton* m_send;
};

} // namespace velkin
