// Writes a planned database straight in the store's stored forms: the same scrambling,
// enciphering, verifiers, address digests and sort keys as the item operations, but in one
// transaction, so 100,000 items take seconds rather than the minutes of as many store calls.
// Two threads make the texts of the next batch of items while a third writes this one.

#include "bench/BigDatabase.h"

#include "base/Utf8.h"
#include "bench/BigDatabasePlan.h"
#include "bench/BigDatabaseText.h"
#include "config/Deployment.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "store/fields/NormaliseUrl.h"
#include "store/fields/ScrambleText.h"
#include "store/fields/SortKey.h"
#include "store/sql/CppSQLite3DB.h"
#include "store/sql/CppSQLite3Exception.h"
#include "store/sql/Transaction.h"

#include <algorithm>
#include <ctime>
#include <future>
#include <unordered_set>

namespace velkin::bench {
namespace {

constexpr size_t kTitleLimit = 175; // bytes, as the store cuts titles
// Items per batch. While one batch is written the next is being made, so the rows of at most two
// batches are in memory, however large the database is.
constexpr int kBatch = 2000;

// PlannedItem::itemPassword is an index into this list; a negative one means that the item has no
// password of its own.
const std::string kItemPasswords[kItemPasswordCount] = {"correct horse", "Tr0ub4dor&3", "秘密 2024", "letmein!"};

// The rows of one item, texts already in their stored forms.
struct ItemRows {
    std::string plainAddress;
    int64_t created = 0, updated = 0;
    int synced = 0, browser = 0;
    std::string checksum, title, titleSort, url, urlSort, urlMd5, websiteMd5, tags, pwdTip;
    std::string login, password, doc;
    int docSize = 0;
};

// What the making threads share. They only read it, so it needs no lock. The plan and the uuids
// are held by reference and must outlive every batch that is being made.
struct Making {
    const DatabasePlan& plan;
    const std::vector<std::string>& uuids;
    std::string contentKey;
    uint64_t seed = 0;
    int64_t now = 0;
};

// A comma follows each title, the last one too: two tags give "first,second,", and an item without
// tags gives an empty list.
std::string TagList(const PlannedItem& item) {
    std::string list;
    for (int t = 0; t < item.tagCount; ++t)
        list += TagTitle(item.tags[t]) + ",";
    return list;
}

// Makes the stored forms of one item from the seed, its index and the shared data alone. Each item
// has a generator of its own, so its texts do not depend on the thread or batch that makes it. The
// order of the draws is part of the result: a draw added or left out changes the values drawn
// after it for that item.
ItemRows MakeRows(const Making& m, int index) {
    const PlannedItem& item = m.plan.items[static_cast<size_t>(index)];
    Random random(m.seed * 0x100000001b3ull + static_cast<uint64_t>(index));
    ItemRows rows;
    const std::string& key = m.contentKey;
    // Contents are enciphered under the item password when there is one, else under the ContentKey.
    const std::string& contentsKey = item.itemPassword >= 0 ? kItemPasswords[item.itemPassword] : key;

    // Up to five years in seconds, 157,680,000, which still fits an int. The update time is drawn
    // from the creation time up to now: with an age of 100 it falls 0 to 100 seconds after
    // creation, never in the future.
    const int64_t age = random.Below(5 * 365 * 86400);
    rows.created = m.now - age;
    rows.updated = rows.created + random.Below(static_cast<int>(age) + 1);
    // Drawn either way, so that a bound and an unbound database get the same texts.
    const bool synced = random.Chance(0.95);
    // An empty ContentKey stands for an unbound database, in which no item is marked as synced.
    rows.synced = synced && !key.empty() ? 1 : 0;

    const std::string title = item.kind == ItemKind::Folder ? Title(random, 1, 3)
                              : item.kind == ItemKind::Link ? Title(random, 2, 9)
                                                            : Title(random, 2, 7);
    // The cut comes before both stored forms, so that the title and its sort key are made from the
    // same text. The view points into `title`, which must stay alive until both are made.
    const std::string_view plainTitle = utf8::CutAtCharBoundary(title, kTitleLimit);
    rows.title = ScrambleText(plainTitle, key);
    rows.titleSort = MakeSortKey(plainTitle);
    rows.tags = ScrambleText(TagList(item), key);

    std::string doc;
    if (item.kind == ItemKind::Folder) {
        if (random.Chance(0.5))
            doc = NoteText(random, 50 + static_cast<size_t>(random.Below(250)));
    } else {
        doc = NoteText(random, 1500 + static_cast<size_t>(random.Below(1100)));
    }
    if (item.kind == ItemKind::Link) {
        rows.plainAddress = Address(random, index);
        // The address column and its sort key come from the normalised form. The address as drawn
        // is kept in plainAddress, which goes into no column but is what NoteFacts hands to the
        // benchmarks.
        const NormalisedUrl url = NormaliseUrl(rows.plainAddress);
        rows.url = ScrambleText(url.stored, key);
        rows.urlSort = MakeSortKey(url.stored);
        rows.urlMd5 = url.urlMd5;
        rows.websiteMd5 = url.websiteMd5;
        rows.browser = random.Below(4);
        if (random.Chance(0.3)) {
            rows.login = EncipherField(Login(random), contentsKey, false);
            rows.password = EncipherField(Password(random), contentsKey, false);
        }
    }
    if (item.itemPassword >= 0) {
        // The verifier is made from the item password, and the checksum stays empty for an item
        // without one. The tip is scrambled under the ContentKey instead, so it can be read
        // without knowing the item password.
        rows.checksum = MakeVerifier(contentsKey);
        rows.pwdTip = ScrambleText("the one with " + std::string(AsciiWord(random)), key);
    }
    // The size is that of the plain text in bytes, so it is taken from `doc` and not from the
    // enciphered form.
    rows.docSize = static_cast<int>(doc.size());
    rows.doc = EncipherField(doc, contentsKey, true);
    return rows;
}

// Makes the items from `begin` up to but not including `end`, in index order. WriteItems relies on
// that order, since the rows do not carry their index.
std::vector<ItemRows> MakeRange(const Making& m, int begin, int end) {
    std::vector<ItemRows> rows;
    rows.reserve(static_cast<size_t>(end - begin));
    for (int i = begin; i < end; ++i)
        rows.push_back(MakeRows(m, i));
    return rows;
}

// The items of a batch, made by two threads (half each) while this one writes the batch before.
struct Batch {
    // Index of the batch's first item. When it equals the number of items there is no batch left,
    // and the futures are empty and must not be asked for a result.
    int begin = 0;
    std::future<std::vector<ItemRows>> halves[2];
};

// Starts both halves at once and returns without waiting. With 4,500 items the last batch begins
// at 4000, ends at 4500 and is split at 4250. The threads hold `m` by reference. Futures from
// std::async wait for their thread when destroyed, so even if writing throws, the threads are done
// before `m` goes.
Batch StartBatch(const Making& m, int begin) {
    const int end = std::min(begin + kBatch, static_cast<int>(m.plan.items.size()));
    const int middle = begin + (end - begin) / 2;
    Batch batch;
    batch.begin = begin;
    batch.halves[0] = std::async(std::launch::async, MakeRange, std::cref(m), begin, middle);
    batch.halves[1] = std::async(std::launch::async, MakeRange, std::cref(m), middle, end);
    return batch;
}

// Holds the three INSERT statements, compiled once and bound anew for each item, which spares
// parsing the SQL again for every row.
class Writer {
public:
    explicit Writer(CppSQLite3DB& db)
        : m_item(db.compileStatement(
              "INSERT INTO vk_item (szUuid,nCreateTime,nUpdateTime,n8State,bSynced,n8Browser,n8OpenUrlKey,n8PasteKey,"
              "szChecksum,szTitle,szTitleSort,szUrl,szUrlSort,szUrlMd5,szWebsiteMd5,szTags,szPwdTip) "
              "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")),
          m_doc(db.compileStatement("INSERT INTO vk_doc (szUuid,bSynced,nDocSize,szLogin,szPassword,szDoc) "
                                    "VALUES (?,?,?,?,?,?)")),
          m_tree(db.compileStatement("INSERT INTO vk_tree (szUuid,szParentUuid,szPreviousUuid,nChildren,bExpand,"
                                     "bSynced) VALUES (?,?,?,?,?,?)")) {}

