/*
 * Checks the frame that encloses each message: how it is built, sent and put together again from a
 * connection that delivers bytes in arbitrary pieces. FrameWithBody makes valid frames, which the
 * tests send through a MemoryChannel whole, split, damaged or followed by more data. ReceiveFrame
 * must take exactly one frame from the channel, and leave the stream empty when it refuses a
 * broken one.
 */
#include "sync/protocol/SyncFrame.h"

#include "sync/protocol/Messages.h"
#include "tests/support/sync/SampleRecords.h"
#include "tests/sync/protocol/MemoryChannel.h"

#include <gtest/gtest.h>

namespace velkin::sync {
namespace {

using testing::MemoryChannel;

// A frame is 20 bytes longer than its body: 16 for the header and 4 for the trailer. BeginFrame
// has to come before the body, and FinishFrame after it, since the length is known only then.
std::string FrameWithBody(size_t bodyBytes, uint8_t type = kMessageUpload) {
    FrameStream s;
    BeginFrame(s);
    s.PutBytes(std::string(bodyBytes, 'b'));
    FinishFrame(s, type);
    return s.Bytes();
}

TEST(SyncFrame, FinishFrameWritesHeaderAndTrailer) {
    const std::string f = FrameWithBody(3, kMessageLogin);
    ASSERT_EQ(f.size(), 23u);
    // The length 0x17 is 23, the whole frame with header and trailer, high byte first. The
    // explicit 16 is needed because the literal contains zero bytes, where the string would
    // otherwise end.
    EXPECT_EQ(f.substr(0, 16), std::string("\x8a\xbc\xed\xf6\0\0\0\x17\0\0\0\x01\x02\x01\0\0", 16));
    EXPECT_EQ(f.substr(16, 3), "bbb");
    EXPECT_EQ(f.substr(19), "\x8a\xbc\xed\xf6");
}

TEST(SyncFrame, SendFrameWithoutAFrameSendsAZeroCharacter) {
    MemoryChannel channel("");
    EXPECT_EQ(SendFrame(channel, FrameStream{}), 1);
    EXPECT_EQ(channel.sent, "0");
    const std::string f = FrameWithBody(5);
    EXPECT_EQ(SendFrame(channel, FrameStream(f)), static_cast<long>(f.size()));
    // The channel keeps what both calls sent, so the "0" of the first is still in front.
    EXPECT_EQ(channel.sent, "0" + f);
}

// Whatever pieces the peer's bytes arrive in, a whole frame is read: a frame that the TLS
// layer splits at other places than every 1024 bytes is still a frame.
TEST(SyncFrame, ReceivesAFrameInAnyPieces) {
    struct Case {
        size_t body;
        std::vector<size_t> pieces;
    };
    // The body sizes leave out the 20 bytes of framing: 1004 fills one piece of 1024, and 200000
    // makes a frame of 200020 bytes, which takes at least 13 pieces of 16384.
    const Case cases[] = {
        {1004, {1024}},        // exactly 1024 bytes, one piece
        {3000, {1024}},        // the pieces the original reader expected
        {3000, {100, 1024}},   // a short piece first
        {3000, {1}},           // byte by byte
        {3000, {16, 7, 4000}}, // header alone, then odd pieces
        {200000, {16384}},     // TLS records
        {0, {1024}},           // an empty body
    };
    for (const Case& c : cases) {
        const std::string f = FrameWithBody(c.body);
        // The following bytes are there for the taking, so a reader that asks for more than the
        // frame still needs will receive some of them.
        MemoryChannel channel(f + "next frame", c.pieces);
        FrameStream s;
        uint8_t type = 0;
        size_t count = 0;
        ASSERT_TRUE(ReceiveFrame(channel, s, type, count)) << c.body << " in pieces of " << c.pieces[0];
        EXPECT_EQ(count, f.size());
        EXPECT_EQ(s.Bytes(), f);
        EXPECT_EQ(type, kMessageUpload);
        EXPECT_EQ(s.ReadPos(), kFrameHeaderSize);
        EXPECT_EQ(s.Remaining(), c.body) << "reads stop before the trailer";
        EXPECT_EQ(channel.received, f.size()) << "not a byte of the next frame is taken";
    }
}

TEST(SyncFrame, RefusesBrokenFrames) {
    const std::string good = FrameWithBody(50);
    auto withLength = [&](uint32_t length) {
        std::string f = good;
        StoreU32(f.data() + 4, length);
        return f;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string badMagic = good;
    badMagic[0] = 0x7a;
    std::string badTrailer = good;
    badTrailer.back() = 0;
    // The good frame has 70 bytes. With a length of 71 the reader waits for a byte that never
    // comes; with 69 it looks for the trailer one byte early and finds a body byte first.
    const Case cases[] = {
        {"only a header", good.substr(0, 16)},
        {"fewer than a header", good.substr(0, 10)},
        {"nothing", ""},
        {"length one above the bytes", withLength(static_cast<uint32_t>(good.size() + 1))},
        {"length one below the bytes", withLength(static_cast<uint32_t>(good.size() - 1))},
        {"length below 17", withLength(16)},
        {"wrong magic", badMagic},
        {"wrong trailer", badTrailer},
        {"cut in the body", good.substr(0, 40)},
        {"cut in the trailer", good.substr(0, good.size() - 1)},
    };
    for (const Case& c : cases) {
        MemoryChannel channel(c.bytes);
        FrameStream s;
        uint8_t type = 0;
        size_t count = 0;
        EXPECT_FALSE(ReceiveFrame(channel, s, type, count)) << c.what;
        // No part of a refused frame may stay in s, where a caller could take it for a message.
        EXPECT_EQ(s.Size(), 0u) << c.what;
    }
}

// A header that names a length above the bound is refused before the body is waited for.
TEST(SyncFrame, RefusesOversizedFramesFromTheHeader) {
    const std::string f = FrameWithBody(5000);
    // The first piece is exactly the header, so the count below shows whether anything was read
    // after it.
    MemoryChannel channel(f, {16, 1024});
    FrameStream s;
    uint8_t type = 0;
    size_t count = 0;
    EXPECT_FALSE(ReceiveFrame(channel, s, type, count, 4096));
    EXPECT_EQ(channel.received, kFrameHeaderSize);

    // The bound is inclusive: a frame of 5020 bytes passes a limit of 5020.
    MemoryChannel fits(f);
    EXPECT_TRUE(ReceiveFrame(fits, s, type, count, f.size()));
}

} // namespace
} // namespace velkin::sync
