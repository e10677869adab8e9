#pragma once

#include "base/UniqueFd.h"
#include "server/storage/SyncStorage.h"
#include "server/syncd/CredentialCache.h"
#include "server/syncd/LoginThrottle.h"
#include "server/syncd/ServerConfig.h"
#include "server/syncd/SyncSession.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace velkin::server {

// velkin-syncd's listener: accepts TLS connections and serves each on a thread of its own,
// up to the configured number at once; a connection beyond that is closed at once.
class SyncServer {
public:
    SyncServer(const ServerConfig& config, SyncStorage& storage, const KeyMaterial& keyMaterial, std::string keySalt);
    ~SyncServer();
    SyncServer(const SyncServer&) = delete;
    SyncServer& operator=(const SyncServer&) = delete;

    // Loads the certificate and key and starts listening; false with the reason in `error`.
    bool Listen(std::string& error);
    int Port() const { return m_port; }

    // Serves until `stopFd` (a signalfd, or -1) becomes readable or Stop is called; then stops
    // accepting, cancels every connection's waits and returns when all have ended. A run that
    // is storing finishes storing first.
    void Serve(int stopFd);
    void Stop();

private:
    void Connection(UniqueFd fd, std::string address, std::string peer);
    // Joins the connection threads that have ended.
    void JoinEnded();

    ServerConfig m_config;
    CredentialCache m_credentials;
    LoginThrottle m_throttle;
    SessionServices m_services;
    ssl_ctx_st* m_context = nullptr;
    UniqueFd m_listen;
    int m_port = 0;
    UniqueFd m_stop; // an eventfd: readable once the server stops

    std::mutex m_mutex;
    std::condition_variable m_ended;
    size_t m_active = 0;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread::id> m_endedThreads; // ended, not yet joined
};

} // namespace velkin::server