    void Write(const Making& m, int index, const ItemRows& r) {
        const PlannedItem& item = m.plan.items[static_cast<size_t>(index)];
        const std::string& uuid = m.uuids[static_cast<size_t>(index)];
        // The position runs along the column list of the vk_item statement: eight single values
        // first, then the nine texts at 9 to 17. A new column has to take the same place in the
        // statement and in the binds.
        int p = 1;
        m_item.bind(p++, uuid);
        m_item.bind(p++, static_cast<long long>(r.created));
        m_item.bind(p++, static_cast<long long>(r.updated));
        m_item.bind(p++, item.state);
        m_item.bind(p++, r.synced);
        m_item.bind(p++, r.browser);
        m_item.bind(p++, item.openKey);
        m_item.bind(p++, item.pasteKey);
        for (const std::string* text :
             {&r.checksum, &r.title, &r.titleSort, &r.url, &r.urlSort, &r.urlMd5, &r.websiteMd5, &r.tags, &r.pwdTip})
            m_item.bind(p++, *text);
        m_item.execDML();
        if (!r.doc.empty() || !r.login.empty() || !r.password.empty()) {
            m_doc.bind(1, uuid);
            m_doc.bind(2, r.synced);
            m_doc.bind(3, r.docSize);
            m_doc.bind(4, r.login);
            m_doc.bind(5, r.password);
            m_doc.bind(6, r.doc);
            m_doc.execDML();
        }
        // The plan names parent and previous sibling by index, and a negative index is stored as
        // an empty string. All uuids are drawn before writing starts, so a row can name an item
        // whose own row comes later.
        if (item.inTree) {
            m_tree.bind(1, uuid);
            m_tree.bind(2, item.parent >= 0 ? m.uuids[static_cast<size_t>(item.parent)] : std::string());
            m_tree.bind(3, item.previous >= 0 ? m.uuids[static_cast<size_t>(item.previous)] : std::string());
            m_tree.bind(4, item.children);
            m_tree.bind(5, item.expand ? 1 : 0);
            m_tree.bind(6, r.synced);
            m_tree.execDML();
        }
    }

private:
    CppSQLite3Statement m_item, m_doc, m_tree;
};

// Writes one row for each tag that some item uses, with the count from the plan. The ContentKey
// must be the one the items are written with, since their tag lists are scrambled under it too.
void WriteTags(CppSQLite3DB& db, const DatabasePlan& plan, const std::string& contentKey, bool synced) {
    CppSQLite3Statement s = db.compileStatement("INSERT INTO vk_tag (szUuid,szTitle,nCounts,bSynced) VALUES (?,?,?,?)");
    for (int t = 0; t < kTagPool; ++t) {
        if (plan.tagCounts[static_cast<size_t>(t)] == 0)
            continue;
        s.bind(1, NewUuid());
        s.bind(2, ScrambleText(TagTitle(t), contentKey));
        s.bind(3, plan.tagCounts[static_cast<size_t>(t)]);
        s.bind(4, synced ? 1 : 0);
        s.execDML();
    }
}

// Notes down the items the benchmarks name, as they go by.
void NoteFacts(BigDatabaseFacts& facts, const PlannedItem& item, const std::string& uuid, const ItemRows& rows) {
    // The first match is kept, as each test below asks whether its uuid is still empty. A kind of
    // item that never turns up leaves its facts empty.
    const bool usable = item.state != 2 && item.itemPassword < 0;
    if (usable && item.kind == ItemKind::Note && facts.noteUuid.empty())
        facts.noteUuid = uuid;
    if (usable && item.kind == ItemKind::Link && !rows.login.empty() && facts.linkUuid.empty()) {
        facts.linkUuid = uuid;
        facts.storedAddress = rows.plainAddress;
    }
    if (item.kind == ItemKind::Note && item.itemPassword >= 0 && facts.protectedUuid.empty()) {
        facts.protectedUuid = uuid;
        facts.protectedPassword = kItemPasswords[item.itemPassword];
    }
}

// Binds the new database to a server key made for a content key of the seed's choosing.
bool BindServerKey(ItemStore& store, const KeyMaterial& material, const std::string& path, const std::string& password,
                   uint64_t seed, std::string& error) {
    // The key depends on the seed alone, so the same seed gives the same 14 hexadecimal digits.
    Random random(seed ^ 0xc0ffee);
    std::string contentKey;
    for (int i = 0; i < 14; ++i)
        contentKey += "0123456789abcdef"[random.Below(16)];
    const std::string serverKey = MakeServerKey(contentKey, material, BuiltinDeployment().keySalt);
    auto db = store.Connect();
    if (serverKey.empty() || !db) {
        error = "cannot make a server key";
        return false;
    }
    CppSQLite3Statement s = db->compileStatement("UPDATE vk_user SET szKeyFromServer=?");
    s.bind(1, serverKey);
    s.execDML();
    db.reset();
    // The database is opened again, and the ContentKey it then reports must be the one chosen
    // above. A server key that does not give it back fails here, before any item is enciphered
    // under a wrong key.
    if (store.Open(path, password) != kOpenOk || store.ContentKey() != contentKey) {
        error = "the server key did not bind";
        return false;
    }
    return true;
}

void WriteItems(CppSQLite3DB& db, const Making& making, BigDatabaseFacts& facts) {
    const int count = static_cast<int>(making.plan.items.size());
    Writer writer(db);
    Batch next = StartBatch(making, 0);
    while (next.begin < count) {
        std::vector<ItemRows> halves[2] = {next.halves[0].get(), next.halves[1].get()};
        const int begin = next.begin;
        // The following batch is started before this one is written, so making and writing
        // overlap. With 4,500 items `begin` goes 0, 2000, 4000; then 6000 is past the end, and a
        // batch beginning at 4500 ends the loop.
        next = begin + kBatch < count ? StartBatch(making, begin + kBatch) : Batch{count, {}};
        // Runs on across both halves, which puts each row back with its planned item and uuid.
        // Only this thread writes to the database.
        int index = begin;
        for (const std::vector<ItemRows>& half : halves) {
            for (const ItemRows& rows : half) {
                writer.Write(making, index, rows);
                const auto i = static_cast<size_t>(index++);
                NoteFacts(facts, making.plan.items[i], making.uuids[i], rows);
            }
        }
    }
}

// NewUuid called in a tight loop now and then repeats itself (about once in 10,000 calls
// here): its time-based identifiers take a fresh random clock sequence each time, and the
// timestamp steps back when more than ten are made within a microsecond. A repeat is drawn again.
std::vector<std::string> DistinctUuids(size_t count) {
    std::vector<std::string> uuids;
    std::unordered_set<std::string> seen;
    uuids.reserve(count);
    seen.reserve(count);
    while (uuids.size() < count) {
        std::string uuid = NewUuid();
        // The set keeps a copy, so the string can still be moved into the list. The insertion
        // reports false for a repeat, and the loop draws again until there are `count` different
        // ones.
        if (seen.insert(uuid).second)
            uuids.push_back(std::move(uuid));
    }
    return uuids;
}

// Fills in what the plan alone tells. The uuids, the address and the protected item's password are
// added by NoteFacts while the items are written.
BigDatabaseFacts Summarise(const DatabasePlan& plan, const std::string& contentKey) {
    BigDatabaseFacts facts;
    facts.items = static_cast<int>(plan.items.size());
    facts.folders = plan.folders;
    facts.links = plan.links;
    facts.notes = plan.notes;
    facts.protectedItems = plan.protectedItems;
    facts.trashed = plan.trashed;
    facts.hot = plan.hot;
    // Counts only tags in use, the same ones for which WriteTags makes a row.
    facts.tags =
        static_cast<int>(std::count_if(plan.tagCounts.begin(), plan.tagCounts.end(), [](int n) { return n > 0; }));
    facts.contentKey = contentKey;
    facts.itemPasswords.assign(std::begin(kItemPasswords), std::end(kItemPasswords));
    facts.searchWord = SearchableWord();
    // Of several tags used equally often, the one with the lowest number is taken.
    const auto mostUsed = std::max_element(plan.tagCounts.begin(), plan.tagCounts.end());
    facts.tagTitle = TagTitle(static_cast<int>(mostUsed - plan.tagCounts.begin()));
    return facts;
}

} // namespace

bool MakeEmptyDatabase(ItemStore& store, const KeyMaterial& material, const std::string& path,
                       const std::string& password, bool serverKey, uint64_t seed, std::string* error) {
    std::string message;
    store.SetKeyMaterial(material);
    if (!store.HasKeyMaterial()) {
        message = "the key material is not valid";
    } else if (!store.CreateDatabase(path, password, "")) {
        message = "cannot create " + path;
    } else {
        // Binding runs SQL directly and may throw; the exception becomes a message here.
        // BindServerKey reports its other failures through `message` and false.
        try {
            if (!serverKey || BindServerKey(store, material, path, password, seed, message))
                return true;
        } catch (const CppSQLite3Exception& e) {
            message = std::string("cannot bind ") + path + " to a server key: " + e.what();
        }
    }
    if (error)
        *error = message;
    return false;
}

std::optional<BigDatabaseFacts> MakeBigDatabase(ItemStore& store, const KeyMaterial& material, const std::string& path,
                                                const BigDatabaseOptions& options, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (options.items < 10)
        return fail("a big database needs at least 10 items");
    // MakeEmptyDatabase has already set `error`, so `fail` is not used here, as it would replace
    // the reason.
    if (!MakeEmptyDatabase(store, material, path, options.password, options.serverKey, options.seed, error))
        return std::nullopt;
    const DatabasePlan plan = MakePlan(options.items, options.seed);
    const std::vector<std::string> uuids = DistinctUuids(plan.items.size());
    // The ContentKey is read only now, after the binding that may have changed it. The time is
    // taken once, so that all ages count back from the same moment.
    const Making making{plan, uuids, store.ContentKey(), options.seed, static_cast<int64_t>(std::time(nullptr))};
    BigDatabaseFacts facts = Summarise(plan, making.contentKey);
    try {
        auto db = store.Connect();
        if (!db)
            return fail("cannot connect to " + path);
        // Tags and items go into one transaction, committed only when both are complete. An SQL
        // error leaves the block before the commit and is reported below.
        SqlTransaction transaction(*db);
        WriteTags(*db, plan, making.contentKey, options.serverKey);
        WriteItems(*db, making, facts);
        transaction.Commit();
    } catch (const CppSQLite3Exception& e) {
        return fail("writing " + path + " failed: " + e.what());
    }
    return facts;
}

} // namespace velkin::bench
