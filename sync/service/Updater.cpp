#include "sync/service/Updater.h"

#include "config/FileAccess.h"
#include "config/XdgPaths.h"
#include "sync/service/ReleaseSignature.h"

#include <curl/curl.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

extern char** environ;

namespace velkin::update {
namespace {

std::string Trim(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// "name = value" lines of one section of a small INI file.
std::map<std::string, std::string> ReadSection(const fs::path& file, const std::string& section) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.starts_with('[')) {
            inside = line == "[" + section + "]";
            continue;
        }
        const size_t eq = line.find('=');
        if (inside && eq != std::string::npos && !line.starts_with(';'))
            values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
    }
    return values;
}

int BuildOfRelease(const fs::path& release) {
    const std::string text = ReadSection(release / "release.ini", "Release")["build"];
    int build = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), build);
    return ec == std::errc() && end == text.data() + text.size() && build > 0 ? build : 0;
}

bool Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

fs::path Sidecar(const fs::path& target) {
    return fs::path(target.string() + ".md5");
}

void RemoveDownload(const fs::path& target) {
    std::error_code ec;
    fs::remove(target, ec);
    fs::remove(Sidecar(target), ec);
}

struct Progress {
    const Download* d;
    std::int64_t offset;
};

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
    const auto* p = static_cast<Progress*>(user);
    if (p->d->progress)
        p->d->progress(p->offset + now, total > 0 ? p->offset + total : 0);
    return p->d->cancelled && p->d->cancelled() ? 1 : 0;
}

// One transfer appended to `target` from its current size; the HTTP status, or -1.
long Transfer(const Download& d, std::int64_t from) {
    std::FILE* out = std::fopen(d.target.c_str(), from > 0 ? "ab" : "wb");
    if (!out)
        return -1;
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* c = curl_easy_init();
    if (!c) {
        std::fclose(out);
        return -1;
    }
    Progress progress{&d, from};
    curl_easy_setopt(c, CURLOPT_URL, d.link.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(c, CURLOPT_WRITEDATA, out);
    curl_easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(from));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &progress);
    if (!d.caFile.empty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, d.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    const CURLcode rc = curl_easy_perform(c);
    long status = -1;
    if (rc == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(c);
    if (std::fclose(out) != 0)
        return -1;
    return status;
}

} // namespace

int OwnBuildNumber() {
    return VELKIN_BUILD_NUMBER;
}

std::optional<Installation> InstallationOf(const fs::path& program) {
    const fs::path release = program.parent_path().parent_path();
    const fs::path releases = release.parent_path();
    const fs::path root = releases.parent_path();
    if (program.filename() != "velkin" || program.parent_path().filename() != "bin" ||
        releases.filename() != "releases" || root.filename() != "velkin" || root.parent_path().filename() != "lib")
        return std::nullopt;
    Installation inst;
    inst.release = release;
    inst.releases = releases;
    inst.root = root;
    inst.prefix = root.parent_path().parent_path();
    inst.build = BuildOfRelease(release);
    inst.writable = access(root.c_str(), W_OK) == 0 && access(releases.c_str(), W_OK) == 0;
    return inst;
}

fs::path LauncherPath(const fs::path& program) {
    if (const auto inst = InstallationOf(program)) {
        std::error_code ec;
        const fs::path launcher = inst->prefix / "bin" / "velkin";
        if (fs::exists(launcher, ec))
            return launcher;
    }
    return program;
}

std::string UpdaterState::Get(const std::string& name) const {
    auto values = ReadSection(m_file, "Velkin");
    return values[name];
}

void UpdaterState::Set(const std::string& name, const std::string& value) {
    std::error_code ec;
    if (!fs::is_directory(m_file.parent_path(), ec))
        return;
    auto values = ReadSection(m_file, "Velkin");
    if (value.empty())
        values.erase(name);
    else
        values[name] = value;
    const fs::path temp = m_file.string() + ".new";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << "[Velkin]\n";
        for (const auto& [k, v] : values)
            out << k << "=" << v << "\n";
        if (!out)
            return;
    }
    fs::rename(temp, m_file, ec);
}

void UpdaterState::Clear() {
    for (const char* name : {"load_cn", "caller_cn", "md5", "signature"})
        Set(name, "");
}

fs::path UpdaterFile() {
    return PrivateTempFolder() / "vevadova_updater";
}

bool ReleaseVerifies(const fs::path& file, const std::string& md5, const std::string& signature,
                     const std::string& publicKey) {
    const auto actual = service::FileMd5Hex(file.string());
    return actual && !md5.empty() && *actual == md5 && service::VerifyReleaseFile(file.string(), signature, publicKey);
}

