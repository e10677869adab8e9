#pragma once

// What every fuzz target uses: a property check that stops the run where the fuzzer sees it,
// and the split of an input into a choice byte and the rest.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition);                      \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

namespace velkin::fuzz {

// The first byte chooses what the rest is fed to; an empty input chooses 0 with nothing.
struct Choice {
    uint8_t pick = 0;
    std::string_view rest;
};

inline Choice Split(const uint8_t* data, size_t size) {
    if (size == 0)
        return {};
    return {data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

} // namespace velkin::fuzz
