/*
 * Reads size-limited files whole and replaces files in one step, reporting failure through a
 * status or false. MakeFolder serves both WriteFileAtomically and EnsurePrivateFolder, but only
 * the latter checks the owner and mode of a folder that already exists. UniqueFd holds the
 * descriptors, so the early returns need no cleanup of their own.
 */
#include "config/FileAccess.h"

#include "base/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velkin {
namespace {

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Tries the folder itself first and climbs to its parent only on ENOENT. EEXIST after the climb
// covers another process making the folder in the meantime.
bool MakeFolder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT || !path.has_parent_path() || path.parent_path() == path)
        return false;
    return MakeFolder(path.parent_path()) && (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

} // namespace

ReadStatus ReadWholeFile(const std::filesystem::path& path, std::size_t maxBytes, std::string& out) {
    out.clear();
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Unreadable;
    struct stat st {};
    // The check uses the open descriptor, so it concerns the very file that is read below.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxBytes)
        return ReadStatus::Unreadable;
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd.get(), out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return ReadStatus::Unreadable;
        }
        if (n == 0)
            break; // the file shrank while we read it
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return ReadStatus::Ok;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view content, LinkRule links) {
    std::error_code ec;
    std::filesystem::path target = path;
    if (links == LinkRule::Follow && std::filesystem::is_symlink(path, ec)) {
        // Renaming over the link would replace it, so the work moves to the file it points to, and
        // the temporary file goes into that file's folder.
        target = std::filesystem::weakly_canonical(path, ec);
        if (ec)
            return false;
    }
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    if (!MakeFolder(folder))
        return false;

    std::string temp = (folder / (target.filename().string() + ".XXXXXX")).string();
    UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd)
        return false;
    struct stat st {};
    // mkostemp creates the file with mode 0600, which a new file keeps; an existing regular file
    // passes its own mode on.
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd.get(), st.st_mode & 07777);
    // The content must reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    bool ok = WriteAll(fd.get(), content) && ::fsync(fd.get()) == 0;
    // close stands first so that it runs even after a failed write.
    ok = fd.close() == 0 && ok;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) {
        // Make the rename itself durable; a failure here leaves a complete file either way.
        UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir)
            ::fsync(dir.get());
        return true;
    }
    ::unlink(temp.c_str());
    return false;
}

bool EnsurePrivateFolder(const std::filesystem::path& path) {
    if (!MakeFolder(path))
        return false;
    struct stat st {};
    // lstat does not follow links, so a link in place of the folder is refused, as is a folder
    // owned by another user.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 07777) == 0700 || ::chmod(path.c_str(), 0700) == 0;
}

} // namespace velkin