bool DownloadRelease(const Download& d) {
    std::error_code ec;
    // The private temporary folder, made with its owner-only mode when it is missing.
    EnsurePrivateFolder(d.target.parent_path());
    // A piece left by an earlier download of the same release is continued; anything else
    // starts afresh.
    std::string owner;
    std::getline(std::ifstream(Sidecar(d.target)), owner);
    std::int64_t from = 0;
    if (owner == d.md5 && fs::is_regular_file(d.target, ec))
        from = static_cast<std::int64_t>(fs::file_size(d.target, ec));
    else
        RemoveDownload(d.target);
    std::ofstream(Sidecar(d.target), std::ios::trunc) << d.md5 << "\n";
    if (from > 0 && service::FileMd5Hex(d.target.string()) == d.md5) {
        // Complete already.
    } else {
        long status = Transfer(d, from);
        // A server that ignores the range sends the whole file again after the piece.
        if (from > 0 && status != 206) {
            RemoveDownload(d.target);
            std::ofstream(Sidecar(d.target), std::ios::trunc) << d.md5 << "\n";
            status = Transfer(d, 0);
        }
        if (status < 200 || status >= 300) {
            // A broken transfer keeps its piece for the next attempt; a refused one does not.
            if (status >= 0)
                RemoveDownload(d.target);
            return false;
        }
    }
    if (!ReleaseVerifies(d.target, d.md5, d.signature, d.publicKey)) {
        RemoveDownload(d.target);
        return false;
    }
    fs::remove(Sidecar(d.target), ec);
    return true;
}

bool InstallRelease(const Installation& inst, const fs::path& archive, int notAbove, fs::path& previous,
                    fs::path& installedProgram, std::string& error) {
    std::error_code ec;
    // Pieces of an unpacking that a crash or power cut interrupted.
    for (const auto& entry : fs::directory_iterator(inst.releases, ec))
        if (entry.path().filename().string().starts_with(".incoming-"))
            fs::remove_all(entry.path(), ec);
    const fs::path incoming = inst.releases / (".incoming-" + std::to_string(getpid()));
    fs::create_directories(incoming, ec);
    const auto fail = [&](const std::string& why) {
        fs::remove_all(incoming, ec);
        error = why;
        return false;
    };
    if (!Run({"tar", "-xzf", archive.string(), "-C", incoming.string(), "--no-same-owner"}))
        return fail("the release cannot be unpacked");
    const int build = BuildOfRelease(incoming);
    if (build <= 0 || access((incoming / "bin" / "velkin").c_str(), X_OK) != 0)
        return fail("the release holds no program");
    if (build <= notAbove)
        return fail("the release is not newer than the installed one");
    const fs::path current = inst.root / "current";
    const fs::path target = inst.releases / std::to_string(build);
    const fs::path inUse = fs::weakly_canonical(current, ec);
    if (fs::weakly_canonical(target, ec) == inUse)
        return fail("the release is in use");
    fs::remove_all(target, ec);
    fs::rename(incoming, target, ec);
    if (ec)
        return fail("cannot place the release: " + ec.message());
    // The new link replaces the old one in one rename: a start at any moment finds one of
    // the two releases whole.
    const fs::path link = inst.root / ".current.new";
    fs::remove(link, ec);
    fs::create_directory_symlink(fs::path("releases") / std::to_string(build), link, ec);
    if (!ec)
        fs::rename(link, current, ec);
    if (ec) {
        fs::remove(link, ec);
        fs::remove_all(target, ec);
        error = "cannot switch to the release";
        return false;
    }
    previous = inUse.empty() ? inst.release : inUse;
    const fs::path launcher = inst.prefix / "bin" / "velkin";
    installedProgram = fs::exists(launcher, ec) ? launcher : current / "bin" / "velkin";
    return true;
}

bool CheckPendingUpdate(const HandOver& h) {
    UpdaterState& state = *h.state;
    const std::string load = state.Get("load_cn");
    if (load == "wait") {
        // This start is the new release's first: the one before it may go now.
        const fs::path previous = state.Get("caller_cn");
        const auto inst = InstallationOf(h.program);
        std::error_code ec;
        if (inst && !previous.empty() && previous.parent_path() == inst->releases && previous != inst->release)
            fs::remove_all(previous, ec);
        RemoveDownload(h.archive);
        state.Clear();
        return false;
    }
    if (load != "update")
        return false;
    const auto inst = InstallationOf(h.program);
    const bool verified = ReleaseVerifies(h.archive, state.Get("md5"), state.Get("signature"), h.publicKey);
    fs::path previous, installed;
    std::string error;
    if (!inst || !inst->writable || !verified ||
        !InstallRelease(*inst, h.archive, inst->build, previous, installed, error)) {
        RemoveDownload(h.archive);
        state.Clear();
        return false;
    }
    state.Set("md5", "");
    state.Set("signature", "");
    state.Set("caller_cn", previous.string());
    state.Set("load_cn", "wait");
    return h.start && h.start(installed);
}

} // namespace velkin::update
