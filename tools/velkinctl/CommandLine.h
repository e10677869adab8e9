#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkinctl {

// The arguments of one subcommand: positional words, "--name value" options and "--name" flags.
class CommandLine {
public:
    // `flags` are the options that take no value. Fails on an unknown option or a missing value.
    static std::optional<CommandLine> Parse(const std::vector<std::string>& args, const std::set<std::string>& flags,
                                            const std::set<std::string>& options, std::string& error);

    const std::vector<std::string>& positional() const { return m_positional; }
    bool flag(const std::string& name) const { return m_flags.count(name) > 0; }
    std::optional<std::string> option(const std::string& name) const;

private:
    std::vector<std::string> m_positional;
    std::set<std::string> m_flags;
    std::map<std::string, std::string> m_options;
};

// Reads all of standard input as bytes.
std::string ReadStdin();

// Standard input as a text argument: one final line break (LF or CR LF) is not part of it, so
// that `echo text | velkinctl …` passes "text".
std::string ReadStdinText();

// A secret the command needs: the environment variable `variable` when set (even empty), else
// nothing. `oldValue` is the same secret in its old command-line form `oldForm`: any user of the
// computer can read a command line, so it still counts (over the variable) but a warning names
// the variable to use instead.
std::optional<std::string> Secret(const char* variable, const std::optional<std::string>& oldValue,
                                  const std::string& oldForm);

// Prints "velkinctl: <message>" on standard error and returns `code` (1 bad input, 2 bad usage).
int Fail(const std::string& message, int code = 1);

} // namespace velkinctl
