/*
 * Isolates a test by changing the process environment for as long as one object lives, with
 * helpers to write and read files. The object has to exist before the code under test reads any of
 * the four variables. The environment belongs to the whole process, so nested objects must end in
 * reverse order of creation.
 */
#pragma once

#include "tests/store/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velkin {

// Points the configuration, data and cache folders (and HOME) of this process into a fresh
// temporary folder, and puts the old values back afterwards. Tests never touch the real home.
class ConfigTestEnvironment {
public:
    ConfigTestEnvironment() {
        // Saving comes first because the calls below overwrite the values. Each one is copied,
        // since setenv may invalidate what getenv returned.
        for (const char* name : kVariables) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("HOME", m_dir.File("home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", m_dir.File("data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", m_dir.File("cache").c_str(), 1);
    }
    ~ConfigTestEnvironment() {
        for (const auto& [name, value] : m_saved) {
            // No value means the variable was unset before, which differs from set but empty.
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ConfigTestEnvironment(const ConfigTestEnvironment&) = delete;
    ConfigTestEnvironment& operator=(const ConfigTestEnvironment&) = delete;

    const TempDir& dir() const { return m_dir; }
    std::filesystem::path Path(const std::string& name) const { return m_dir.path() / name; }

    static void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed when this statement ends.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    static std::string ReadBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    static constexpr const char* kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};
    TempDir m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace velkin
