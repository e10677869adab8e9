/*
 * Makes the texts of a generated database from small word lists and a seeded generator. Words are
 * drawn through Pick, and titles, notes, addresses and logins are put together from them, each
 * call moving the caller's Random on. Host and TagTitle depend on an index alone, so they give the
 * same text whatever was drawn before. The results hang on the lists as well as on the seed:
 * adding, removing or moving a word changes the texts made from the same seed.
 */
#include "bench/BigDatabaseText.h"

#include <cctype>
#include <iterator>

namespace velkin::bench {
namespace {

// Enough distinct words that notes compress about as well as real prose does.
constexpr std::string_view kAscii[] = {
    "account",  "address",  "agenda",    "airport",   "album",    "answer",     "apartment", "appointment", "archive",
    "article",  "backup",   "balance",   "bank",      "battery",  "bicycle",    "birthday",  "blog",        "board",
    "book",     "booking",  "branch",    "budget",    "bug",      "build",      "cable",     "cafe",        "calendar",
    "camera",   "car",      "card",      "chapter",   "chart",    "checklist",  "chess",     "city",        "client",
    "cloud",    "coffee",   "color",     "comment",   "concert",  "contract",   "cookie",    "course",      "customer",
    "daily",    "dentist",  "design",    "dinner",    "doctor",   "document",   "domain",    "draft",       "dream",
    "driver",   "editor",   "email",     "energy",    "engine",   "event",      "exam",      "family",      "feature",
    "festival", "file",     "film",      "finance",   "flight",   "folder",     "forest",    "forum",       "friend",
    "garden",   "gift",     "guitar",    "hardware",  "health",   "history",    "holiday",   "hotel",       "house",
    "idea",     "image",    "insurance", "interview", "invoice",  "island",     "journal",   "kitchen",     "language",
    "laptop",   "lesson",   "letter",    "library",   "license",  "list",       "lunch",     "manual",      "map",
    "market",   "meeting",  "memo",      "menu",      "message",  "method",     "minutes",   "mobile",      "model",
    "monday",   "money",    "morning",   "mountain",  "movie",    "museum",     "music",     "network",     "news",
    "notebook", "number",   "office",    "order",     "package",  "paper",      "parking",   "party",       "passport",
    "payment",  "people",   "phone",     "photo",     "piano",    "plan",       "planet",    "plugin",      "poem",
    "police",   "printer",  "problem",   "product",   "profile",  "project",    "question",  "radio",       "receipt",
    "recipe",   "release",  "rent",      "report",    "research", "restaurant", "review",    "river",       "road",
    "router",   "salary",   "school",    "science",   "screen",   "script",     "search",    "season",      "server",
    "service",  "settings", "shop",      "shopping",  "signal",   "skill",      "software",  "song",        "source",
    "sport",    "spring",   "station",   "story",     "street",   "student",    "study",     "summer",      "supplier",
    "support",  "system",   "table",     "task",      "tax",      "teacher",    "team",      "telephone",   "template",
    "tennis",   "theatre",  "ticket",    "timeline",  "today",    "tomorrow",   "tool",      "tour",        "train",
    "travel",   "tree",     "trip",      "tutorial",  "update",   "upgrade",    "user",      "vacation",    "version",
    "video",    "village",  "visa",      "voice",     "wallet",   "weather",    "website",   "wedding",     "week",
    "weekend",  "window",   "winter",    "work",      "workshop", "world",      "writing",   "year",        "yoga",
    "zone",     "alpha",    "beta",      "gamma",     "delta",    "north",      "south",     "east",        "west",
    "red",      "green",    "blue",      "yellow",    "quick",    "slow",       "new",       "old",         "big",
    "small",    "first",    "last",      "next",      "early",    "late",       "main",      "open",        "closed",
    "ready",    "done",     "urgent",    "later",
};

// Each word is two characters, six bytes in UTF-8, so lengths in bytes and in characters differ in
// the generated texts.
constexpr std::string_view kChinese[] = {
    "会议", "计划", "项目", "文档", "笔记", "链接", "旅行", "学习", "工作", "家庭", "购物",
    "电影", "音乐", "银行", "账户", "密码", "网站", "地址", "日程", "报告", "问题", "答案",
    "想法", "朋友", "城市", "天气", "健康", "运动", "书籍", "新闻", "软件", "设计",
};

constexpr std::string_view kDomains[] = {".com", ".org", ".net", ".io", ".de", ".cn", ".co.uk", ".info"};

// N comes from the array itself, so a list can change length without a count to keep in step.
template <size_t N> std::string_view Pick(Random& random, const std::string_view (&words)[N]) {
    return words[static_cast<size_t>(random.Below(static_cast<int>(N)))];
}

// Only an ASCII first letter changes. In the default C locale the lead byte of a Chinese word is
// not lower case, so such a word comes back as it was.
std::string Capitalised(std::string_view word) {
    std::string out(word);
    // The cast matters: bytes above 127 may be negative as plain char, which islower and toupper
    // do not accept.
    if (!out.empty() && std::islower(static_cast<unsigned char>(out[0])))
        out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
    return out;
}

// Website `index` of the pool: the same host for the same index.
std::string Host(int index) {
    // A generator of its own keeps the host independent of the caller's stream. Two indices may
    // still happen to give the same host.
    Random random(0x5eed0000u + static_cast<uint64_t>(index));
    std::string host = random.Chance(0.6) ? "www." : "";
    host += AsciiWord(random);
    host += AsciiWord(random);
    host += Pick(random, kDomains);
    return host;
}

} // namespace

// The state itself only steps by a fixed odd number, wrapping at 64 bits, so it takes every value
// once before it repeats. The shifts and multiplications scramble a copy for the result.
uint64_t Random::Next() {
    uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// For n < 1 nothing is drawn and the stream stays where it was; n = 1 also gives 0 but uses up a
// draw. The bias of the remainder is negligible, as n is tiny beside 2^64.
int Random::Below(int n) {
    return n < 1 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n));
}

