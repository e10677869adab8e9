#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkin::update {

namespace fs = std::filesystem;

// The build number of this program.
int OwnBuildNumber();

// A per-user installation, as `./setup.sh install` and updates lay it out:
//   <prefix>/lib/velkin/releases/<build>/   one release (bin/velkin, bin/velkin-action, bin/velkinctl,
//                                           release.ini)
//   <prefix>/lib/velkin/current             link to the release in use
//   <prefix>/bin/velkin                     link to current/bin/velkin, what menus and autostart start
// Updates replace `current` in one rename and keep the release before it until the new one
// has started once.
struct Installation {
    fs::path prefix;
    fs::path root;     // <prefix>/lib/velkin
    fs::path releases; // <root>/releases
    fs::path release;  // the release the program runs from
    int build = 0;
    bool writable = false; // false: installed by the system's package manager; updates are only announced
};

// The installation `program` (a resolved path) belongs to; nothing for a program that runs
// from anywhere else (a build folder, /usr/bin of a package).
std::optional<Installation> InstallationOf(const fs::path& program);

// What menus, the file type and autostart should start: the installation's stable link when
// the program runs from an installation, else the program itself.
fs::path LauncherPath(const fs::path& program);

// The updater's state values ("load_cn", "caller_cn", and the release's "md5" and "signature"
// kept for the check at hand-over) in the section Velkin of the state file. The file's folder
// is never created: without it there is no state, and writing does nothing.
class UpdaterState {
public:
    explicit UpdaterState(fs::path file) : m_file(std::move(file)) {}
    std::string Get(const std::string& name) const;
    // An empty value deletes it.
    void Set(const std::string& name, const std::string& value);
    void Clear();

private:
    fs::path m_file;
};

// The downloaded release: "vevadova_updater" in the private temporary folder.
fs::path UpdaterFile();

// A release file is accepted only when its MD5 and its Ed25519 signature under `publicKey`
// both hold.
bool ReleaseVerifies(const fs::path& file, const std::string& md5, const std::string& signature,
                     const std::string& publicKey);

struct Download {
    std::string link, md5, signature;
    std::string publicKey;
    std::string caFile; // besides the platform's CAs
    fs::path target;
    // Bytes so far and expected (0 when unknown); called on the download thread.
    std::function<void(std::int64_t now, std::int64_t total)> progress;
    // True ends the transfer (the program is ending); the piece is kept for the next start.
    std::function<bool()> cancelled;
};

// Downloads `link` into `target`, resuming from what the file holds already (a file that
// does not match `md5` is started afresh), abandoning a transfer that stays below 1 byte per
// second for 5 seconds. True when the file is complete and verifies; otherwise the file is
// removed.
bool DownloadRelease(const Download& d);

struct HandOver {
    fs::path program;      // the running program, resolved
    fs::path archive;      // UpdaterFile() unless a test says otherwise
    std::string publicKey; // the deployment's release key
    UpdaterState* state = nullptr;
    // Starts the program at the path with the arguments; true when it was started.
    std::function<bool(const fs::path&)> start;
};

// First thing at start-up. "update": the waiting release is checked again, unpacked beside
// the installed ones, made current in one rename, and started; true means this process must
// end. "wait": the new release has started once, so the one before it and the downloaded file
// go. A release that does not verify, is not newer or cannot be installed is dropped and the
// program starts as it is.
bool CheckPendingUpdate(const HandOver& h);

// Unpacks `archive` into the installation and makes it current; the release before it is
// returned in `previous`. False (and nothing changed) when the archive holds no program, is
// not newer than `notAbove`, or cannot be unpacked.
bool InstallRelease(const Installation& inst, const fs::path& archive, int notAbove, fs::path& previous,
                    fs::path& installedProgram, std::string& error);

} // namespace velkin::update
