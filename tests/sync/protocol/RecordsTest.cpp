/*
 * Checks how single records are written to and read from a FrameStream, without a frame around
 * them. ExpectRoundTrip covers intact and truncated records, and the table in ReaderChecks covers
 * limits, markers and lengths. Three results are told apart: Ok, Refused for a readable record
 * that breaks a limit, and Malformed for bytes that do not form a record. The difference matters
 * to callers, because the read position can be relied on after Ok and Refused, while after
 * Malformed these tests promise nothing about it.
 */
#include "sync/protocol/Records.h"

#include "tests/support/sync/SampleRecords.h"

#include <gtest/gtest.h>

#include <functional>

namespace velkin::sync {
namespace {

using namespace testing;

// Writes a record, reads it back, and reads every shorter prefix of it: each is Malformed.
template <class Record, class Write, class Read>
void ExpectRoundTrip(const Record& original, Write write, Read read, const std::string& what) {
    FrameStream s;
    write(s, original);
    const std::string bytes = s.Bytes();
    Record back{};
    FrameStream in(bytes);
    // ASSERT leaves only this helper; the test that called it goes on with its next record.
    ASSERT_EQ(read(in, back), RecordStatus::Ok) << what;
    EXPECT_EQ(back, original) << what;
    // The reader must use exactly the bytes the writer made, or the next record in a block would
    // be read from the wrong place.
    EXPECT_EQ(in.Remaining(), 0u) << what;
    // A record of more than 2000 bytes is cut at 0 to 599 and then at its last 600 lengths. That
    // makes 1200 reads for the 70000-byte note instead of one for each byte.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // Long records: the cuts near either end, where the fixed part and the last string are.
        if (bytes.size() > 2000 && cut == 600)
            cut = bytes.size() - 600;
        FrameStream shorter(bytes.substr(0, cut));
        Record r{};
        ASSERT_EQ(read(shorter, r), RecordStatus::Malformed) << what << " cut at " << cut;
    }
}

TEST(Records, RowsRoundTrip) {
    const std::string long300(300, 'x');
    const std::string chinese = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "\xe6\x96\x87"; // 300 bytes
        return s;
    }();
    struct TextCase {
        const char* what;
        std::string text;
    };
    // The lengths lie around the point where the 8-bit length, which counts the NUL, is full: 253
    // bytes give 254, 254 give 255, and longer texts give 255 as well. From there on the length
    // byte alone no longer tells where the string ends.
    const TextCase texts[] = {
        {"empty", ""},
        {"one byte", "a"},
        {"253 bytes", std::string(253, 'y')},
        {"254 bytes", std::string(254, 'y')},
        {"255 bytes", std::string(255, 'y')},
        {"300 bytes", long300},
        {"300 bytes of Chinese", chinese},
    };
    for (const TextCase& t : texts) {
        ItemRecord item = SampleItem(4);
        // Several strings of one record get the text at once, so a wrong end of one shifts those
        // behind it. szPwdTip comes back whole even at 300 bytes, since the cut to 175 is made by
        // CutReceivedItem and not by the reader.
        item.szTitle = item.szTags = item.szPwdTip = item.szTitleSort = t.text;
        ExpectRoundTrip(item, WriteItemRecord, ReadItemRecord, std::string("item, ") + t.what);

        DocRecord doc = SampleDoc(4);
        doc.szLogin = doc.szPassword = doc.szDoc = t.text;
        ExpectRoundTrip(doc, WriteDocRecord, ReadDocRecord, std::string("doc, ") + t.what);

        TagRecord tag = SampleTag(4);
        tag.szTitle = t.text;
        ExpectRoundTrip(tag, WriteTagRecord, ReadTagRecord, std::string("tag, ") + t.what);
    }
    ExpectRoundTrip(SampleTree(0), WriteTreeRecord, ReadTreeRecord, "tree at the root");
    ExpectRoundTrip(SampleTree(5), WriteTreeRecord, ReadTreeRecord, "tree");
    ItemRecord big = SampleItem(1);
    // With its NUL this is 350 bytes, the longest address ReadItemRecord accepts.
    big.szUrl = std::string(349, 'u');
    ExpectRoundTrip(big, WriteItemRecord, ReadItemRecord, "address of 349 bytes");
    // 70000 is more than 16 bits can count and still below the document limit of 87040.
    DocRecord note = SampleDoc(2, 70000);
    ExpectRoundTrip(note, WriteDocRecord, ReadDocRecord, "long note");
}

