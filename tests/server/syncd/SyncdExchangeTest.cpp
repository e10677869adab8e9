/*
 * Runs velkin-syncd on each storage backend and checks what two client databases of one account
 * exchange through it. SetUp binds `a` to a new notebook and leaves `b` ready to join it, so a
 * test uploads through `a`, checks the acknowledgement, then syncs `b` and compares what arrives.
 * The order of the runs matters: each one updates the ClientDb it is given, and the last sync time
 * kept there decides what the next run brings. The last test goes below RunSync and reads the raw
 * frames through a ScriptedClient.
 */
#include "tests/support/server/ScriptedClient.h"
#include "tests/support/server/SyncdProcess.h"
#include "tests/support/sync/SampleRecords.h"

#include "store/fields/NormaliseUrl.h"
#include "store/fields/ScrambleText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace velkin::server::testing {
namespace {

using namespace velkin::sync;
using velkin::sync::testing::SampleDoc;
using velkin::sync::testing::SampleItem;
using velkin::sync::testing::SampleTag;
using velkin::sync::testing::SampleTree;
using velkin::sync::testing::Uuid;

// Sorted, because the order in which rows arrive is not part of what the tests check. Duplicates
// stay in the list, so a row sent twice makes a comparison fail.
template <class R> std::vector<std::string> Ids(const std::vector<R>& rows) {
    std::vector<std::string> ids;
    for (const R& r : rows)
        ids.push_back(r.szUuid);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A later row with the same id replaces an earlier one, so the size of the map counts distinct
// ids, not rows received.
template <class R> std::map<std::string, R> ById(const std::vector<R>& rows) {
    std::map<std::string, R> m;
    for (const R& r : rows)
        m[r.szUuid] = r;
    return m;
}

class SyncdExchange : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        server.AddUser("ann@example.org", "ann's secret");
        server.Start();
        // This run has to come first: it fills in a's notebookUuid, which `b` needs below as its
        // choice. `b` itself does not sync here, so its first run in a test is also the one that
        // joins the notebook.
        ASSERT_TRUE(Sync(a).completed);
        b.notebookAction = 1;
        b.notebookChoice = a.notebookUuid;
    }
    SyncOutcome Sync(ClientDb& db, const SyncBatch& upload = {}) {
        return RunSync(server.Port(), server.CaFile(), db, upload);
    }

    SyncdProcess server{GetParam()};
    ClientDb a{"ann@example.org", "ann's secret"};
    ClientDb b{"ann@example.org", "ann's secret"};
};

INSTANTIATE_TEST_SUITE_P(Backends, SyncdExchange, kBackends, BackendName);

