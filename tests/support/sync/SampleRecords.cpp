/*
 * Builds fixed protocol records and encoded frames for tests, with values computed from a small
 * row number so that repeated calls give equal data. Uuid ties the rows together: item, document
 * and tree row n carry one identifier, while tags and deletions use others. SampleBatch gathers
 * such rows, and SampleFrames runs records through the frame builders on one shared FrameStream,
 * so the bytes of a frame must be taken out before the next one is built.
 */
#include "tests/support/sync/SampleRecords.h"

#include "sync/protocol/SyncFrame.h"

namespace velkin::sync::testing {

// Uuid(7, 'N') gives "Nuuid7" and 16 underscores. Tag, "uuid" and the ten digits of the largest
// 32-bit number make 15 characters, so the resize to 22 pads and cuts nothing off.
std::string Uuid(unsigned n, char tag) {
    std::string id = std::string(1, tag) + "uuid" + std::to_string(n);
    id.resize(22, '_');
    return id;
}

ItemRecord SampleItem(unsigned n) {
    ItemRecord r;
    r.nCreateTime = 1700000000 + n;
    // Both keys stay within 0 to 10, the paste key three steps ahead: row 9 gets 9 and 1.
    r.n8OpenUrlKey = static_cast<uint8_t>(n % 11);
    r.n8PasteKey = static_cast<uint8_t>((n + 3) % 11);
    r.szUuid = Uuid(n);
    r.n8Browser = 12;
    r.n8State = static_cast<uint8_t>(n % 3);
    r.szUrl = "https://example.org/page/" + std::to_string(n);
    r.szTitleSort = "tit";
    r.szUrlSort = "htt";
    r.szTitle = "Title \xe6\x96\x87 " + std::to_string(n);
    r.szTags = "work,home,";
    r.szPwdTip = "tip";
    // Odd rows leave the checksum empty, so a batch of two or more rows holds both forms.
    r.szChecksum = n % 2 ? "" : "CCCCCCCCCCCCCCCCCCCCCC";
    return r;
}

DocRecord SampleDoc(unsigned n, size_t docBytes) {
    DocRecord r;
    r.szUuid = Uuid(n);
    r.szDoc = std::string(docBytes, static_cast<char>('a' + n % 26));
    r.nDocSize = static_cast<uint32_t>(docBytes);
    r.nFirstVisibleChar = n;
    r.szLogin = "login" + std::to_string(n);
    r.szPassword = "secret" + std::to_string(n);
    return r;
}

TreeRecord SampleTree(unsigned n) {
    TreeRecord r;
    r.szUuid = Uuid(n);
    // Row 0 is the root and the others hang below it as one sibling chain: row 1 has no
    // predecessor, row 2 follows row 1.
    r.szParentUuid = n ? Uuid(0) : "";
    r.szPreviousUuid = n > 1 ? Uuid(n - 1) : "";
    r.nChildren = n ? 0 : 3;
    r.bExpand = n % 2;
    return r;
}

TagRecord SampleTag(unsigned n) {
    TagRecord r;
    r.szUuid = Uuid(n, 'T');
    r.szTitle = "tag" + std::to_string(n);
    r.nCounts = n + 1;
    return r;
}

SyncBatch SampleBatch(unsigned n) {
    SyncBatch b;
    for (unsigned i = 0; i < n; ++i) {
        b.items.push_back(SampleItem(i));
        b.docs.push_back(SampleDoc(i));
        b.tree.push_back(SampleTree(i));
        b.tags.push_back(SampleTag(i));
        // Deletions count from 1000, so they name no live row as long as the batch has at most
        // 1000 rows.
        b.deletedItems.push_back(Uuid(1000 + i));
        b.deletedTags.push_back(Uuid(1000 + i, 'T'));
    }
    return b;
}

std::vector<std::pair<std::string, std::string>> SampleFrames() {
    std::vector<std::pair<std::string, std::string>> frames;
    FrameStream s;

    LoginRecord login;
    login.nLastSyncTime = 1700000123;
    login.nClientDbVersion = 6;
    login.notebookAction = 2;
    login.notebookChoice = "Travel";
    login.account = "ann@example.org";
    login.password = "correct horse";
    login.system = "Linux 6.1";
    login.clientVersion = "1.0.0.1";
    BuildLoginFrame(s, login);
    frames.emplace_back("login", s.Bytes());

    LoginReply reply;
    reply.resultCode = 99;
    // The second notebook has an empty name and the third a multi-byte one, so both pass through
    // the encoder.
    reply.notebooks = {{"Home", Uuid(7, 'N')}, {"", Uuid(8, 'N')}, {"Work \xe5\xb7\xa5", Uuid(9, 'N')}};
    BuildLoginReplyFrame(s, reply);
    frames.emplace_back("login-reply-notebooks", s.Bytes());

    LoginReply bound;
    bound.resultCode = 100;
    bound.stage = 3;
    bound.keyMode = 1;
    bound.serverKey = std::string(22, 'K');
    bound.notebookUuid = Uuid(7, 'N');
    bound.notebookName = "Home";
    BuildLoginReplyFrame(s, bound);
    frames.emplace_back("login-reply-bound", s.Bytes());

    SyncBatch batch = SampleBatch(3);
    batch.items[1].szTitle = std::string(300, 'L'); // a text beyond the 8-bit lengths
    BuildBatchFrame(s, batch, kMessageUpload);
    frames.emplace_back("upload", s.Bytes());
    BuildBatchFrame(s, SyncBatch{}, kMessageUpload);
    frames.emplace_back("upload-empty", s.Bytes());

    SyncBatch update = SampleBatch(2);
    for (ItemRecord& item : update.items) {
        item.szUrlMd5 = std::string(22, 'U');
        item.szWebsiteMd5 = std::string(22, 'W');
    }
    BuildBatchFrame(s, update, kMessageServerUpdate, 1700000200);
    frames.emplace_back("server-update", s.Bytes());

    Acknowledgement ack;
    // The lists differ in length and content, so lists read in the wrong order would show.
    ack.items = {Uuid(0), Uuid(1)};
    ack.docs = {Uuid(0)};
    ack.deletedTags = {Uuid(5, 'T')};
    ack.serverTime = 1700000201;
    BuildAcknowledgementFrame(s, ack);
    frames.emplace_back("acknowledgement", s.Bytes());
    return frames;
}

} // namespace velkin::sync::testing