TEST(Records, LoginRoundTrip) {
    LoginRecord login;
    login.nLastSyncTime = 1700001234;
    login.nClientDbVersion = 6;
    login.notebookChoice = Uuid(3, 'N');
    login.szKeyFromServer = std::string(22, 'k');
    login.szNotebookUuid = Uuid(3, 'N');
    login.loginType = 0;
    login.notebookAction = 1;
    login.account = "bob@example.org";
    login.password = std::string(400, 'p'); // beyond the 8-bit length
    login.system = "Linux 6.1";
    login.clientVersion = "1.2.3.4";
    FrameStream s;
    WriteLoginRecord(s, login);
    // The fixed part is 136 bytes. The four strings follow, each with its NUL: 15 + 1, 400 + 1, 9
    // + 1 and 7 + 1, which makes 571 in all.
    EXPECT_EQ(s.Bytes().size(), 136 + 16 + 401 + 10 + 8);
    FrameStream in(s.Bytes());
    LoginRecord back;
    ASSERT_EQ(ReadLoginRecord(in, back), RecordStatus::Ok);
    EXPECT_EQ(back.nLastSyncTime, login.nLastSyncTime);
    EXPECT_EQ(back.nClientDbVersion, 6u);
    EXPECT_EQ(back.notebookChoice, login.notebookChoice);
    EXPECT_EQ(back.szKeyFromServer, login.szKeyFromServer);
    EXPECT_EQ(back.szNotebookUuid, login.szNotebookUuid);
    EXPECT_EQ(back.notebookAction, 1);
    // The test never sets clientType, so this 2 is a value the record code supplies.
    EXPECT_EQ(back.clientType, 2);
    EXPECT_EQ(back.account, login.account);
    EXPECT_EQ(back.password, login.password);
    EXPECT_EQ(back.system, login.system);
    EXPECT_EQ(back.clientVersion, login.clientVersion);
}

TEST(Records, LoginReplyRoundTrip) {
    LoginReply reply;
    reply.serverKey = std::string(22, 'K');
    reply.notebookUuid = Uuid(1, 'N');
    reply.keyMode = 2;
    reply.notebookName = "Reise \xc3\xbc";
    reply.resultCode = 99;
    reply.stage = 0;
    const std::string name63(63, 'n');
    // The entry with the empty name comes first, so a length of 0 read wrongly would shift the two
    // behind it. The last name has 65 bytes and comes back as its first 63, without the two-byte
    // character.
    reply.notebooks = {{"", Uuid(1, 'N')}, {name63, Uuid(2, 'N')}, {name63 + "\xc3\xbc", Uuid(3, 'N')}};
    FrameStream s;
    WriteLoginReply(s, reply);
    FrameStream in(s.Bytes());
    LoginReply back;
    ASSERT_EQ(ReadLoginReply(in, back), RecordStatus::Ok);
    EXPECT_EQ(back.serverKey, reply.serverKey);
    EXPECT_EQ(back.notebookUuid, reply.notebookUuid);
    EXPECT_EQ(back.keyMode, 2);
    EXPECT_EQ(back.notebookName, reply.notebookName);
    EXPECT_EQ(back.resultCode, 99);
    ASSERT_EQ(back.notebooks.size(), 3u);
    EXPECT_EQ(back.notebooks[0].name, "") << "a name of length 0 is an empty name";
    EXPECT_EQ(back.notebooks[1].name, name63);
    EXPECT_EQ(back.notebooks[2].name, name63) << "names are kept to 63 bytes, whole characters";
    EXPECT_EQ(back.notebooks[2].uuid, Uuid(3, 'N'));
}

TEST(Records, StringLengths) {
    // The length counts the NUL, except that an empty string has length 0 and not 1. So "abc"
    // gives 4, and 0 can only mean empty.
    EXPECT_EQ(ShortStringLength(""), 0);
    EXPECT_EQ(ShortStringLength("abc"), 4);
    EXPECT_EQ(ShortStringLength(std::string(254, 't')), 255) << "a tag title of 254 bytes travels with 255";
    EXPECT_EQ(ShortStringLength(std::string(900, 't')), 255);
    FrameStream s;
    WriteString(s, "");
    EXPECT_EQ(s.Size(), 0u) << "an empty string contributes no byte at all";
    TagRecord tag = SampleTag(1);
    tag.szTitle = "";
    WriteTagRecord(s, tag);
    // The empty string above left s at size 0, so this is the size of the tag record alone: an
    // empty title adds nothing to the fixed part.
    EXPECT_EQ(s.Size(), TagRecord::kShape.Size());
}

