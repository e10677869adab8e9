#pragma once

#include "sync/client/SyncRequest.h"
#include "sync/protocol/SyncFrame.h"

#include <chrono>
#include <functional>
#include <memory>

namespace velkin {
class ItemStore;
}

namespace velkin::sync {

class TlsClientContext;

// Points of a run, for whoever watches it.
enum class SyncStep {
    LocalDataRead, // the rows to upload were read; the run goes to the network
    UploadSent,    // the upload is on its way; the acknowledgement is awaited
};

struct SyncOptions {
    // Every wait on the connection (connect, handshake, each frame) ends after this.
    std::chrono::milliseconds stepTimeout{std::chrono::seconds(120)};
    // A whole notebook's update for a new database comes as one frame.
    size_t maxFrameBytes = kDefaultMaxFrameBytes;
    // The TLS context; the process's (InitTlsClient) when null.
    std::shared_ptr<TlsClientContext> tls;
    // Runs the local transaction of a run that binds a server key, with the store's ContentKey
    // switched at its end. A program whose store operations run on one thread passes a gate
    // that runs this on that thread, so that no operation sees the rows re-encoded under one
    // key and reads or writes them with the other. Called directly when not set.
    std::function<void(const std::function<void()>&)> bindingGate;
    std::function<void(SyncStep)> onStep;
    // A descriptor whose readiness ends the run's waits on the network at once (a program that
    // is ending); -1 for none.
    int cancelDescriptor = -1;
};

// One sync run: reads the local changes, signs in, binds a server key when the server issues
// one, receives the server's update, uploads, and applies the update, the binding and the
// acknowledgement in one local transaction after the acknowledgement came. Any failure before
// that transaction commits leaves the database as it was.
SyncResult RunSync(ItemStore& store, const SyncRequest& request, const SyncOptions& options = {});

// "Linux 6.1.0" and the like, at most 63 bytes: the system description of the login.
std::string SystemDescription();

} // namespace velkin::sync
