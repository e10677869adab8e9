#pragma once

#include "base/UniqueFd.h"

#include <string>
#include <string_view>

namespace velkin {

// A new file beside `target`, under a name nobody can guess and made exclusively, so that no
// file or link planted there is ever opened; readable and writable by its owner alone. Once
// complete it replaces the target in one rename; until then, and after any failure, it is
// removed again when this object goes.
class FileBeside {
public:
    explicit FileBeside(const std::string& target);
    ~FileBeside();
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;

    // Made, and every write so far went through.
    bool ok() const { return m_ok; }
    // The errno of the first call that failed; 0 while none did, or when a call failed without
    // one (a write that wrote nothing).
    int error() const { return m_error; }
    const std::string& path() const { return m_path; }

    bool Write(std::string_view bytes);
    // Writes what was written through to the disk and closes the file; others may open it by
    // its path now.
    bool Close();
    // Closes the file if it is still open and renames it over the target.
    bool ReplaceTarget();

private:
    std::string m_target;
    std::string m_path;
    UniqueFd m_fd;
    int m_error = 0;
    bool m_ok = false;
    bool m_moved = false;
};

} // namespace velkin
