/*
 * Writes a temporary file next to its target and then renames it over the target, so the target
 * holds either its old contents or the complete new ones. A failed write, sync or close clears
 * m_ok for good, which stops later writes and the replacement.
 */
#include "store/items/FileBeside.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace velkin {
namespace {

// "db/a" gives "db", "/a" gives "/" and a bare "a" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

FileBeside::FileBeside(const std::string& target) : m_target(target), m_path(target + ".XXXXXX") {
    m_fd.reset(::mkostemp(m_path.data(), O_CLOEXEC));
    if (!m_fd) {
        m_error = errno;
        // An empty path tells the destructor there is no file to remove.
        m_path.clear();
        return;
    }
    // mkostemp asks for 0600, which the umask can only narrow; the mode is made exact.
    m_ok = ::fchmod(m_fd.get(), S_IRUSR | S_IWUSR) == 0;
    if (!m_ok)
        m_error = errno;
}

FileBeside::~FileBeside() {
    if (!m_path.empty() && !m_moved)
        ::unlink(m_path.c_str());
}

bool FileBeside::Write(std::string_view bytes) {
    while (m_ok && m_fd && !bytes.empty()) {
        const ssize_t n = ::write(m_fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                m_error = errno;
            m_ok = false;
            break;
        }
        // A write may take only part: after 100 of 300 bytes, the loop goes on with the other 200.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return m_ok && m_fd;
}

bool FileBeside::Close() {
    if (!m_fd)
        return m_ok;
    if (m_ok && ::fsync(m_fd.get()) != 0) {
        m_error = errno;
        m_ok = false;
    }
    // Closes even after an earlier failure, whose errno is then kept.
    if (m_fd.close() != 0 && m_ok) {
        m_error = errno;
        m_ok = false;
    }
    return m_ok;
}

bool FileBeside::ReplaceTarget() {
    if (!Close())
        return false;
    if (::rename(m_path.c_str(), m_target.c_str()) != 0) {
        m_error = errno;
        return false;
    }
    m_moved = true;
    // The rename itself reaches the disk with the folder.
    const UniqueFd folder(::open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
    return true;
}

} // namespace velkin
