/*
 * Wraps a message in a 16-byte header and a 4-byte trailer, and takes such frames apart again. A
 * sender calls BeginFrame, adds the body to the stream, then calls FinishFrame and SendFrame; the
 * header is reserved first and filled last, because the total length is known only at the end.
 */
#include "sync/protocol/SyncFrame.h"

#include <algorithm>

namespace velkin::sync {
namespace {

// The smallest length the original piece-wise reader took; frames this short overlap their
// header and trailer and hold no body.
constexpr size_t kMinFrameBytes = 17;

// Bytes are taken in steps of this size, so a peer that names a large length but sends
// little costs little memory.
constexpr size_t kReceiveStep = 64 * 1024;

bool ReceiveExactly(ByteChannel& channel, FrameStream& stream, size_t total, size_t& byteCount) {
    char buffer[kReceiveStep];
    // `total` is the size the stream must reach, not a count to add: once the header is in, a
    // frame of 100 bytes leaves 84 to fetch. Nothing beyond it is requested, so a following frame
    // stays in the channel.
    while (stream.Size() < total) {
        const size_t want = std::min(sizeof buffer, total - stream.Size());
        const long got = channel.Receive(buffer, want);
        if (got <= 0)
            return false;
        stream.Append(buffer, static_cast<size_t>(got));
        byteCount += static_cast<size_t>(got);
    }
    return true;
}

} // namespace

void BeginFrame(FrameStream& stream) {
    stream.Clear();
    stream.PutZeros(kFrameHeaderSize);
}

void FinishFrame(FrameStream& stream, uint8_t messageType) {
    stream.SeekWriteEnd();
    stream.PutU32(kFrameMagic);
    // Taken after the trailer is in, so a 10-byte body gives 16 + 10 + 4 = 30.
    const auto total = static_cast<uint32_t>(stream.Size());
    stream.SeekWrite(0);
    stream.PutU32(kFrameMagic);
    stream.PutU32(total);
    stream.PutU32(1);
    stream.PutU8(kClientType);
    stream.PutU8(messageType);
    stream.PutU16(0);
    stream.SeekWriteEnd();
}

long SendFrame(ByteChannel& channel, const FrameStream& stream) {
    if (stream.Size() < kFrameHeaderSize) {
        channel.Send("0", 1);
        return 1;
    }
    return channel.Send(stream.Bytes().data(), stream.Size());
}

bool ReceiveFrame(ByteChannel& channel, FrameStream& stream, uint8_t& messageType, size_t& byteCount,
                  size_t maxFrameBytes) {
    stream.Clear();
    byteCount = 0;
    const auto refuse = [&] {
        stream.Clear();
        return false;
    };
    if (!ReceiveExactly(channel, stream, kFrameHeaderSize, byteCount))
        return refuse();
    const char* header = stream.Bytes().data();
    const uint32_t total = LoadU32(header + 4);
    if (LoadU32(header) != kFrameMagic || total < kMinFrameBytes || total > maxFrameBytes)
        return refuse();
    if (!ReceiveExactly(channel, stream, total, byteCount))
        return refuse();
    if (LoadU32(stream.Bytes().data() + total - kFrameTrailerSize) != kFrameMagic)
        return refuse();
    messageType = static_cast<uint8_t>(stream.Bytes()[13]);
    // A total of 30 gives a limit of 26. For 17 the subtraction gives 13, inside the header, so
    // max raises it to 16 and the body is empty.
    stream.SetReadLimit(std::max(kFrameHeaderSize, size_t{total} - kFrameTrailerSize));
    stream.SeekRead(kFrameHeaderSize);
    return true;
}

} // namespace velkin::sync
