#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velkin {
class CppSQLite3DB;
}

namespace velkin::server {

struct Announcement {
    std::int64_t time = 0;
    std::string title, msg, link;
};

struct Question {
    std::string uuid;
    std::int64_t time = 0;
    std::string notebook, nickname, title, msg;
    std::string answer, answerLink; // empty while unanswered
    std::int64_t answeredAt = 0;
};

struct Release {
    std::int64_t build = 0;
    std::string version, file, md5, signature, descLink;
};

// The service's own SQLite file: announcements, comments with their answers, releases. One
// connection, used by one thread at a time.
class ServiceStore {
public:
    ServiceStore();
    ~ServiceStore();
    // Opens (and creates) the file; false with the reason in `error`.
    bool Open(const std::string& path, std::string& error);

    void AddAnnouncement(const Announcement& a);
    // The newest announcement later than `after`.
    std::optional<Announcement> NewestAnnouncementAfter(std::int64_t after);

    // False when a comment with this identifier exists already.
    bool AddQuestion(const Question& q);
    // False when no comment has this identifier.
    bool AnswerQuestion(const std::string& uuid, const std::string& answer, const std::string& link);
    std::vector<Question> Questions();
    // The answered ones among `uuids`, in the order asked.
    std::vector<Question> Answered(const std::vector<std::string>& uuids);

    void AddRelease(const Release& r);
    // The newest release with a build number above `build`.
    std::optional<Release> NewestReleaseAbove(std::int64_t build);

private:
    std::mutex m_mutex;
    std::unique_ptr<CppSQLite3DB> m_db;
};

} // namespace velkin::server
