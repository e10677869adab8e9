// The crash loop: starts crash_child on one database file, kills it with SIGKILL at a random
// moment, then opens the file with its key, checks its integrity and that every change the
// child reported committed is there; round after round on the same file. A real velkin-syncd
// on loopback, started once, serves the child's sync runs.
//
//   crash_loop [--seed S | --random-seeds K] [--rounds N] [--rounds-per-seed R] [--max-delay-ms M]
//
// Each seed runs its rounds on a database and a server account of its own, so that it does not
// depend on the seeds before it. Without options the loop runs the fixed seeds below, R (25)
// rounds each. --rounds N runs N rounds in all: the fixed seeds first, then random seeds, R
// rounds each; --random-seeds K adds K random seeds after the fixed ones. --seed S runs S
// alone, R rounds or N with --rounds. Every seed is printed before its rounds, and a seed that
// fails is printed with the command line that replays it.
//
// A seed fixes each round's child seed and kill moment; how far a child gets before its kill
// still depends on the machine, so a replay repeats the rounds closely, not exactly.

#include "store/ItemStore.h"
#include "store/sql/CppSQLite3DB.h"
#include "tests/crash/CrashWork.h"
#include "tests/support/TempDir.h"
#include "tests/support/Version5Writer.h"
#include "tests/support/server/SyncdProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace velkin::crash {
namespace {

struct Item {
    std::string title, doc;
    bool trashed = false;
    bool operator==(const Item&) const = default;
};

// A tree row, every field a sync run carries.
struct Link {
    std::string parent, previous;
    uint32_t children = 0;
    int expand = 0;
    bool operator==(const Link&) const = default;
};

std::string Describe(const Link& l) {
    return "(parent " + (l.parent.empty() ? "-" : l.parent) + ", previous " + (l.previous.empty() ? "-" : l.previous) +
           ", " + std::to_string(l.children) + " children, expand " + std::to_string(l.expand) + ")";
}

// The tree rows one sync run read to upload, as the child reported them before the run.
using Upload = std::map<std::string, Link>;

// What the file must hold: the state found after the last round, with every change reported
// committed since then applied to it.
struct Model {
    std::map<std::string, Item> items;
    std::set<std::string> deleted;
    std::map<std::string, Link> tree; // the rows of the last tree save
    std::array<int, kImportItems> imported{};
    std::string password;
    // A sync run was cut off (or failed), so the server may hold an upload this file never
    // marked as sent; the next run that commits receives those rows back.
    bool syncCutOff = false;
    bool echoReceived = false;
    // The tree rows of those runs' uploads, kept until a run commits.
    std::vector<Upload> unacknowledged;
    // Per tree row, the uploaded versions a run that committed since the last check may have
    // brought back: only those count as its echo. A later tree save of the row takes them away.
    std::map<std::string, std::vector<Link>> echoable;
};

// One operation as the child announced it.
struct Op {
    std::string kind;
    std::vector<std::string> words;
};

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string Unnamed(const std::string& w) {
    return w == "-" ? std::string() : w;
}

void Remove(Model& m, const std::string& uuid) {
    auto it = m.items.find(uuid);
    if (it != m.items.end()) {
        for (int k = 0; k < kImportItems; ++k)
            if (it->second.title == ImportTitle(k))
                --m.imported[k];
        m.items.erase(it);
    }
    m.deleted.insert(uuid);
    m.tree.erase(uuid);
    m.echoable.erase(uuid);
}

// The rows a "B SYNC" line lists: a count, then uuid, parent, previous, children and expand of
// each.
Upload ParseUpload(const std::vector<std::string>& w) {
    Upload upload;
    if (w.empty())
        return upload;
    const size_t rows = std::stoul(w[0]);
    for (size_t i = 0, at = 1; i < rows && at + 4 < w.size(); ++i, at += 5)
        upload[w[at]] = Link{Unnamed(w[at + 1]), Unnamed(w[at + 2]), static_cast<uint32_t>(std::stoul(w[at + 3])),
                             std::stoi(w[at + 4])};
    return upload;
}

// `extra` holds the uuid and tag of a commit line ("C NEW uuid tag").
void Apply(Model& m, const Op& op, const std::vector<std::string>& extra) {
    const auto& w = op.words;
    if (op.kind == "NEW") {
        if (extra.size() == 2) {
            const uint64_t tag = std::strtoull(extra[1].c_str(), nullptr, 16);
            m.items[extra[0]] = Item{ItemTitle(tag), ItemDoc(tag)};
        }
    } else if (op.kind == "DOC") {
        m.items[w[0]].doc = ItemDoc(std::strtoull(w[1].c_str(), nullptr, 16));
    } else if (op.kind == "DEL") {
        Remove(m, w[0]);
    } else if (op.kind == "TREE") {
        m.tree.clear();
        size_t at = 0;
        const size_t rows = std::stoul(w[at++]);
        for (size_t i = 0; i < rows; ++i, at += 3) {
            m.tree[w[at]] = Link{Unnamed(w[at + 1]), Unnamed(w[at + 2])};
            // Saved over whatever a run brought back.
            m.echoable.erase(w[at]);
        }
        // The child counts each row's children and opens every row that has some.
        for (const auto& entry : m.tree)
            if (auto parent = m.tree.find(entry.second.parent); parent != m.tree.end()) {
                ++parent->second.children;
                parent->second.expand = 1;
            }
        const size_t trashed = std::stoul(w[at++]);
        for (size_t i = 0; i < trashed; ++i)
            m.items[w[at + i]].trashed = true;
    } else if (op.kind == "EMPTY") {
        std::vector<std::string> gone;
        for (const auto& [uuid, item] : m.items)
            if (item.trashed)
                gone.push_back(uuid);
        for (const auto& uuid : gone)
            Remove(m, uuid);
    } else if (op.kind == "IMPORT") {
        for (int& n : m.imported)
            ++n;
    } else if (op.kind == "REKEY") {
        m.password = w[0];
    } else if (op.kind == "SYNC") {
        for (const Upload& upload : m.unacknowledged)
            for (const auto& [uuid, link] : upload)
                m.echoable[uuid].push_back(link);
        m.unacknowledged.clear();
        m.echoReceived = m.echoReceived || m.syncCutOff;
        m.syncCutOff = false;
    }
}

struct Found {
    std::map<std::string, Item> items; // live and trashed, without conflict copies
    std::map<std::string, Link> tree;
    // Per item, the copies of its local versions that a sync run set aside.
    std::map<std::string, std::vector<Item>> conflictCopies;
    std::string integrity;
};

std::optional<Found> Read(ItemStore& store) {
    auto db = store.Connect();
    if (!db)
        return std::nullopt;
    Found f;
    {
        CppSQLite3Query q = db->execQuery("PRAGMA integrity_check;");
        for (; !q.eof(); q.nextRow())
            f.integrity += std::string(f.integrity.empty() ? "" : "; ") + q.getStringField(0);
    }
    if (f.integrity != "ok")
        return f;
    {
        CppSQLite3Query q = db->execQuery("SELECT i.szUuid,n8State,n8Conflict,szUuidConflictWith FROM vk_item i "
                                          "LEFT JOIN vk_conflict c ON c.szUuid=i.szUuid;");
        for (; !q.eof(); q.nextRow()) {
            const std::string uuid = q.getStringField(0);
            const auto detail = store.LoadItem(uuid, "");
            Item item;
            item.title = detail ? detail->title : "<unreadable>";
            item.doc = detail ? detail->doc : "<unreadable>";
            item.trashed = q.getIntField(1) == 2;
            if (q.getIntField(2) >= 2)
                f.conflictCopies[q.getStringField(3)].push_back(item);
            else
                f.items[uuid] = item;
        }
    }
    CppSQLite3Query q = db->execQuery("SELECT szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand FROM vk_tree;");
    for (; !q.eof(); q.nextRow())
        f.tree[q.getStringField(0)] =
            Link{q.getStringField(1), q.getStringField(2), static_cast<uint32_t>(q.getInt64Field(3)), q.getIntField(4)};
    return f;
}

int ImportIndex(const std::string& title) {
    for (int k = 0; k < kImportItems; ++k)
        if (title == ImportTitle(k))
            return k;
    return -1;
}

struct Comparison {
    std::vector<std::string> lost;
    // Items whose committed version a sync run moved to a conflict copy, because the server
    // sent back the rows of an earlier run that was killed before it committed here.
    long setAside = 0;
    // Tree rows that such a run set back to the row of that earlier upload, field for field, as
    // the server's position wins over the local one.
    long treeEchoed = 0;
};

// The committed changes of `m` that `f` lacks; `extraAllowed` new items of unknown identity
// (a creation that was cut off may or may not have landed).
Comparison Compare(const Model& m, const Found& f, size_t extraAllowed) {
    Comparison c;
    std::vector<std::string>& lost = c.lost;
    for (const auto& [uuid, item] : m.items) {
        auto it = f.items.find(uuid);
        auto copies = f.conflictCopies.find(uuid);
        // The texts may live on in a copy while later changes (the trash) went to the item.
        const Item& expected = item;
        auto keptIn = [&](const Item& copy) {
            return copy == expected ||
                   (copy.title == expected.title && copy.doc == expected.doc && it->second.trashed == expected.trashed);
        };
        if (it != f.items.end() && !(it->second == item) && copies != f.conflictCopies.end() &&
            std::any_of(copies->second.begin(), copies->second.end(), keptIn))
            ++c.setAside;
        else if (it == f.items.end())
            lost.push_back("item " + uuid + " is missing");
        else if (it->second.title != item.title)
            lost.push_back("item " + uuid + " has another title");
        else if (it->second.doc != item.doc)
            lost.push_back("item " + uuid + " has another text");
        else if (it->second.trashed != item.trashed)
            lost.push_back("item " + uuid + (item.trashed ? " is not in the trash" : " is in the trash"));
    }
    // An item the user put into the trash whose local version such a run moved to a copy: the
    // item holds the server's version again, out of the trash, so emptying the trash left it.
    std::set<std::string> backWithCopy;
    for (const auto& uuid : m.deleted) {
        if (!f.items.count(uuid))
            continue;
        auto copies = f.conflictCopies.find(uuid);
        if (m.echoReceived && copies != f.conflictCopies.end() &&
            std::any_of(copies->second.begin(), copies->second.end(), [](const Item& i) { return i.trashed; })) {
            backWithCopy.insert(uuid);
            ++c.setAside;
        } else {
            lost.push_back("deleted item " + uuid + " is back");
        }
    }
    for (const auto& [uuid, link] : m.tree) {
        if (!m.items.count(uuid))
            continue;
        auto it = f.tree.find(uuid);
        if (it == f.tree.end()) {
            lost.push_back("tree row of " + uuid + " is missing");
            continue;
        }
        if (it->second == link)
            continue;
        // Back as one of the uploads the server may have held: an echo. Anything else is a
        // change nobody made.
        auto echo = m.echoable.find(uuid);
        if (echo != m.echoable.end() &&
            std::find(echo->second.begin(), echo->second.end(), it->second) != echo->second.end())
            ++c.treeEchoed;
        else
            lost.push_back("tree row of " + uuid + " is " + Describe(it->second) + ", saved " + Describe(link) +
                           (echo == m.echoable.end() ? std::string()
                                                     : ", and none of the " + std::to_string(echo->second.size()) +
                                                           " uploads of it that could come back was so"));
    }
    std::array<int, kImportItems> imported{};
    size_t extra = 0;
    for (const auto& [uuid, item] : f.items) {
        const int k = ImportIndex(item.title);
        if (backWithCopy.count(uuid))
            continue;
        if (k >= 0)
            ++imported[k];
        else if (!m.items.count(uuid))
            ++extra;
    }
    for (int k = 0; k < kImportItems; ++k)
        if (imported[k] != m.imported[k])
            lost.push_back("imported item " + std::to_string(k) + ": " + std::to_string(imported[k]) + " copies, " +
                           std::to_string(m.imported[k]) + " expected");
    if (extra > extraAllowed)
        lost.push_back(std::to_string(extra) + " items nobody made");
    return c;
}

// The state found, as the next round's starting point.
void Adopt(Model& m, const Found& f) {
    m.items = f.items;
    for (const auto& [uuid, item] : f.items)
        m.deleted.erase(uuid);
    for (auto& [uuid, link] : m.tree)
        if (auto it = f.tree.find(uuid); it != f.tree.end())
            link = it->second;
    m.echoReceived = false;
    m.echoable.clear();
    for (int k = 0; k < kImportItems; ++k)
        m.imported[k] = 0;
    for (const auto& [uuid, item] : f.items)
        if (const int k = ImportIndex(item.title); k >= 0)
            ++m.imported[k];
}

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Start(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    ::close(fds[1]);
    return Child{pid, fds[0]};
}

struct Totals {
    long rounds = 0, kills = 0, integrityFailures = 0, lostChanges = 0, childFailures = 0, setAside = 0, treeEchoed = 0;
    std::map<std::string, long> committed, cutOff, failed;

