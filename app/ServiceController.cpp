/*
 * Talks to the program's online service: one launch check per run, which can bring an
 * announcement, answers to earlier questions or a new release, and the sending of user comments.
 * Call hands the request to a worker, and the reply comes back queued to OnReply, which sorts it
 * by type. Releases are fetched on a separate thread that ends in OnDownloaded, where the update
 * is installed at once or noted in the updater's state file for later. Both kinds of background
 * work capture this object, so the destructor waits for them.
 */
#include "app/ServiceController.h"

#include "app/WorkUi.h"
#include "config/AppSettings.h"
#include "config/Deployment.h"
#include "config/LangMessage.h"
#include "config/LangText.h"
#include "config/Placeholders.h"
#include "config/Profile.h"
#include "config/SettingsStore.h"
#include "config/XdgPaths.h"
#include "store/ItemStore.h"
#include "store/fields/Identifiers.h"
#include "store/keys/KeyMaterial.h"

#include <QMetaObject>
#include <QString>

#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

// POSIX leaves this declaration to the program; it passes the current environment on to the
// spawned shell.
extern char** environ;

namespace velkin {
namespace {

using namespace service;

// Starts `program` once this process has ended, so that it does not meet this copy as the
// running instance.
bool StartAfterExit(const std::filesystem::path& program) {
    const std::string pid = std::to_string(getpid());
    // Signal 0 only tests whether the process exists, so the loop polls every 0.2 seconds until
    // this copy is gone. The program's path arrives as $0 instead of being pasted into the script,
    // so spaces or quotes in it need no escaping.
    const std::string script = "while kill -0 " + pid + " 2>/dev/null; do sleep 0.2; done; exec \"$0\"";
    std::vector<std::string> argv{"/bin/sh", "-c", script, program.string()};
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which must not change from here until the spawn.
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t child = -1;
    // True means that the shell was started, not that the program was: the shell is still waiting
    // for this process to end.
    return posix_spawn(&child, "/bin/sh", nullptr, nullptr, args.data(), environ) == 0;
}

// Empty pieces are left out, so "a||b" gives "a" and "b", and an empty text gives an empty list.
// The loop ends because start moves one past the bar, or past the end of the text after the last
// piece.
std::vector<std::string> Split(std::string_view text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t bar = text.find('|', start);
        if (bar == std::string_view::npos)
            bar = text.size();
        if (bar > start)
            out.emplace_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

// The joined list must fit into szPendingQuestions with its closing zero, as the copy has no limit
// of its own. The callers see to that: one only removes identifiers from the stored list, the
// other trims it first. The clearing before the copy supplies the zero and removes the rest of a
// longer old list.
void StorePending(const std::vector<std::string>& ids) {
    AppSettings& s = Settings();
    std::string joined;
    for (const auto& id : ids)
        joined += (joined.empty() ? "" : "|") + id;
    std::memset(s.szPendingQuestions, 0, sizeof s.szPendingQuestions);
    std::memcpy(s.szPendingQuestions, joined.data(), joined.size());
    s.nPendingQuestionCount = static_cast<std::uint32_t>(ids.size());
}

// Counts in QString's UTF-16 units and not in bytes, so an accented letter that takes two bytes in
// UTF-8 is not cut in half.
std::string CutCharacters(const std::string& text, int count) {
    return QString::fromStdString(text).left(count).toStdString();
}

} // namespace

ServiceController::ServiceController(WorkUi& ui, ItemStore& store, std::function<void()> exitProgram)
    : m_ui(ui), m_store(store), m_exit(std::move(exitProgram)), m_build(update::OwnBuildNumber()) {}

ServiceController::~ServiceController() {
    // Set before the wait, because a running download asks for this flag through its cancelled
    // callback and can then stop early.
    m_stopping = true;
    Wait();
}

void ServiceController::Wait() {
    m_worker.Wait();
    // A std::thread that is still joinable when destroyed ends the whole program, so it is joined
    // here.
    if (m_download.joinable())
        m_download.join();
}

ServiceTarget ServiceController::Target() const {
    if (m_target)
        return *m_target;
    // A self-hosted service is named in the profile, like a self-hosted sync server.
    std::string host = GetProfileString(profile::kConfig, "ServiceHost");
    if (host.empty())
        host = BuiltinDeployment().serviceHost;
    return {ServiceBaseUrl(host), GetProfileString(profile::kConfig, "CaFile")};
}

std::string ServiceController::PassPhrase() {
    // Read from the program's own file on first use and then kept; while nothing was found, the
    // next call tries again.
    if (m_passPhrase.empty())
        if (const auto material = ReadKeyBlock("/proc/self/exe"))
            m_passPhrase = material->dbKeyPassphrase;
    return m_passPhrase;
}

std::string ServiceController::ReleaseKey() const {
    if (m_releaseKey)
        return *m_releaseKey;
    const auto& values = BuiltinDeployment().values;
    const auto found = values.find("ReleasePublicKey");
    return found == values.end() ? std::string() : found->second;
}

std::filesystem::path ServiceController::Program() const {
    if (!m_program.empty())
        return m_program;
    std::error_code ec;
    // If the link cannot be read the result is an empty path, not an exception.
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

bool ServiceController::Call(int action, const std::string& envelope) {
    return m_worker.StartServiceCall(Target(), action, envelope, PassPhrase(), [this](std::optional<ServiceReply> r) {
        // Queued, so that OnReply runs in this object's thread, where it may touch the windows and
        // settings, and not inside the worker's callback.
        QMetaObject::invokeMethod(
            this, [this, r = std::move(r)]() mutable { OnReply(std::move(r)); }, Qt::QueuedConnection);
    });
}

void ServiceController::OnReply(std::optional<ServiceReply> reply) {
    // A failed call or a reply that does not pass the checks is dropped without a word.
    if (reply) {
        if (const auto* launch = std::get_if<LaunchResult>(&*reply))
            OnLaunchResult(*launch);
        else
            OnCommentResult(std::get<CommentResult>(*reply));
    }
    if (m_afterEach)
        m_afterEach();
}

void ServiceController::StartLaunchCheck() {
    if (m_launchStarted)
        return;
    // Set before the call and not taken back, so a failed check is not repeated in this run.
    m_launchStarted = true;
    const AppSettings& s = Settings();
    const std::string envelope = BuildEnvelope(LaunchParams(static_cast<std::uint32_t>(m_build), DeviceId(),
                                                            s.nLastAnnouncement, PendingQuestionText(s), SystemText()),
                                               kClientType, "launch");
    Call(kActionLaunch, envelope);
}

// At most one announcement window is shown per reply: a general announcement comes first, then
// answered questions, then the release offer. A silent download does not take part in that order,
// since it is started before any of them is looked at.
void ServiceController::OnLaunchResult(const LaunchResult& r) {
    AppSettings& s = Settings();
    bool offer = false;
    bool announceOnly = false;
    if (s.nUpdatePolicy != 2 && !r.version.empty() && r.interBuild != 0 && !r.descLink.empty() &&
        m_build < r.interBuild) {
        const auto inst = update::InstallationOf(Program());
        if (!inst || !inst->writable) {
            // The package manager updates this installation: the release is only named.
            offer = announceOnly = true;
        } else if (s.nUpdatePolicy == 1) {
            offer = true;
        } else {
            // Any policy other than 1 and 2 fetches without asking. The last argument, false, also
            // makes OnDownloaded leave the installation for later.
            StartUpdateDownload(r.downloadLink, r.md5, r.signature, false);
        }
    }
    if (!r.announceTitle.empty() && !r.announceLink.empty()) {
        // Saved before the window is shown; the next launch check sends this time to the service.
        s.nLastAnnouncement = static_cast<std::uint32_t>(r.announceTime);
        SaveSettings();
        m_ui.ShowAnnouncement(LoadLangText(580, lang::kPanel),
                              CutCharacters(r.announceTitle, 30) + "\n\n" + r.announceMsg, 0, r.announceLink);
        return;
    }
    if (!r.answeredIds.empty()) {
        // Only what was answered leaves the list: with A, B and C pending and B answered, A and C
        // stay.
        const std::vector<std::string> answered = Split(r.answeredIds);
        std::vector<std::string> pending;
        for (const std::string& id : Split(PendingQuestionText(s)))
            if (std::find(answered.begin(), answered.end(), id) == answered.end())
                pending.push_back(id);
        StorePending(pending);
        SaveSettings();
        if (!r.commentMsg.empty() && !r.commentLink.empty())
            m_ui.ShowAnnouncement(
                LoadLangText(581, lang::kPanel),
                FillPlaceholder(LoadLangText(582, lang::kPanel), placeholder::kQuestion, r.commentMsg), 0,
                r.commentLink);
        return;
    }
    if (offer) {
        // Without m_offer a later update request does nothing, which is right for an installation
        // this program cannot write to.
        if (!announceOnly)
            m_offer = Offer{r.md5, r.signature, r.downloadLink};
        m_offeredVersion = r.version;
        m_ui.ShowAnnouncement(LoadLangText(583, lang::kPanel),
                              FillPlaceholder(LoadLangText(584, lang::kPanel), placeholder::kRelease, r.version),
                              announceOnly ? 0 : 2, r.descLink);
    }
}

void ServiceController::OnUpdateRequest() {
    if (!m_offer)
        return;
    // Copied first, since the reset destroys the original. Once it is used up, a second request
    // finds no offer and starts nothing.
    const Offer offer = *m_offer;
    m_offer.reset();
    m_offeredVersion.reset();
    StartUpdateDownload(offer.link, offer.md5, offer.signature, true);
}

void ServiceController::StartUpdateDownload(const std::string& link, const std::string& md5,
                                            const std::string& signature, bool ask) {
    bool expected = false;
    // Test and set happen in one step; the download thread clears the flag as its last act.
    if (!m_downloading.compare_exchange_strong(expected, true))
        return; // one download at a time: a second would write the same file
    // The earlier thread has finished its work by now, but assigning to a std::thread that was not
    // joined would end the program.
    if (m_download.joinable())
        m_download.join();
    update::Download d{link, md5, signature, ReleaseKey(), Target().caFile, update::UpdaterFile(), {}};
    d.progress = [this, last = -1](std::int64_t now, std::int64_t total) mutable {
        // 512 of 2048 bytes give 25. An unknown total gives -1, which equals the starting value of
        // `last`, so nothing is posted for it. Comparing with `last` keeps the event queue from
        // filling with one entry per received block.
        const int percent = total > 0 ? static_cast<int>(now * 100 / total) : -1;
        if (percent == last)
            return;
        last = percent;
        QMetaObject::invokeMethod(
            this, [this, percent] { m_ui.ShowUpdateProgress(percent); }, Qt::QueuedConnection);
    };
    d.cancelled = [this] { return m_stopping.load(); };
    const Offer offer{md5, signature, link};
    // The thread gets its own copies of the download and the offer, because this function returns
    // long before it ends.
    m_download = std::thread([this, d = std::move(d), ask, offer] {
        const bool ok = update::DownloadRelease(d);
        QMetaObject::invokeMethod(
            this, [this, ok, ask, offer] { OnDownloaded(ok, ask, offer); }, Qt::QueuedConnection);
        m_downloading = false;
    });
}

// The updater's state file ends in one of three ways: cleared after a failed download or
// installation, "wait" with the previous program's path after an installation, or "update" with
// the checksum and signature when the release is to be installed later. The last also applies when
// the user was asked and said no.
void ServiceController::OnDownloaded(bool ok, bool ask, const Offer& offer) {
    m_ui.ShowUpdateProgress(-1);
    update::UpdaterState state(UpdaterStatePath());
    if (!ok) {
        state.Clear();
    } else if (ask && m_ui.AskYesNo(14)) {
        // Now: installed at once; the new release starts when this copy has ended.
        const auto inst = update::InstallationOf(Program());
        std::filesystem::path previous, installed;
        std::string error;
        if (inst && inst->writable &&
            update::InstallRelease(*inst, update::UpdaterFile(), inst->build, previous, installed, error)) {
            state.Set("caller_cn", previous.string());
            state.Set("load_cn", "wait");
            // The program exits only if the new release could be set to start; otherwise this copy
            // keeps running.
            if ((m_restart ? m_restart(installed) : StartAfterExit(installed)) && m_exit)
                m_exit();
        } else {
            state.Clear();
        }
    } else {
        state.Set("md5", offer.md5);
        state.Set("signature", offer.signature);
        state.Set("load_cn", "update");
    }
    if (m_afterEach)
        m_afterEach();
}

void ServiceController::OnCommentCommand() {
    const std::optional<CommentText> comment = m_ui.RunCommentDialog();
    if (!comment)
        return;
    // Without an open database the comment goes out with an empty notebook identifier.
    const std::string notebook = m_store.IsOpen() ? m_store.GetNotebookUuid() : std::string();
    const std::string envelope =
        BuildEnvelope(CommentParams(comment->content, comment->nickname, notebook, NewUuid(), comment->title),
                      kClientType, "comment");
    Call(kActionComment, envelope); // dropped without a word while another call runs
}

void ServiceController::OnCommentResult(const CommentResult& r) {
    // The identifier joins a "|"-separated list and names a page: only the characters the
    // client's own identifiers use are taken.
    const bool wellFormed =
        r.questionId.size() == 22 && std::all_of(r.questionId.begin(), r.questionId.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
        });
    if (!wellFormed) {
        m_ui.ShowMessage(112);
        return;
    }
    // An identifier takes 22 characters plus a bar, except that the last has no bar: 20 of them
    // need 20 * 23 - 1 = 459 characters, or 460 bytes with the closing zero. With 20 already
    // stored, the new one makes 21 and the first is dropped.
    std::vector<std::string> pending = Split(PendingQuestionText(Settings()));
    pending.push_back(r.questionId);
    // The list holds 20 identifiers; the oldest question gives way to the newest.
    while (pending.size() > (AppSettings::kPendingQuestionsSize - 1 + 1) / 23)
        pending.erase(pending.begin());
    StorePending(pending);
    SaveSettings();
    m_ui.ShowMessage(111);
}

} // namespace velkin
