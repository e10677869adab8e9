#pragma once

#include "sync/service/ServiceCall.h"
#include "sync/service/Updater.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace velkin {

class ItemStore;
class WorkUi;

// The work window's service calls: the launch check once per process, the notice it leads
// to, the update it offers or downloads, and the comment to the maker. Replies reach this
// object on the user-interface thread.
class ServiceController : public QObject {
public:
    // `exitProgram` ends the program after an update has been installed "now".
    ServiceController(WorkUi& ui, ItemStore& store, std::function<void()> exitProgram);
    ~ServiceController() override;

    // At the first database opened: the launch call, once per process.
    void StartLaunchCheck();
    void OnLaunchResult(const service::LaunchResult& r);
    // WM_VK_UPDATE 1: the offered update is downloaded, with the question at its end.
    void OnUpdateRequest();
    void StartUpdateDownload(const std::string& link, const std::string& md5, const std::string& signature, bool ask);
    // Command 32798 and its reply.
    void OnCommentCommand();
    void OnCommentResult(const service::CommentResult& r);

    // What the calls use; each is read from the profile, the deployment and the key block
    // unless set (tests point them at a service of their own).
    void SetTarget(service::ServiceTarget target) { m_target = std::move(target); }
    void SetPassPhrase(std::string pass) { m_passPhrase = std::move(pass); }
    void SetReleaseKey(std::string key) { m_releaseKey = std::move(key); }
    void SetProgram(std::filesystem::path program) { m_program = std::move(program); }
    void SetBuildNumber(int build) { m_build = build; }
    // How an update installed "now" starts the new release once this process has ended.
    void SetRestart(std::function<bool(const std::filesystem::path&)> restart) { m_restart = std::move(restart); }

    bool LaunchStarted() const { return m_launchStarted; }
    bool Calling() const { return m_worker.Running(); }
    bool Downloading() const { return m_downloading; }
    // The update offered by the last notice and not started yet.
    const std::optional<std::string>& OfferedVersion() const { return m_offeredVersion; }
    // Called on the user-interface thread after each reply or download has been handled.
    void SetAfterEach(std::function<void()> hook) { m_afterEach = std::move(hook); }
    // Waits for a call and a download that are going on (their results are then dropped).
    void Wait();

private:
    struct Offer {
        std::string md5, signature, link;
    };
    bool Call(int action, const std::string& envelope);
    void OnReply(std::optional<service::ServiceReply> reply);
    void OnDownloaded(bool ok, bool ask, const Offer& offer);
    service::ServiceTarget Target() const;
    std::string PassPhrase();
    std::string ReleaseKey() const;
    std::filesystem::path Program() const;

    WorkUi& m_ui;
    ItemStore& m_store;
    std::function<void()> m_exit;
    std::function<void()> m_afterEach;
    std::optional<service::ServiceTarget> m_target;
    std::string m_passPhrase;
    std::optional<std::string> m_releaseKey;
    std::filesystem::path m_program;
    int m_build = 0;
    bool m_launchStarted = false;
    std::optional<Offer> m_offer;
    std::optional<std::string> m_offeredVersion;
    std::function<bool(const std::filesystem::path&)> m_restart;
    std::atomic<bool> m_downloading{false};
    std::atomic<bool> m_stopping{false};
    std::thread m_download;
    service::ServiceWorker m_worker; // last: it goes first and waits for the call
};

} // namespace velkin
