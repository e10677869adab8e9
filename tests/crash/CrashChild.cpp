// The work the crash loop kills: store operations on one database file, without end, each
// reported on standard output before it starts ("B …") and again once the store says it is
// committed ("C …"), as whole lines written in one call.
//
//   crash_child DB PASSWORD SEED PORT CA_FILE ACCOUNT ACCOUNT_PASSWORD IMPORT_DB IMPORT_PASSWORD

#include "store/ItemStore.h"
#include "store/records/ItemChange.h"
#include "store/records/TreeSaveBuffer.h"
#include "store/sql/CppSQLite3DB.h"
#include "sync/client/LocalSync.h"
#include "sync/client/SyncEngine.h"
#include "sync/client/TlsClient.h"
#include "tests/crash/CrashWork.h"
#include "tests/support/Version5Writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace velkin::crash {
namespace {

void Say(std::string line) {
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n <= 0)
            std::_Exit(4);
        p += n;
        left -= static_cast<size_t>(n);
    }
}

std::string Named(const std::string& uuid) {
    return uuid.empty() ? "-" : uuid;
}

class Child {
public:
    Child(char** argv)
        : m_path(argv[1]), m_password(argv[2]), m_rng(std::strtoull(argv[3], nullptr, 10)), m_port(std::atoi(argv[4])),
          m_caFile(argv[5]), m_account(argv[6]), m_accountPassword(argv[7]), m_importPath(argv[8]),
          m_importPassword(argv[9]) {}