// The top 53 bits, as many as a double holds exactly, are scaled to a number from 0 up to but not
// including 1. So a probability of 0 never succeeds and 1 always does.
bool Random::Chance(double probability) {
    return static_cast<double>(Next() >> 11) * 0x1.0p-53 < probability;
}

std::string_view Word(Random& random) {
    if (random.Below(10) == 0)
        return Pick(random, kChinese);
    return AsciiWord(random);
}

std::string_view AsciiWord(Random& random) {
    return Pick(random, kAscii);
}

// The word has to stay in kAscii, as Title finds it only by chance. A drawn word is this one with
// a chance of 0.9 / 256, about 0.35%, which comes to about 2% for a title of six words. As the
// first word it is capitalised.
std::string_view SearchableWord() {
    return "garden";
}

std::string Title(Random& random, int minWords, int maxWords) {
    // For 2 to 5 words this is 2 plus a draw of 0 to 3. If maxWords is below minWords, Below gives
    // 0 and the title has minWords words.
    const int words = minWords + random.Below(maxWords - minWords + 1);
    std::string title;
    for (int i = 0; i < words; ++i) {
        if (i)
            title += ' ';
        title += i == 0 ? Capitalised(Word(random)) : std::string(Word(random));
    }
    return title;
}

std::string NoteText(Random& random, size_t bytes) {
    std::string text;
    // The text passes the wanted size by less than 200 bytes: the longest sentence has 14 words of
    // at most 11 letters, 13 separators of at most two bytes, a number and the full stop, 188
    // bytes in all. One allocation is therefore enough.
    text.reserve(bytes + 200);
    while (text.size() < bytes) {
        const int sentences = 2 + random.Below(4);
        // The size is tested between sentences only, so a text ends with a whole sentence and no
        // Chinese character is cut in two.
        for (int s = 0; s < sentences && text.size() < bytes; ++s) {
            const int words = 5 + random.Below(10);
            for (int w = 0; w < words; ++w) {
                if (w)
                    text += random.Below(12) == 0 ? ", " : " ";
                text += w == 0 ? Capitalised(Word(random)) : std::string(Word(random));
            }
            if (random.Below(20) == 0)
                text += ' ' + std::to_string(random.Below(100000));
            text += ". ";
        }
        // Turns the space after the last full stop into a line break; the next one makes the empty
        // line between paragraphs. At least one sentence has been written here, so back() is
        // valid.
        text.back() = '\n';
        text += '\n';
    }
    return text;
}

std::string Address(Random& random, int serial) {
    std::string url = random.Chance(0.9) ? "https://" : "http://";
    // About 3,000 hosts serve all links, so a large database has many links to the same website.
    url += Host(random.Below(3000));
    url += '/';
    url += AsciiWord(random);
    url += '/';
    url += AsciiWord(random);
    url += '-';
    url += AsciiWord(random);
    url += '-';
    // The words hold no hyphen or digit, so the number after the last hyphen keeps two addresses
    // apart even when all their words agree.
    url += std::to_string(serial);
    if (random.Chance(0.2)) {
        url += "?ref=";
        url += AsciiWord(random);
    }
    return url;
}

// Two logins may be equal, as nothing here depends on a serial number. The domain is one reserved
// for examples.
std::string Login(Random& random) {
    return std::string(AsciiWord(random)) + "." + std::string(AsciiWord(random)) + std::to_string(random.Below(1000)) +
           "@example.org";
}

// Gives 10 to 17 characters, repeatable from the seed. The set leaves out l, I, O, 0 and 1, which
// are easily misread.
std::string Password(Random& random) {
    static constexpr std::string_view kChars = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!#%&*+-=?";
    std::string password;
    const int length = 10 + random.Below(8);
    for (int i = 0; i < length; ++i)
        password += kChars[static_cast<size_t>(random.Below(static_cast<int>(kChars.size())))];
    return password;
}

// Takes indices from 0 up: 0 to 31 are the Chinese words, 32 to 287 the 256 ASCII words, and from
// 288 on two words are joined. Index 288 becomes 256 after the subtraction, and so words 0 and 1:
// "account-address".
std::string TagTitle(int index) {
    const int words = static_cast<int>(std::size(kAscii));
    if (index < static_cast<int>(std::size(kChinese)))
        return std::string(kChinese[static_cast<size_t>(index)]);
    index -= static_cast<int>(std::size(kChinese));
    if (index < words)
        return std::string(kAscii[static_cast<size_t>(index)]);
    return std::string(kAscii[static_cast<size_t>(index % words)]) + "-" +
           std::string(kAscii[static_cast<size_t>(index / words % words)]);
}

} // namespace velkin::bench
