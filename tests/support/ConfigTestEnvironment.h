#pragma once

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace velkin {

// Points the configuration, data and cache folders (and HOME) of this process into a fresh
// temporary folder, and puts the old values back afterwards. Tests never touch the real home.
class ConfigTestEnvironment {
public:
    ConfigTestEnvironment() = default;
    ConfigTestEnvironment(const ConfigTestEnvironment&) = delete;
    ConfigTestEnvironment& operator=(const ConfigTestEnvironment&) = delete;

    const TempDir& dir() const { return m_dir; }
    std::filesystem::path Path(const std::string& name) const { return m_dir.path() / name; }

    static void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }

private:
    TempDir m_dir;
    ScopedEnv m_env{{"HOME", m_dir.File("home").c_str()},
                    {"XDG_CONFIG_HOME", m_dir.File("config").c_str()},
                    {"XDG_DATA_HOME", m_dir.File("data").c_str()},
                    {"XDG_CACHE_HOME", m_dir.File("cache").c_str()}};
};

} // namespace velkin
