/*
 * Finds web and mail addresses in plain text and makes them usable in a note. FindLinks is the one
 * scanner: highlightBlock runs it over a paragraph to colour the links, and LinkAt runs it again
 * over the paragraph at a position to tell which address lies there. Nothing is remembered between
 * the two, so they agree as long as they are given the same text.
 */
#include "ui/editor/CHyperLink.h"

#include "ui/OpenAddress.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <array>

namespace velkin {
namespace {

constexpr std::array<QLatin1StringView, 7> kStarts = {QLatin1StringView("http://"), QLatin1StringView("https://"),
                                                      QLatin1StringView("ftp://"),  QLatin1StringView("file://"),
                                                      QLatin1StringView("mailto:"), QLatin1StringView("news:"),
                                                      QLatin1StringView("www.")};

bool EndsLink(QChar c) {
    return c.isSpace() || c == u'<' || c == u'>' || c == u'"';
}

bool ClosesSentence(QChar c) {
    return QStringView(u".,;:!?)]}'").contains(c);
}

// The length of the scheme or "www." that opens a link at `at`, or 0. A link begins at the
// start of a word only, so "xhttp://" holds none.
qsizetype StartAt(QStringView text, qsizetype at) {
    if (at > 0 && text[at - 1].isLetterOrNumber())
        return 0;
    for (const QLatin1StringView start : kStarts)
        if (text.mid(at).startsWith(start, Qt::CaseInsensitive))
            return start.size();
    return 0;
}

} // namespace

std::vector<LinkSpan> FindLinks(QStringView text) {
    std::vector<LinkSpan> links;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype prefix = StartAt(text, at);
        if (prefix == 0) {
            ++at;
            continue;
        }
        qsizetype end = at + prefix;
        while (end < text.size() && !EndsLink(text[end]))
            ++end;
        qsizetype last = end;
        while (last > at + prefix && ClosesSentence(text[last - 1]))
            --last;
        if (last > at + prefix)
            links.push_back({at, last - at});
        // The scan goes on after the whole run, trimmed characters included, and it moves forward
        // because the run holds at least the prefix.
        at = end;
    }
    return links;
}

CHyperLink::CHyperLink(QTextDocument* document) : QSyntaxHighlighter(document) {}

void CHyperLink::highlightBlock(const QString& text) {
    QTextCharFormat link;
    link.setFontUnderline(true);
    link.setForeground(QColor(0, 0, 255));
    for (const LinkSpan& span : FindLinks(text))
        setFormat(static_cast<int>(span.start), static_cast<int>(span.length), link);
}

QString CHyperLink::LinkAt(const QTextDocument* document, int position) {
    const QTextBlock block = document->findBlock(position);
    if (!block.isValid())
        return {};
    const QString text = block.text();
    // The spans count from the start of the block, the position from the start of the document.
    const qsizetype inBlock = position - block.position();
    for (const LinkSpan& span : FindLinks(text))
        if (inBlock >= span.start && inBlock < span.start + span.length)
            return text.mid(span.start, span.length);
    return {};
}

void CHyperLink::Open(const QString& address) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    OpenAddress(address.toStdString(), "");
    QGuiApplication::restoreOverrideCursor();
}

} // namespace velkin