    void Add(const Totals& t) {
        rounds += t.rounds;
        kills += t.kills;
        integrityFailures += t.integrityFailures;
        lostChanges += t.lostChanges;
        childFailures += t.childFailures;
        setAside += t.setAside;
        treeEchoed += t.treeEchoed;
        for (const auto& [kind, n] : t.committed)
            committed[kind] += n;
        for (const auto& [kind, n] : t.cutOff)
            cutOff[kind] += n;
        for (const auto& [kind, n] : t.failed)
            failed[kind] += n;
    }
};

void Print(const Totals& t) {
    std::printf("  committed versions kept in conflict copies (after a lost acknowledgement): %ld\n", t.setAside);
    std::printf("  tree rows set back to an earlier upload of the same row (after a lost acknowledgement): %ld\n",
                t.treeEchoed);
    std::printf("  committed:");
    for (const auto& [kind, n] : t.committed)
        std::printf(" %s %ld", kind.c_str(), n);
    std::printf("\n  cut off by the kill:");
    for (const auto& [kind, n] : t.cutOff)
        std::printf(" %s %ld", kind.c_str(), n);
    std::printf("\n  refused:");
    for (const auto& [kind, n] : t.failed)
        std::printf(" %s %ld", kind.c_str(), n);
    std::printf("\n");
}

// The fixed seeds every run starts with, 25 rounds each by default. Under the sanitizers their
// rounds between them cut off every kind of operation, and bring tree rows back from uploads
// whose acknowledgement the kill took.
constexpr uint64_t kFixedSeeds[] = {7411, 90210, 271828, 3141592};
constexpr long kRoundsPerSeed = 25;

struct SeedResult {
    bool clean = false;
    long rounds = 0; // the rounds run, up to and with a failed one
};

// The rounds of one seed, on a database and a server account of their own.
class Loop {
public:
    Loop(server::testing::SyncdProcess& server, std::string account, uint64_t seed, long rounds, int maxDelayMs)
        : m_account(std::move(account)), m_seed(seed), m_rounds(rounds), m_maxDelayMs(maxDelayMs) {
        server.AddUser(m_account, kAccountPassword);
        m_port = server.Port();
        m_caFile = server.CaFile();
    }

