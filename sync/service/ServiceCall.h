#pragma once

#include "sync/service/ServiceEnvelope.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace velkin::service {

// Where service calls go. `baseUrl` is "https://host[:port]" (or "http://…" only when a
// deployment says so); `caFile` is a PEM file of CAs trusted besides the platform's.
struct ServiceTarget {
    std::string baseUrl;
    std::string caFile;
};

// The base address for a ServiceHost setting: a value with a scheme is used as it is, a bare
// host name means HTTPS. Trailing slashes are dropped.
std::string ServiceBaseUrl(const std::string& serviceHost);

// Bodies longer than this are not read: no reply the client understands is near it.
inline constexpr size_t kMaxReplyBytes = size_t{1} << 20;

// The service worker: at most one call at a time, on a thread of its own. `finished` gets the
// checked reply (nothing on any failure) on the worker's thread.
class ServiceWorker {
public:
    using Finished = std::function<void(std::optional<ServiceReply>)>;

    ServiceWorker() = default;
    ~ServiceWorker(); // waits for a call that is going on
    ServiceWorker(const ServiceWorker&) = delete;
    ServiceWorker& operator=(const ServiceWorker&) = delete;

    // Posts the enciphered envelope as the form fields "action" and "param" to
    // <baseUrl>/api/boss/. False, with nothing started, while a call is going on, for an
    // empty text, an unknown action or an empty pass phrase.
    bool StartServiceCall(const ServiceTarget& target, int action, std::string text, std::string passPhrase,
                          Finished finished);
    bool Running() const { return m_running; }
    void Wait();

private:
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

// One call, on the calling thread: the body of the response (whatever its status), nothing
// when no response came. Time-outs keep a dead service from holding the worker.
std::optional<std::string> PostServiceForm(const ServiceTarget& target, const std::string& action,
                                           const std::string& payload);

} // namespace velkin::service
