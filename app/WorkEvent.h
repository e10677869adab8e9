#pragma once

#include <QEvent>

#include <memory>
#include <string>

namespace velkin {

// What WM_VK_DBOPENED carries: the database to import into the newly opened one (after an
// upgrade) and its password; both empty for a plain open.
struct DbOpenedRecord {
    std::string importSource;
    std::string password;
};

// A private message of the work window, posted as a queued event: its number, its two
// parameters and, for the messages that carry one, the record the receiver takes over.
class WorkEvent : public QEvent {
public:
    WorkEvent(int message, qint64 first, qint64 second, std::unique_ptr<DbOpenedRecord> record = nullptr)
        : QEvent(Type()), message(message), first(first), second(second), record(std::move(record)) {}

    static QEvent::Type Type() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    const int message;
    const qint64 first;
    const qint64 second;
    std::unique_ptr<DbOpenedRecord> record;
};

} // namespace velkin