    SeedResult Run(Totals& all) {
        std::printf("crash loop: seed %llu, %ld rounds\n", static_cast<unsigned long long>(m_seed), m_rounds);
        std::fflush(stdout);
        const auto began = std::chrono::steady_clock::now();
        MakeFiles();

        std::mt19937_64 rng(m_seed);
        for (long round = 1; round <= m_rounds; ++round) {
            const uint64_t childSeed = rng();
            // One round in eight runs long enough for a whole sync run that binds or joins a
            // notebook, which takes seconds under the sanitizers.
            const int longest = std::uniform_int_distribution<int>(0, 7)(rng) == 0 ? 8 * m_maxDelayMs : m_maxDelayMs;
            const int delayMs = std::uniform_int_distribution<int>(1, longest)(rng);
            if (!Round(round, childSeed, delayMs))
                break;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("crash loop: seed %llu: rounds %ld, kills %ld, integrity failures %ld, lost committed changes %ld, "
                    "child failures %ld, %.0f s\n",
                    static_cast<unsigned long long>(m_seed), m_totals.rounds, m_totals.kills,
                    m_totals.integrityFailures, m_totals.lostChanges, m_totals.childFailures, seconds);
        Print(m_totals);
        all.Add(m_totals);
        SeedResult result;
        result.rounds = m_totals.rounds;
        result.clean = m_totals.integrityFailures == 0 && m_totals.lostChanges == 0 && m_totals.childFailures == 0 &&
                       m_totals.rounds == m_rounds;
        if (!result.clean)
            std::printf("crash loop: seed %llu failed in round %ld; the files are kept in %s\n",
                        static_cast<unsigned long long>(m_seed), m_totals.rounds, Keep().c_str());
        std::fflush(stdout);
        return result;
    }

private:
    static constexpr const char* kAccountPassword = "account password";
    static constexpr const char* kImportPassword = "import password";

    void MakeFiles() {
        m_path = m_dir.File("crash.velkin");
        m_importPath = m_dir.File("import.velkin");
        ItemStore source;
        source.SetKeyMaterial(velkin::testing::TestKeyMaterial());
        if (!source.CreateDatabase(m_importPath, kImportPassword, ""))
            throw std::runtime_error("cannot make the import database");
        for (int k = 0; k < kImportItems; ++k)
            if (!source.CreateItem(ImportTitle(k), ImportDoc(k)))
                throw std::runtime_error("cannot write the import database");
        m_model.password = "password-0";
        ItemStore store;
        store.SetKeyMaterial(velkin::testing::TestKeyMaterial());
        if (!store.CreateDatabase(m_path, m_model.password, ""))
            throw std::runtime_error("cannot make the database");
    }

    // Runs and kills one child and checks the file; false when the loop cannot go on.
    bool Round(long round, uint64_t childSeed, int delayMs) {
        ++m_totals.rounds;
        Child child =
            Start({CRASH_CHILD_PATH, m_path, m_model.password, std::to_string(childSeed), std::to_string(m_port),
                   m_caFile, m_account, kAccountPassword, m_importPath, kImportPassword});
        std::string output;
        bool ended = false;
        // The kill moment counts from the child's "R" (its database is open), so that the
        // start-up, slow under the sanitizers, does not take most of the kills.
        std::optional<std::chrono::steady_clock::time_point> deadline;
        const auto startBy = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        char buffer[65536];
        for (;;) {
            if (!deadline && (output.rfind("R\n", 0) == 0 || output.find("\nR\n") != std::string::npos))
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.value_or(startBy) -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{child.out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0)
                continue;
            const ssize_t n = ::read(child.out, buffer, sizeof buffer);
            if (n <= 0) {
                ended = true;
                break;
            }
            output.append(buffer, static_cast<size_t>(n));
        }
        ::kill(child.pid, SIGKILL);
        for (ssize_t n; (n = ::read(child.out, buffer, sizeof buffer)) > 0;)
            output.append(buffer, static_cast<size_t>(n));
        ::close(child.out);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        if (ended || !deadline || !WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
            ++m_totals.childFailures;
            std::printf("round %ld (child seed %llu): the child ended by itself (status %d)\n%s", round,
                        static_cast<unsigned long long>(childSeed), status, output.c_str());
            return false;
        }
        ++m_totals.kills;
        // Every report, for the files kept after a finding.
        if (FILE* log = std::fopen(m_dir.File("reports.log").c_str(), "a")) {
            std::fprintf(log, "round %ld child seed %llu kill after %d ms\n%s\n", round,
                         static_cast<unsigned long long>(childSeed), delayMs, output.c_str());
            std::fclose(log);
        }

        // Only whole lines count: a report cut off by the kill was never made.
        std::optional<Op> pending;
        size_t start = 0;
        for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
            std::vector<std::string> w = Words(output.substr(start, end - start));
            if (w.empty())
                continue;
            if (w[0] == "B" && w.size() >= 2) {
                pending = Op{w[1], std::vector<std::string>(w.begin() + 2, w.end())};
            } else if (w[0] == "C" && pending) {
                Apply(m_model, *pending, std::vector<std::string>(w.begin() + std::min<size_t>(2, w.size()), w.end()));
                ++m_totals.committed[pending->kind];
                pending.reset();
            } else if (w[0] == "F" && pending) {
                ++m_totals.failed[pending->kind];
                // A run that failed after its upload went out may have been stored all the same.
                if (pending->kind == "SYNC" && w.size() > 3 && w[3] == "sent") {
                    m_model.unacknowledged.push_back(ParseUpload(pending->words));
                    m_model.syncCutOff = true;
                }
                pending.reset();
            } else if (w[0] == "X") {
                ++m_totals.childFailures;
                std::printf("round %ld: the child could not start: %s\n", round, output.c_str() + start);
                return false;
            }
        }
        if (pending)
            ++m_totals.cutOff[pending->kind];

        // Either the cut-off operation landed whole or not at all.
        Model after = m_model;
        size_t extraAfter = 0;
        if (pending) {
            Apply(after, *pending, {});
            if (pending->kind == "NEW")
                extraAfter = 1;
        }
        ItemStore store;
        store.SetKeyMaterial(velkin::testing::TestKeyMaterial());
        const Model* opened = nullptr;
        if (store.Open(m_path, m_model.password) == kOpenOk)
            opened = &m_model;
        else if (pending && pending->kind == "REKEY" && store.Open(m_path, after.password) == kOpenOk)
            opened = &after;
        if (!opened) {
            ++m_totals.integrityFailures;
            std::printf("round %ld (child seed %llu, kill after %d ms): the file does not open with its key\n", round,
                        static_cast<unsigned long long>(childSeed), delayMs);
            return false;
        }
        const auto found = Read(store);
        if (!found || found->integrity != "ok") {
            ++m_totals.integrityFailures;
            std::printf("round %ld (child seed %llu, kill after %d ms): integrity check: %s\n", round,
                        static_cast<unsigned long long>(childSeed), delayMs,
                        found ? found->integrity.c_str() : "no connection");
            return false;
        }
        Comparison compared = Compare(*opened, *found, opened == &after ? extraAfter : 0);
        const Model* matched = opened;
        if (!compared.lost.empty() && pending && opened == &m_model) {
            Comparison other = Compare(after, *found, extraAfter);
            if (other.lost.size() < compared.lost.size()) {
                compared = std::move(other);
                matched = &after;
            }
        }
        const std::vector<std::string>& lost = compared.lost;
        m_totals.setAside += compared.setAside;
        m_totals.treeEchoed += compared.treeEchoed;
        if (!lost.empty()) {
            m_totals.lostChanges += static_cast<long>(lost.size());
            std::printf("round %ld (child seed %llu, kill after %d ms, cut off: %s):\n", round,
                        static_cast<unsigned long long>(childSeed), delayMs, pending ? pending->kind.c_str() : "none");
            for (const auto& l : lost)
                std::printf("  %s\n", l.c_str());
            return false;
        }
        if (matched == &after)
            m_model = after;
        if (pending && pending->kind == "SYNC") {
            m_model.unacknowledged.push_back(ParseUpload(pending->words));
            m_model.syncCutOff = true;
        }
        Adopt(m_model, *found);
        if (round % 50 == 0) {
            std::printf("round %ld: %zu items; so far %ld kills, %ld integrity failures, %ld lost committed changes\n",
                        round, m_model.items.size(), m_totals.kills, m_totals.integrityFailures, m_totals.lostChanges);
            std::fflush(stdout);
        }
        return true;
    }