    int Run() {
        m_store.SetKeyMaterial(velkin::testing::TestKeyMaterial());
        if (m_store.Open(m_path, m_password) != kOpenOk) {
            Say("X open");
            return 3;
        }
        ReadItems();
        Say("R");
        for (uint64_t step = 0;; ++step)
            Step();
    }

private:
    void ReadItems() {
        auto db = m_store.Connect();
        CppSQLite3Query q = db->execQuery("SELECT szUuid,n8State FROM vk_item WHERE n8Conflict<2;");
        for (; !q.eof(); q.nextRow())
            (q.getIntField(1) == 2 ? m_trashed : m_live).push_back(q.getStringField(0));
    }

    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(m_rng); }

    void Step() {
        // Fewer new items and more deletions as the file grows, so that it stays small.
        const bool crowded = m_live.size() > 40;
        const int weights[] = {
            crowded ? 4 : 30, m_live.empty() ? 0 : 20, m_live.empty() ? 0 : (crowded ? 25 : 8), 14, 5, 3, 3, 5};
        std::discrete_distribution<int> kind(std::begin(weights), std::end(weights));
        switch (kind(m_rng)) {
        case 0:
            NewItem();
            break;
        case 1:
            NewDoc();
            break;
        case 2:
            Delete();
            break;
        case 3:
            SaveTree();
            break;
        case 4:
            EmptyTrash();
            break;
        case 5:
            Import();
            break;
        case 6:
            Rekey();
            break;
        case 7:
            Sync();
            break;
        }
    }

    void NewItem() {
        const uint64_t tag = m_rng();
        Say("B NEW");
        const auto uuid = m_store.CreateItem(ItemTitle(tag), ItemDoc(tag));
        if (!uuid)
            return Say("F NEW");
        Say("C NEW " + *uuid + " " + Hex(tag));
        m_live.push_back(*uuid);
    }

    void NewDoc() {
        const std::string& uuid = m_live[Pick(m_live.size())];
        const uint64_t tag = m_rng();
        Say("B DOC " + uuid + " " + Hex(tag));
        if (!m_store.SetItemText(ItemChange::Doc, uuid, ItemDoc(tag), ""))
            return Say("F DOC");
        Say("C");
    }

    void Delete() {
        // Now and then an item from the trash.
        std::vector<std::string>& from = !m_trashed.empty() && Pick(4) == 0 ? m_trashed : m_live;
        const size_t at = Pick(from.size());
        const std::string uuid = from[at];
        Say("B DEL " + uuid);
        if (!m_store.DeleteItem(uuid))
            return Say("F DEL");
        Say("C");
        from.erase(from.begin() + static_cast<ptrdiff_t>(at));
    }

    // A new layout of some of the live items, as a forest in a random order, and a few more
    // items dropped into the trash.
    void SaveTree() {
        std::vector<std::string> order = m_live;
        std::shuffle(order.begin(), order.end(), m_rng);
        const size_t trash = std::min<size_t>(order.size(), Pick(3));
        const size_t rows = order.size() - trash == 0 ? 0 : Pick(order.size() - trash + 1);
        TreeSaveBuffer block;
        std::vector<std::string> lastChild(rows); // per row: its last child so far
        std::string lastRoot;
        for (size_t i = 0; i < rows; ++i) {
            TreeRow r;
            r.uuid = order[i];
            const bool root = i == 0 || Pick(3) == 0;
            if (root) {
                r.previousUuid = lastRoot;
                lastRoot = order[i];
            } else {
                const size_t p = Pick(i);
                r.parentUuid = order[p];
                r.previousUuid = lastChild[p];
                lastChild[p] = order[i];
                ++block.rows[p].nChildren;
                block.rows[p].bExpand = 1;
            }
            block.rows.push_back(r);
        }
        for (size_t i = 0; i < trash; ++i)
            block.trashed.emplace_back(order[order.size() - 1 - i]);
        std::string line = "B TREE " + std::to_string(block.rows.size());
        for (const TreeRow& r : block.rows)
            line += " " + std::string(r.uuid.view()) + " " + Named(std::string(r.parentUuid.view())) + " " +
                    Named(std::string(r.previousUuid.view()));
        line += " " + std::to_string(block.trashed.size());
        for (const UuidText& u : block.trashed)
            line += " " + std::string(u.view());
        Say(line);
        if (!m_store.SaveTree(block, true))
            return Say("F TREE");
        Say("C");
        for (const UuidText& u : block.trashed) {
            const std::string uuid(u.view());
            m_live.erase(std::find(m_live.begin(), m_live.end(), uuid));
            m_trashed.push_back(uuid);
        }
    }

    void EmptyTrash() {
        Say("B EMPTY");
        if (!m_store.EmptyTrash())
            return Say("F EMPTY");
        Say("C");
        m_trashed.clear();
    }

    void Import() {
        Say("B IMPORT");
        if (m_store.ImportDatabase(m_importPath, m_importPassword) != kImportOk)
            return Say("F IMPORT");
        Say("C");
    }

    void Rekey() {
        const std::string next = "password-" + Hex(m_rng()).substr(0, 8);
        Say("B REKEY " + next);
        if (!m_store.ChangePassword(m_password, next))
            return Say("F REKEY");
        Say("C");
        m_password = next;
    }

    void Sync() {
        sync::SyncRequest request;
        request.clientVersion = "0.1.0.0";
        request.account = m_account;
        request.password = m_accountPassword;
        request.host = "localhost";
        request.port = m_port;
        std::string error;
        if (!m_tls)
            m_tls = sync::TlsClientContext::Make(m_caFile, error);
        if (!m_tls) {
            Say("X tls " + error);
            std::_Exit(3);
        }
        bool sent = false;
        sync::SyncOptions options;
        options.tls = m_tls;
        options.stepTimeout = std::chrono::seconds(30);
        options.onStep = [&](sync::SyncStep step) { sent = sent || step == sync::SyncStep::UploadSent; };
        Say("B SYNC" + UploadedTree());
        sync::SyncResult r = sync::RunSync(m_store, request, options);
        // A notebook made on the server by a run that was killed before it committed here.
        if (r.resultCode == sync::kSyncChooseNotebook && !r.notebooks.empty()) {
            request.notebookAction = 1;
            request.notebookChoice = r.notebooks[0].uuid;
            r = sync::RunSync(m_store, request, options);
        }
        // "sent": the server may have stored the upload though its acknowledgement never came.
        if (r.resultCode != sync::kSyncSuccess)
            return Say("F SYNC " + std::to_string(r.resultCode) + (sent ? " sent " : " unsent ") + r.error);
        Say("C");
    }

    // The tree rows the run will upload, read as the run reads them: the loop keeps them to tell
    // a row the server sends back from this upload from any other change to it. A count, then
    // uuid, parent, previous, children and expand of each row.
    std::string UploadedTree() {
        sync::LocalData local;
        try {
            auto db = m_store.Connect();
            if (db)
                sync::ReadLocalData(*db, local);
        } catch (const std::exception&) {
            // The run cannot read them either, and uploads nothing.
            local.upload.tree.clear();
        }
        std::string line = " " + std::to_string(local.upload.tree.size());
        for (const sync::TreeRecord& r : local.upload.tree)
            line += " " + r.szUuid + " " + Named(r.szParentUuid) + " " + Named(r.szPreviousUuid) + " " +
                    std::to_string(r.nChildren) + " " + std::to_string(r.bExpand);
        return line;
    }

    ItemStore m_store;
    std::string m_path;
    std::string m_password;
    std::mt19937_64 m_rng;
    int m_port;
    std::string m_caFile, m_account, m_accountPassword, m_importPath, m_importPassword;
    std::shared_ptr<sync::TlsClientContext> m_tls;
    std::vector<std::string> m_live, m_trashed;
};

} // namespace
} // namespace velkin::crash

int main(int argc, char** argv) {
    if (argc != 10) {
        std::fprintf(stderr, "usage: crash_child DB PASSWORD SEED PORT CA_FILE ACCOUNT ACCOUNT_PASSWORD IMPORT_DB "
                             "IMPORT_PASSWORD\n");
        return 2;
    }
    return velkin::crash::Child(argv).Run();
}
