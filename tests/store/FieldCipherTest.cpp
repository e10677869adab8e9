#include "store/fields/FieldCipher.h"
#include "config/Deployment.h"
#include "store/fields/DerivedCipher.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace velkin {
namespace {

using namespace std::string_literals;

// Known answers made by tests/data/make_known_answers.py (hashlib for the key derivation, the
// openssl command line for Camellia, Python's zlib) under the development deployment.
constexpr const char* kKey = "0123456789abcd";
const struct {
    std::string plain;
    std::string stored;
} kVectors[] = {
    {"alice@example.org", "FDC9DR6PPSgXKbhRhFMpRWcG3KM7qSm0s3ek96KVoCU"},
    {"\xe7\xac\x94\xe8\xae\xb0 note", "Og_ETcqYN4y5KZsVt4rM8g"},
    {std::string(100, 'x'), "JEGHBFxh34R2cExCHEhHPCGYwql9-HDWVSapvzM0HTCS34i2ly3V9TvLePHqM0hKeGCyjfsT\r\n"
                            "aH_gncgMwKPtKCjUpi8XBNCXVQLcMWa43NyR5bYmoJrEMt2IuEOnK8WuXuLFLfMfo4sSI1C1\r\n"
                            "3wRFXg"},
};
const char* kCompressedNote = "VDx3emsnu_yZhLulBIRNZpNaktR2hvN0nymKFDBOYxXpcvpbrgLPJgUfd5V_2Bzo";

class FieldCipher : public ::testing::Test {
protected:
    void SetUp() override {
        if (BuiltinDeployment().fieldSalt != "\x67\x16\x17\x78\xde\xab\x97\x3d\xae\xe0"s)
            GTEST_SKIP() << "known answers are for the development deployment";
    }
};

TEST_F(FieldCipher, KnownAnswers) {
    for (const auto& v : kVectors) {
        EXPECT_EQ(EncipherField(v.plain, kKey, false), v.stored);
        EXPECT_EQ(DecipherField(v.stored, kKey, false), v.plain);
    }
    std::string note;
    for (int i = 0; i < 40; ++i)
        note += "Velkin keeps notes. ";
    EXPECT_EQ(DecipherField(kCompressedNote, kKey, true), note);
    EXPECT_EQ(DecipherField(EncipherField(note, kKey, true), kKey, true), note);
    EXPECT_LT(EncipherField(note, kKey, true).size(), note.size() / 4) << "the note was not compressed";
}

TEST_F(FieldCipher, EmptyKeyOrTextPassThrough) {
    const std::string odd = "not \xff utf-8\0 with nul"s;
    EXPECT_EQ(EncipherField(odd, "", true), odd);
    EXPECT_EQ(DecipherField(odd, "", false), odd);
    EXPECT_EQ(EncipherField("", kKey, true), "");
    EXPECT_EQ(TryDecipherField("", kKey, true), "");
}

TEST_F(FieldCipher, FailuresGiveEmptyText) {
    const std::string stored = EncipherField("secret login", kKey, false);
    EXPECT_EQ(EncipherField("secret login", kKey, false), stored) << "the IV comes from the key, not from chance";
    const struct {
        std::string stored;
        std::string key;
        bool compress;
    } cases[] = {
        {stored, "another key", false},       // wrong key: bad padding
        {"FDC9DR6P=PSgX", kKey, false},       // not base64
        {"FDC9DR6PPSgXKbhRhFMpRW", kKey, false}, // not whole blocks
        {stored, kKey, true},                 // not a zlib stream
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(TryDecipherField(c.stored, c.key, c.compress)) << c.stored;
        EXPECT_EQ(DecipherField(c.stored, c.key, c.compress), "");
    }
}

// Moving a field between keys stores what enciphering its text under the new key stores, for
// every pair of keys (none, the same, another) and both kinds of field.
TEST_F(FieldCipher, InflationStopsAtItsLimit) {
    const std::string note(100000, 'n');
    const std::string stored = EncipherField(note, kKey, true);
    EXPECT_EQ(TryDecipherField(stored, kKey, true, note.size()), note);
    EXPECT_FALSE(TryDecipherField(stored, kKey, true, note.size() - 1));
    EXPECT_FALSE(TryDecipherField(stored, kKey, true, 16));
    EXPECT_EQ(RekeyField(stored, kKey, "", true, note.size()), note);
    EXPECT_FALSE(RekeyField(stored, kKey, "", true, note.size() - 1));
    // Whatever a note's record claims, it inflates no further than the cap.
    const std::string huge(kMaxNoteBytes + 1, 'h');
    EXPECT_FALSE(TryDecipherField(EncipherField(huge, kKey, true), kKey, true));

    // The recorded size bounds a note, unless it is missing or the stored text's own length
    // (what an item-password change records).
    const struct {
        int64_t recorded;
        size_t stored, limit;
    } cases[] = {{16, 11000, 16},
                 {11000, 11000, kMaxNoteBytes},
                 {0, 11000, kMaxNoteBytes},
                 {-1, 11000, kMaxNoteBytes},
                 {int64_t{1} << 40, 11000, kMaxNoteBytes}};
    for (const auto& c : cases)
        EXPECT_EQ(NoteSizeLimit(c.recorded, c.stored), c.limit) << c.recorded;
}

TEST_F(FieldCipher, RekeyGivesTheStoredFormOfTheNewKey) {
    std::string longText;
    for (int i = 0; i < 400; ++i)
        longText += "line " + std::to_string(i) + ", \"quoted\" \xe4\xb8\xad\r\n";
    const std::string texts[] = {"", "a", "alice@example.org", std::string(300, 'd'), longText};
    const std::pair<std::string, std::string> keys[] = {
        {"", ""}, {"", kKey}, {kKey, ""}, {kKey, kKey}, {kKey, "another key"}};
    for (const auto& [from, to] : keys) {
        for (const bool compress : {false, true}) {
            for (const std::string& text : texts) {
                SCOPED_TRACE("from '" + from + "' to '" + to + "', " + (compress ? "compressed, " : "") +
                             std::to_string(text.size()) + " bytes");
                const auto moved = RekeyField(EncipherField(text, from, compress), from, to, compress);
                ASSERT_TRUE(moved);
                EXPECT_EQ(*moved, EncipherField(text, to, compress));
                EXPECT_EQ(DecipherField(*moved, to, compress), text);
            }
        }
    }
    // What does not decipher under the source's key is nothing, as for TryDecipherField.
    const std::string stored = EncipherField("secret login", kKey, false);
    EXPECT_FALSE(RekeyField(stored, "another key", kKey, false));
    EXPECT_FALSE(RekeyField("FDC9DR6P=PSgX", kKey, "another key", true));
    EXPECT_FALSE(RekeyField(stored, kKey, "", true)) << "not a zlib stream, once inflated";
}

// The import and the CSV export decipher on several threads at once, each with its own
// OpenSSL context and zlib streams.
TEST_F(FieldCipher, ThreadsAtOnceGiveTheKnownAnswers) {
    std::string note;
    for (int i = 0; i < 200; ++i)
        note += "note text " + std::to_string(i) + "\n";
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (const auto& v : kVectors)
                    failures[t] += EncipherField(v.plain, kKey, false) != v.stored ||
                                   DecipherField(v.stored, kKey, false) != v.plain;
                failures[t] += DecipherField(EncipherField(note, kKey, true), kKey, true) != note;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

// Item passwords are derived on the import's workers while other threads read the kept
// derivations; more keys than the cache keeps make it empty itself under them.
TEST_F(FieldCipher, KeptDerivationsTakeThreadsAtOnce) {
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&, t] {
            for (size_t round = 0; round < 80; ++round) {
                for (const std::string& pass :
                     {std::string("shared"), "key " + std::to_string(round * failures.size() + t)}) {
                    const auto cipher = DerivedCipher::Get("camellia256", pass, "salt");
                    const auto again = DerivedCipher::Get("camellia256", pass, "salt");
                    failures[t] += !cipher || !again || again->Decipher(cipher->Encipher(pass)) != pass;
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
}

TEST_F(FieldCipher, Verifiers) {
    // Made from the random bytes 01..08 by the reference script.
    EXPECT_TRUE(CheckVerifier("87GiiibH_-IYvIowsKPvRw", "hunter2"));
    EXPECT_TRUE(CheckVerifier("4SfEZZCwVKT0l7jMRKibWQ", "\xe5\xaf\x86\xe7\xa0\x81"));
    EXPECT_FALSE(CheckVerifier("87GiiibH_-IYvIowsKPvRw", "hunter3"));

    const std::string made = MakeVerifier("correct horse");
    EXPECT_EQ(made.size(), 22u);
    EXPECT_NE(MakeVerifier("correct horse"), made) << "verifiers are salted with random bytes";
    EXPECT_TRUE(CheckVerifier(made, "correct horse"));
    EXPECT_FALSE(CheckVerifier(made, "correct horsE"));
    EXPECT_FALSE(CheckVerifier(made, ""));
    EXPECT_FALSE(CheckVerifier(made.substr(1), "correct horse"));
    EXPECT_FALSE(CheckVerifier("!!!!!!!!!!!!!!!!!!!!!!", "correct horse"));
    EXPECT_TRUE(CheckVerifier("", "anything"));
}

TEST_F(FieldCipher, DerivationIsKeptAndGivesTheSameCipher) {
    const auto a = DerivedCipher::Get("camellia256", "k", "salt");
    EXPECT_EQ(DerivedCipher::Get("camellia256", "k", "salt"), a);
    EXPECT_NE(DerivedCipher::Get("camellia128", "k", "salt"), a);
    const std::string cipherText = a->Encipher("hello");
    DerivedCipher::ClearCache();
    const auto b = DerivedCipher::Get("camellia256", "k", "salt");
    EXPECT_NE(b, a);
    EXPECT_EQ(b->Encipher("hello"), cipherText);
    EXPECT_EQ(a->Decipher(cipherText), "hello") << "a kept cipher outlives the cache entry";
}

} // namespace
} // namespace velkin
