#pragma once

// Releases of a stand-in program and a per-user installation of them, as ./setup.sh install
// lays it out. Started, the stand-in writes its build number to $VELKIN_TEST_MARK.

#include "tests/support/Slurp.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace velkin::testing {

namespace fs = std::filesystem;

// Runs a shell command; a failure ends the test with an exception.
inline void Shell(const std::string& command) {
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

inline fs::path MakeRelease(const fs::path& dir, int build) {
    const fs::path tree = dir / ("tree-" + std::to_string(build));
    fs::create_directories(tree / "bin");
    std::ofstream(tree / "release.ini") << "[Release]\nbuild = " << build << "\nversion = 1." << build << "\n";
    std::ofstream(tree / "bin/velkin") << "#!/bin/sh\necho " << build << " >> \"$VELKIN_TEST_MARK\"\n";
    fs::permissions(tree / "bin/velkin", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path archive = dir / ("velkin-" + std::to_string(build) + ".tar.gz");
    const std::string command = "tar -czf '" + archive.string() + "' -C '" + tree.string() + "' .";
    Shell(command);
    return archive;
}

inline std::string RunProgram(const fs::path& program, const fs::path& mark) {
    fs::remove(mark);
    const std::string command = "VELKIN_TEST_MARK='" + mark.string() + "' '" + program.string() + "'";
    Shell(command);
    return Slurp(mark);
}

struct Installed {
    fs::path prefix, root, launcher;
    Installed(const fs::path& dir, const fs::path& firstArchive)
        : prefix(dir / "prefix"), root(prefix / "lib/velkin"), launcher(prefix / "bin/velkin") {
        fs::create_directories(root / "releases/1");
        fs::create_directories(prefix / "bin");
        const std::string command =
            "tar -xzf '" + firstArchive.string() + "' -C '" + (root / "releases/1").string() + "'";
        Shell(command);
        fs::create_directory_symlink("releases/1", root / "current");
        fs::create_symlink("../lib/velkin/current/bin/velkin", launcher);
    }
    // What /proc/self/exe says for a program started through the launcher.
    fs::path Program() const { return fs::canonical(launcher); }
};

} // namespace velkin::testing