    // The database and its journal, copied where they outlive the run.
    std::string Keep() {
        const std::string kept = (std::filesystem::temp_directory_path() /
                                  ("velkin-crash-" + std::to_string(m_seed) + "-" + std::to_string(::getpid())))
                                     .string();
        std::filesystem::create_directories(kept);
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            if (entry.is_regular_file())
                std::filesystem::copy_file(entry.path(), kept + "/" + entry.path().filename().string(),
                                           std::filesystem::copy_options::overwrite_existing);
        std::printf("crash loop: database password \"%s\"\n", m_model.password.c_str());
        return kept;
    }

    std::string m_account;
    uint64_t m_seed;
    long m_rounds;
    int m_maxDelayMs;
    TempDir m_dir;
    std::string m_path, m_importPath, m_caFile;
    int m_port = 0;
    Model m_model;
    Totals m_totals;
};

} // namespace
} // namespace velkin::crash

namespace {

bool Number(const char* text, uint64_t& value) {
    if (!text || !*text || *text == '-')
        return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    value = v;
    return true;
}

int Usage() {
    std::fprintf(stderr, "usage: crash_loop [--seed S | --random-seeds K] [--rounds N] [--rounds-per-seed R] "
                         "[--max-delay-ms M]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace velkin::crash;
    std::optional<uint64_t> seed, rounds;
    uint64_t randomSeeds = 0, perSeed = kRoundsPerSeed, maxDelayMs = 1000;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        uint64_t value = 0;
        if (i + 1 >= argc || !Number(argv[i + 1], value))
            return Usage();
        if (name == "--seed")
            seed = value;
        else if (name == "--rounds" && value > 0)
            rounds = value;
        else if (name == "--random-seeds")
            randomSeeds = value;
        else if (name == "--rounds-per-seed" && value > 0 && value <= 1000000)
            perSeed = value;
        else if (name == "--max-delay-ms" && value > 0 && value <= 600000)
            maxDelayMs = value;
        else
            return Usage();
    }
    if (seed && randomSeeds > 0)
        return Usage();

    // Which seeds run, and how many rounds each.
    struct Planned {
        uint64_t seed;
        long rounds;
        bool random;
    };
    std::vector<Planned> plan;
    std::random_device randomDevice;
    auto randomSeed = [&] { return (static_cast<uint64_t>(randomDevice()) << 32 | randomDevice()) % 1000000000000ull; };
    if (seed) {
        plan.push_back({*seed, static_cast<long>(rounds.value_or(perSeed)), false});
    } else {
        for (const uint64_t s : kFixedSeeds)
            plan.push_back({s, static_cast<long>(perSeed), false});
        for (uint64_t k = 0; k < randomSeeds; ++k)
            plan.push_back({randomSeed(), static_cast<long>(perSeed), true});
        if (rounds) {
            // N rounds in all: the plan cut there, or random seeds added up to it.
            uint64_t total = 0;
            std::vector<Planned> cut;
            for (Planned p : plan) {
                if (total >= *rounds)
                    break;
                p.rounds = static_cast<long>(std::min<uint64_t>(static_cast<uint64_t>(p.rounds), *rounds - total));
                total += static_cast<uint64_t>(p.rounds);
                cut.push_back(p);
            }
            for (; total < *rounds; total += perSeed)
                cut.push_back({randomSeed(), static_cast<long>(std::min<uint64_t>(perSeed, *rounds - total)), true});
            plan = std::move(cut);
        }
    }
    std::printf("crash loop: %zu seeds:", plan.size());
    for (const Planned& p : plan)
        std::printf(" %llu%s (%ld rounds)", static_cast<unsigned long long>(p.seed), p.random ? " random" : "",
                    p.rounds);
    std::printf("\n");
    std::fflush(stdout);

    std::signal(SIGPIPE, SIG_IGN);
    try {
        const auto began = std::chrono::steady_clock::now();
        velkin::server::testing::SyncdProcess server;
        server.Start();
        Totals all;
        std::vector<std::pair<Planned, SeedResult>> failed;
        for (size_t i = 0; i < plan.size(); ++i) {
            Loop loop(server, "crash-" + std::to_string(i) + "@example.org", plan[i].seed, plan[i].rounds,
                      static_cast<int>(maxDelayMs));
            const SeedResult r = loop.Run(all);
            if (!r.clean)
                failed.emplace_back(plan[i], r);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        std::printf("crash loop: %zu seeds, rounds %ld, kills %ld, integrity failures %ld, lost committed changes %ld, "
                    "child failures %ld, %.0f s\n",
                    plan.size(), all.rounds, all.kills, all.integrityFailures, all.lostChanges, all.childFailures,
                    seconds);
        Print(all);
        for (const auto& [p, r] : failed)
            std::printf("crash loop: seed %llu FAILED in round %ld; replay: crash_loop --seed %llu --rounds %ld%s\n",
                        static_cast<unsigned long long>(p.seed), r.rounds, static_cast<unsigned long long>(p.seed),
                        r.rounds, maxDelayMs == 1000 ? "" : (" --max-delay-ms " + std::to_string(maxDelayMs)).c_str());
        return failed.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crash loop: %s\n", e.what());
        return 1;
    }
}