// Each reader refuses what its checks name, and a Refused record is consumed whole so that a
// reader may go on after it.
TEST(Records, ReaderChecks) {
    struct Case {
        const char* what;
        std::function<void(FrameStream&)> write;
        size_t changeAt; // a byte of the written record to change, or npos
        uint8_t value;
        std::function<RecordStatus(FrameStream&)> read;
        RecordStatus expected;
    };
    // urlBytes is the length without the NUL, so the limit of 350 is reached at 349.
    auto item = [](size_t urlBytes) {
        return [urlBytes](FrameStream& s) {
            ItemRecord r = SampleItem(1);
            r.szUrl = std::string(urlBytes, 'u');
            WriteItemRecord(s, r);
        };
    };
    // Only the size field is changed; the text stays as SampleDoc made it. The limit is thus
    // tested on the size the record states.
    auto doc = [](uint32_t size) {
        return [size](FrameStream& s) {
            DocRecord r = SampleDoc(1);
            r.nDocSize = size;
            WriteDocRecord(s, r);
        };
    };
    auto readItem = [](FrameStream& s) {
        ItemRecord r;
        return ReadItemRecord(s, r);
    };
    auto readDoc = [](FrameStream& s) {
        DocRecord r;
        return ReadDocRecord(s, r);
    };
    auto readTree = [](FrameStream& s) {
        TreeRecord r;
        return ReadTreeRecord(s, r);
    };
    auto readTag = [](FrameStream& s) {
        TagRecord r;
        return ReadTagRecord(s, r);
    };
    auto readReply = [](FrameStream& s) {
        LoginReply r;
        return ReadLoginReply(s, r);
    };
    auto readLogin = [](FrameStream& s) {
        LoginRecord r;
        return ReadLoginRecord(s, r);
    };
    auto tree = [](FrameStream& s) { WriteTreeRecord(s, SampleTree(2)); };
    auto tag = [](FrameStream& s) { WriteTagRecord(s, SampleTag(2)); };
    auto reply = [](FrameStream& s) { WriteLoginReply(s, LoginReply{}); };
    auto login = [](FrameStream& s) { WriteLoginRecord(s, LoginRecord{}); };
    constexpr size_t none = std::string::npos;
    // Each limit is tested on both sides: 349 and 350 address bytes, and 87040 (85 * 1024) and
    // 87041 for the document size. The numbers in the marker cases are offsets within the written
    // record, so a change to a fixed part moves them; the tree's 74 is also used by the upload
    // tests in MessagesTest.cpp.
    const Case cases[] = {
        {"address of 350 bytes with its NUL", item(349), none, 0, readItem, RecordStatus::Ok},
        {"address of 351 bytes with its NUL", item(350), none, 0, readItem, RecordStatus::Refused},
        {"item marker", item(10), 41, 0x94, readItem, RecordStatus::Malformed},
        {"document of 87040 bytes", doc(87040), none, 0, readDoc, RecordStatus::Ok},
        {"document of 87041 bytes", doc(87041), none, 0, readDoc, RecordStatus::Refused},
        {"document marker", doc(10), 37, 0, readDoc, RecordStatus::Malformed},
        {"document length beyond the body", doc(10), 8, 0x7f, readDoc, RecordStatus::Malformed},
        {"tree marker", tree, 74, 0x96, readTree, RecordStatus::Malformed},
        {"tag marker", tag, 28, 0, readTag, RecordStatus::Malformed},
        {"login reply marker", reply, 127, 0x15, readReply, RecordStatus::Malformed},
        {"login reply with more entries than bytes", reply, 0, 0x10, readReply, RecordStatus::Malformed},
        {"login marker", login, 127, 0, readLogin, RecordStatus::Malformed},
    };
    for (const Case& c : cases) {
        FrameStream s;
        c.write(s);
        std::string bytes = s.Bytes();
        if (c.changeAt != none)
            bytes[c.changeAt] = static_cast<char>(c.value);
        const size_t size = bytes.size();
        // The extra bytes stand for whatever follows the record, so a reader that runs past its
        // end finds data there instead of the end of the stream.
        FrameStream in(bytes + "after");
        EXPECT_EQ(c.read(in), c.expected) << c.what;
        // A refused record has to be consumed as fully as a good one; otherwise the server could
        // not set one row aside and read the next.
        if (c.expected != RecordStatus::Malformed) {
            EXPECT_EQ(in.ReadPos(), size) << c.what;
        }
    }
}

TEST(Records, ReceivedItemsAreCut) {
    ItemRecord r = SampleItem(1);
    // The limit is 175 bytes. A plain cut there would keep the first byte of the two-byte
    // character, so the whole character goes and 174 bytes remain.
    r.szPwdTip = std::string(174, 't') + "\xc3\xbc"; // 176 bytes, a character across the limit
    CutReceivedItem(r);
    EXPECT_EQ(r.szPwdTip, std::string(174, 't'));
    // A text of exactly 175 bytes is left alone.
    r.szPwdTip = std::string(175, 't');
    CutReceivedItem(r);
    EXPECT_EQ(r.szPwdTip.size(), 175u);
}

} // namespace
} // namespace velkin::sync
