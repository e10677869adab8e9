#pragma once

#include <QString>
#include <QSyntaxHighlighter>

#include <vector>

namespace velkin {

// A web or mail address found in a note's text: where it starts and how long it is.
struct LinkSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

// The addresses in `text`: a run beginning with a scheme ("http://", "https://", "ftp://",
// "file://", "mailto:", "news:") or "www.", up to a blank or one of < > " and without the
// punctuation that closes a sentence around it.
std::vector<LinkSpan> FindLinks(QStringView text);

// Marks the addresses of a note's text as links (underlined, in the link colour) and finds the
// address under a position, so that the note box can open it.
class CHyperLink : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit CHyperLink(QTextDocument* document);

    // The address covering the character at `position` of the document, or empty.
    static QString LinkAt(const QTextDocument* document, int position);
    // Hands the address to the desktop's open action (OpenAddress), with the wait cursor.
    static void Open(const QString& address);

protected:
    void highlightBlock(const QString& text) override;
};

} // namespace velkin
