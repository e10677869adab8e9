// libFuzzer target: the frame reader and every record and message reader of the sync
// protocol, fed with the bytes a peer could send. Whatever comes, the readers must neither
// read outside their input nor allocate without bound, and what the strict upload reader
// takes must come back the same after writing it again.

#include "sync/protocol/Messages.h"
#include "sync/protocol/SyncFrame.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace velkin::sync;

// The peer's bytes in pieces whose sizes the input's length chooses, so that frames are read
// across every kind of cut.
class PieceChannel : public ByteChannel {
public:
    PieceChannel(const uint8_t* data, size_t size)
        : m_data(reinterpret_cast<const char*>(data)), m_size(size), m_piece(1 + size % 1500) {}
    long Send(const char*, size_t size) override { return static_cast<long>(size); }
    long Receive(char* out, size_t size) override {
        const size_t n = std::min({size, m_piece, m_size - m_at});
        if (n == 0)
            return 0;
        std::copy_n(m_data + m_at, n, out);
        m_at += n;
        return static_cast<long>(n);
    }

private:
    const char* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_at = 0;
};

bool SameBatch(const SyncBatch& a, const SyncBatch& b) {
    return a.items == b.items && a.tree == b.tree && a.docs == b.docs && a.tags == b.tags &&
           a.deletedItems == b.deletedItems && a.deletedTags == b.deletedTags;
}

void ReadAll(const FrameStream& frame) {
    {
        FrameStream s = frame;
        LoginRecord login;
        ReadLoginRecord(s, login);
    }
    {
        FrameStream s = frame;
        LoginReply reply;
        ReadLoginReply(s, reply);
    }
    {
        FrameStream s = frame;
        ReadServerUpdate(s);
    }
    {
        FrameStream s = frame;
        ReadAcknowledgement(s);
    }
    FrameStream s = frame;
    const auto upload = ReadUpload(s);
    if (!upload)
        return;
    FrameStream again;
    BuildBatchFrame(again, upload->batch, kMessageUpload);
    again.SetReadLimit(again.Size() - kFrameTrailerSize);
    again.SeekRead(kFrameHeaderSize);
    const auto back = ReadUpload(again);
    if (!back || !SameBatch(back->batch, upload->batch))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PieceChannel channel(data, size);
    FrameStream frame;
    uint8_t type = 0;
    size_t count = 0;
    if (ReceiveFrame(channel, frame, type, count, size_t{1} << 20))
        ReadAll(frame);
    return 0;
}
