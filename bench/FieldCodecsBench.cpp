// Field codecs: enciphering with the key derivation kept (warm) and made anew (cold), and
// scrambling a title.

#include "store/fields/DerivedCipher.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string kKey = "a3f09c21d4e5b6";

// Builds exactly 2048 bytes: 34 copies of the 61-byte sentence make 2074, and the cut falls after
// "renew" in the last copy, so no three-byte character is split. A changed sentence may move the
// cut into one.
std::string Note2K() {
    std::string note;
    while (note.size() < 2048)
        note += "Meeting notes: call the bank, renew the passport, \xe4\xb9\xb0\xe7\x89\x9b\xe5\xa5\xb6. ";
    note.resize(2048);
    return note;
}

const std::string kLogin = "someone@example.org!";

// Clearing happens inside the timed loop, so a cold figure covers emptying the cache as well as
// deriving the key again.
void EncipherNote(benchmark::State& state, bool cold) {
    const std::string note = Note2K();
    for (auto _ : state) {
        if (cold)
            velkin::DerivedCipher::ClearCache();
        benchmark::DoNotOptimize(velkin::EncipherField(note, kKey, true));
    }
}

void DecipherNote(benchmark::State& state, bool cold) {
    // Enciphered once before the loop, so that only deciphering is timed; key and flag are the
    // same both ways.
    const std::string stored = velkin::EncipherField(Note2K(), kKey, true);
    for (auto _ : state) {
        if (cold)
            velkin::DerivedCipher::ClearCache();
        benchmark::DoNotOptimize(velkin::DecipherField(stored, kKey, true));
    }
}

void EncipherLogin(benchmark::State& state, bool cold) {
    for (auto _ : state) {
        if (cold)
            velkin::DerivedCipher::ClearCache();
        benchmark::DoNotOptimize(velkin::EncipherField(kLogin, kKey, false));
    }
}

void DecipherLogin(benchmark::State& state, bool cold) {
    const std::string stored = velkin::EncipherField(kLogin, kKey, false);
    for (auto _ : state) {
        if (cold)
            velkin::DerivedCipher::ClearCache();
        benchmark::DoNotOptimize(velkin::DecipherField(stored, kKey, false));
    }
}

// Eight copies of the 14-byte piece make 112 bytes, cut to 100. The cut leaves "Ve" of the last
// copy, again between characters.
void ScrambleTitle(benchmark::State& state) {
    std::string title;
    while (title.size() < 100)
        title += "Velkin \xe7\xac\x94\xe8\xae\xb0 ";
    title.resize(100);
    for (auto _ : state)
        benchmark::DoNotOptimize(velkin::ScrambleText(title, kKey));
}

// The second argument only names the case, as in EncipherNote/warm; the third is passed as `cold`.
BENCHMARK_CAPTURE(EncipherNote, warm, false);
BENCHMARK_CAPTURE(EncipherNote, cold, true);
BENCHMARK_CAPTURE(DecipherNote, warm, false);
BENCHMARK_CAPTURE(DecipherNote, cold, true);
BENCHMARK_CAPTURE(EncipherLogin, warm, false);
BENCHMARK_CAPTURE(EncipherLogin, cold, true);
BENCHMARK_CAPTURE(DecipherLogin, warm, false);
BENCHMARK_CAPTURE(DecipherLogin, cold, true);
BENCHMARK(ScrambleTitle);

} // namespace

BENCHMARK_MAIN();
