#pragma once

// Files and disks that refuse a running program's writes, for the tests of what the program does
// then. Each says why when it cannot do its part here (not root, no permission), so that a test
// can skip with the reason; each undoes what it did when it goes, whatever the test did.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace velkin::testing {

// A file made read-only under the program that has it open. Its mode goes to 0444, which holds
// any process but root's; a process of root gets the immutable attribute (chattr +i), which holds
// root as well, where the file system has it and the process may set it (CAP_LINUX_IMMUTABLE).
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(std::string path) : m_path(std::move(path)) {
        struct stat st {};
        if (::stat(m_path.c_str(), &st) != 0) {
            m_failure = m_path + ": " + std::strerror(errno);
            return;
        }
        m_mode = st.st_mode & 07777;
        m_chmodded = ::chmod(m_path.c_str(), 0444) == 0;
        if (::geteuid() == 0)
            m_immutable = SetImmutable(true, &m_failure);
        // What counts is what SQLite will meet: a file this process cannot open for writing.
        const int fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            if (m_failure.empty())
                m_failure = "the file stays writable for this process";
            Undo();
        } else {
            m_failure.clear();
        }
    }
    ~ReadOnlyFile() { Undo(); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Empty when the file is read-only for this process now; else why it could not be made so.
    const std::string& failure() const { return m_failure; }

    // Writable again, as it was.
    void Undo() {
        if (m_immutable)
            m_immutable = !SetImmutable(false, nullptr);
        if (m_chmodded)
            m_chmodded = ::chmod(m_path.c_str(), m_mode) != 0;
    }

private:
    bool SetImmutable(bool on, std::string* why) {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (!done && why)
            *why = std::string("running as root, and the immutable attribute cannot be set: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return done;
    }

    std::string m_path;
    std::string m_failure;
    mode_t m_mode = 0644;
    bool m_chmodded = false;
    bool m_immutable = false;
};

// A small tmpfs of its own mounted on an empty folder (which needs root, or CAP_SYS_ADMIN), that
// a filler file can fill to the last byte. Unmounted when it goes.
class SmallDisk {
public:
    SmallDisk(std::string folder, size_t bytes) : m_folder(std::move(folder)) {
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            m_failure = "cannot mount a tmpfs on " + m_folder + ": " + std::strerror(errno);
        else
            m_mounted = true;
    }
    ~SmallDisk() {
        // Lazily, so that a file a failed test left open cannot keep the disk mounted.
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Empty when the disk is mounted; else why it is not.
    const std::string& failure() const { return m_failure; }
    std::string File(const std::string& name) const { return m_folder + "/" + name; }

    // Writes the filler until the disk takes no more; true when it is full.
    bool Fill() {
        const int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::vector<char> block(4096, 'f');
        int error = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n > 0)
                continue;
            error = n < 0 ? errno : ENOSPC;
            if (error == EINTR)
                continue;
            break;
        }
        // The last pages partly taken: single bytes fill them.
        while (::write(fd, block.data(), 1) == 1) {
        }
        ::close(fd);
        return error == ENOSPC;
    }
    // The filler goes: the disk has room again.
    void Free() { ::unlink(File("filler").c_str()); }

private:
    std::string m_folder;
    std::string m_failure;
    bool m_mounted = false;
};

} // namespace velkin::testing
