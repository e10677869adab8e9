// Writes the frames the protocol tests build into a folder: the seed corpus of the fuzz
// target (fuzz/corpus/sync_frames), made again with
//   build/asan/tests/sync_write_fuzz_corpus fuzz/corpus/sync_frames

#include "tests/support/sync/SampleRecords.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const auto& [name, bytes] : velkin::sync::testing::SampleFrames()) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary);
        out << bytes;
        if (!out)
            return 1;
    }
    return 0;
}
