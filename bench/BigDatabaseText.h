#pragma once

// Made-up but plausible texts for generated databases: titles, notes of a few kilobytes,
// addresses, logins and tag titles. Everything comes from a seeded generator, so the same
// seed gives the same database contents.

#include <cstdint>
#include <string>
#include <string_view>

namespace velkin::bench {

// SplitMix64: tiny, fast and good enough for test data. Seeding one per item keeps an item's
// texts the same whichever thread makes it and in whatever order.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}

    uint64_t Next();
    // 0 .. n-1; 0 when n < 1.
    int Below(int n);
    bool Chance(double probability);

private:
    uint64_t m_state;
};

// A word of the notes' vocabulary; about one in ten is Chinese, as in the notes of our users.
std::string_view Word(Random& random);
// An ASCII word, for addresses and logins.
std::string_view AsciiWord(Random& random);
// A word that titles contain now and then (about 2% of them), for searches.
std::string_view SearchableWord();

// `minWords` to `maxWords` words, the first capitalised.
std::string Title(Random& random, int minWords, int maxWords);
// Sentences in paragraphs until the text has at least `bytes` bytes.
std::string NoteText(Random& random, size_t bytes);
// A web address unique to `serial`, on one of a few thousand websites.
std::string Address(Random& random, int serial);
std::string Login(Random& random);
std::string Password(Random& random);
// The distinct title of tag `index` of the pool.
std::string TagTitle(int index);

} // namespace velkin::bench