// The whole exchange: what one client uploads is acknowledged id by id and reaches the other
// client in a server update, with the address digests the server made; deletions follow as
// tombstones; a run with nothing new gets stage 2 and the same server time.
TEST_P(SyncdExchange, RowsTravelFromOneClientToAnother) {
    // The key dates from the run in SetUp. Addresses and titles are uploaded scrambled with it,
    // and the server has to recover the plain address to make the digests checked below.
    const std::string contentKey = a.ContentKey();
    ASSERT_EQ(contentKey.size(), 14u);
    // Each address has its own purpose: a path and capitals, no scheme at all, a scheme that gets
    // no digests, and 17 + 300 = 317 characters, more than an 8-bit length can hold.
    const std::string plainUrls[] = {"https://Example.org/path/", "example.net", "ftp://files.example.org/x",
                                     "http://a.example/" + std::string(300, 'p')};
    SyncBatch upload;
    for (unsigned i = 0; i < 4; ++i) {
        ItemRecord item = SampleItem(i);
        item.szUrl = ScrambleText(plainUrls[i], contentKey);
        item.szTitle = ScrambleText(i == 3 ? std::string(400, 'T') : "Title", contentKey);
        upload.items.push_back(item);
        DocRecord doc = SampleDoc(i);
        doc.szLogin = std::string(300, 'l'); // beyond the 8-bit length field
        upload.docs.push_back(doc);
        upload.tree.push_back(SampleTree(i));
        upload.tags.push_back(SampleTag(i));
    }
    // Only the stated size is over the limit; the text itself has 100 bytes. This document must
    // stay the last in upload.docs, because the check of the acknowledged documents leaves out the
    // last element.
    DocRecord huge = SampleDoc(9, 100);
    huge.nDocSize = 90000; // larger than a client takes
    upload.docs.push_back(huge);
    upload.deletedItems = {Uuid(500)};

    const SyncOutcome sent = Sync(a, upload);
    ASSERT_TRUE(sent.completed) << sent.error;
    EXPECT_EQ(sent.reply.stage, 2);
    EXPECT_EQ(Sorted(sent.ack.items), Ids(upload.items));
    EXPECT_EQ(Sorted(sent.ack.tree), Ids(upload.tree));
    EXPECT_EQ(Sorted(sent.ack.docs), Ids(std::vector<DocRecord>(upload.docs.begin(), upload.docs.end() - 1)))
        << "a document over the client's limit is not acknowledged";
    EXPECT_EQ(Sorted(sent.ack.tags), Ids(upload.tags));
    EXPECT_EQ(sent.ack.deletedItems, upload.deletedItems);
    const uint32_t t1 = sent.ack.serverTime;
    EXPECT_GT(t1, 0u);

    const SyncOutcome got = Sync(b);
    ASSERT_TRUE(got.completed) << got.error;
    EXPECT_EQ(got.reply.stage, 3);
    // The client takes over the server time of the last stored run, so its next run asks only for
    // what came later.
    EXPECT_EQ(b.lastSyncTime, t1);
    const auto items = ById(got.received.items);
    ASSERT_EQ(items.size(), 4u);
    for (unsigned i = 0; i < 4; ++i) {
        // Apart from the two digests, which the server fills in, the row must come back exactly as
        // uploaded, with address and title still scrambled.
        ItemRecord expected = upload.items[i];
        const NormalisedUrl n = NormaliseUrl(plainUrls[i]);
        expected.szUrlMd5 = n.urlMd5;
        expected.szWebsiteMd5 = n.websiteMd5;
        EXPECT_EQ(items.at(expected.szUuid), expected) << plainUrls[i];
    }
    EXPECT_FALSE(items.at(Uuid(0)).szUrlMd5.empty());
    EXPECT_EQ(items.at(Uuid(0)).szWebsiteMd5, NormaliseUrl("https://Example.org").urlMd5);
    EXPECT_TRUE(items.at(Uuid(2)).szUrlMd5.empty()) << "not http: no digests";
    // Five documents were uploaded; the oversized one is missing here too, not just from the
    // acknowledgement.
    EXPECT_EQ(ById(got.received.docs).size(), 4u);
    EXPECT_EQ(ById(got.received.docs).at(Uuid(1)), upload.docs[1]);
    EXPECT_EQ(ById(got.received.tree).at(Uuid(2)), upload.tree[2]);
    EXPECT_EQ(ById(got.received.tags).at(Uuid(3, 'T')), upload.tags[3]);
    EXPECT_EQ(got.received.deletedItems, upload.deletedItems);

    const SyncOutcome idle = Sync(a);
    ASSERT_TRUE(idle.completed);
    EXPECT_EQ(idle.reply.stage, 2) << "a's own rows do not come back";
    EXPECT_EQ(idle.ack.Count(), 0u);
    // A run that stores nothing leaves the notebook's server time where it was.
    EXPECT_EQ(idle.ack.serverTime, t1);

    SyncBatch change;
    change.items = {upload.items[1]};
    change.items[0].n8State = 1;
    change.deletedItems = {Uuid(0)};
    change.deletedTags = {Uuid(0, 'T')};
    const SyncOutcome changed = Sync(a, change);
    ASSERT_TRUE(changed.completed);
    EXPECT_GT(changed.ack.serverTime, t1) << "server time rises from one stored run to the next";

    const SyncOutcome update = Sync(b);
    ASSERT_TRUE(update.completed);
    EXPECT_EQ(Ids(update.received.items), std::vector<std::string>{Uuid(1)});
    EXPECT_EQ(update.received.items[0].n8State, 1);
    EXPECT_EQ(update.received.deletedItems, std::vector<std::string>{Uuid(0)});
    EXPECT_EQ(update.received.deletedTags, std::vector<std::string>{Uuid(0, 'T')});
    // Item 1 changed but its document did not, so the document is not sent a second time.
    EXPECT_TRUE(update.received.docs.empty());
    EXPECT_EQ(b.lastSyncTime, changed.ack.serverTime);

    // A document and tree position that arrive for a deleted item, or for an item the server
    // has not stored, wait unsent until the item comes; then they go out with it.
    SyncBatch lateRows;
    // Item 0 is a tombstone by now and item 7 was never uploaded. `b` syncs before either item
    // arrives, so the waiting rows must still go out later although they were stored before b's
    // latest run.
    lateRows.docs = {upload.docs[0], SampleDoc(7)};
    lateRows.tree = {SampleTree(7)};
    ASSERT_TRUE(Sync(a, lateRows).completed);
    const SyncOutcome withheld = Sync(b);
    ASSERT_TRUE(withheld.completed);
    EXPECT_TRUE(withheld.received.docs.empty());
    EXPECT_TRUE(withheld.received.tree.empty());
    SyncBatch arriving;
    arriving.items = {upload.items[0], SampleItem(7)};
    ASSERT_TRUE(Sync(a, arriving).completed);
    const SyncOutcome back = Sync(b);
    ASSERT_TRUE(back.completed);
    EXPECT_EQ(Ids(back.received.items), (std::vector<std::string>{Uuid(0), Uuid(7)}));
    EXPECT_EQ(Ids(back.received.docs), (std::vector<std::string>{Uuid(0), Uuid(7)}));
    // Only item 7 has a tree position waiting. The one of item 0 was not uploaded again after the
    // deletion and is not expected back.
    EXPECT_EQ(Ids(back.received.tree), std::vector<std::string>{Uuid(7)});
}

