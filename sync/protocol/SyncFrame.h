#pragma once

#include "sync/protocol/FrameStream.h"

#include <cstddef>
#include <cstdint>

namespace velkin::sync {

// Marks the start and the end of every frame on the sync connection.
inline constexpr uint32_t kFrameMagic = 0x8ABCEDF6;
inline constexpr size_t kFrameHeaderSize = 16;
inline constexpr size_t kFrameTrailerSize = 4;
inline constexpr uint8_t kClientType = 2;

// Message types. The client reads the login reply without looking at its type byte.
inline constexpr uint8_t kMessageLogin = 1;
inline constexpr uint8_t kMessageLoginReply = 2;
inline constexpr uint8_t kMessageServerUpdate = 3;
inline constexpr uint8_t kMessageUpload = 4;
inline constexpr uint8_t kMessageAcknowledgement = 5;

// The largest frame a reader takes unless told otherwise. A frame's header names its length,
// so a hostile peer could otherwise make the reader wait for, and hold, any amount of memory.
inline constexpr size_t kDefaultMaxFrameBytes = size_t{64} << 20;

// Either end of a sync connection: a TLS stream socket, or bytes in memory for tests and
// the fuzzer.
class ByteChannel {
public:
    virtual ~ByteChannel() = default;
    // Sends all `size` bytes; the number sent, or -1 when the connection failed.
    virtual long Send(const char* data, size_t size) = 0;
    // Receives up to `size` bytes: how many came (at least 1), 0 when the peer closed the
    // connection, -1 on an error or when the connection's time ran out.
    virtual long Receive(char* data, size_t size) = 0;
};

// Starts a frame: empties the stream and writes the 16-byte placeholder header.
void BeginFrame(FrameStream& stream);

// Completes a frame built after BeginFrame: appends the trailer and writes the header with
// the total length and `messageType`.
void FinishFrame(FrameStream& stream, uint8_t messageType);

// Sends a finished frame with one send; returns the bytes reported sent. A stream shorter
// than a header (no frame was built) sends the single byte '0' instead and reports 1.
long SendFrame(ByteChannel& channel, const FrameStream& stream);

// Receives one frame into `stream`: the 16-byte header, then exactly the rest of the length
// it names, however the peer's bytes are cut into pieces. The frame is refused when the
// header's magic is wrong, its length is below 17 or above `maxFrameBytes`, the connection
// ends early, or the trailer is not FrameMagic. On success the read position is just after
// the header and reads stop before the trailer. `byteCount` is the number of bytes received,
// also on failure, when the stream is left empty.
bool ReceiveFrame(ByteChannel& channel, FrameStream& stream, uint8_t& messageType, size_t& byteCount,
                  size_t maxFrameBytes = kDefaultMaxFrameBytes);

} // namespace velkin::sync