// A database whose last sync time is later than anything the notebook has stored (a server
// restored from an older copy) gets every row again.
TEST_P(SyncdExchange, ClientAheadOfTheServerGetsEverything) {
    SyncBatch one;
    one.items = {SampleItem(1)};
    ASSERT_TRUE(Sync(a, one).completed);
    // Moves the client past the server time of its own upload, the only run that stored a row.
    a.lastSyncTime += 1000;
    const SyncOutcome out = Sync(a);
    ASSERT_TRUE(out.completed);
    // Stage 3 brings a server update. With a correct sync time `a` would get stage 2 here, since
    // its own rows do not normally come back.
    EXPECT_EQ(out.reply.stage, 3);
    EXPECT_EQ(Ids(out.received.items), std::vector<std::string>{Uuid(1)});
}

// The first clients read a frame in pieces of 1024 bytes and stop at the first shorter one:
// the server sends each frame so that only its last piece is short.
TEST_P(SyncdExchange, FramesArriveWholeForThePieceReader) {
    // Sixty documents of 2000 to 2059 bytes come to more than 120000 bytes, so the update frame
    // spans over a hundred pieces and passes the size check at the end.
    SyncBatch rows;
    for (unsigned i = 0; i < 60; ++i) {
        rows.items.push_back(SampleItem(i));
        rows.docs.push_back(SampleDoc(i, 2000 + i));
    }
    ASSERT_TRUE(Sync(a, rows).completed);
    // The copy keeps a's notebook and key, so the login is accepted as that of a bound database; a
    // sync time of 0 makes the server send every row.
    ClientDb fresh = a;
    fresh.lastSyncTime = 0;
    ScriptedClient client(server.Port(), server.CaFile());
    ASSERT_TRUE(client.Connect());
    FrameStream login;
    // The login is built and sent by hand, because client.Login would read the reply itself and
    // leave nothing for ReceiveInPieces to check.
    BuildLoginFrame(login, fresh.Login());
    ASSERT_TRUE(client.Send(login));
    for (const char* frame : {"login reply", "server update"}) {
        const std::string bytes = client.ReceiveInPieces();
        // Fatal on failure, because the loads below read at offset 4 and at four bytes before the
        // end, which a shorter string would not have.
        ASSERT_GE(bytes.size(), 20u) << frame;
        // The length field at offset 4 counts the whole frame, including the magic number that
        // closes it. If a short piece came in mid-frame, the reader would stop there and hold
        // fewer bytes than the field says.
        EXPECT_EQ(LoadU32(bytes.data() + 4), bytes.size()) << frame;
        EXPECT_EQ(LoadU32(bytes.data() + bytes.size() - 4), kFrameMagic) << frame;
        if (std::string(frame) == "server update") {
            EXPECT_GT(bytes.size(), 100000u);
        }
    }
}

} // namespace
} // namespace velkin::server::testing
