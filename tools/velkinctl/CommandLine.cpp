/*
 * Splits the arguments of a subcommand into words, flags and options, and supplies the input,
 * secret and error helpers that the commands share. Parse fills a CommandLine or returns nothing
 * with `error` set; the caller then hands that message to Fail, whose return value serves as the
 * exit code.
 */
#include "tools/velkinctl/CommandLine.h"

#include <cstdlib>
#include <iostream>
#include <iterator>

namespace velkinctl {

std::optional<CommandLine> CommandLine::Parse(const std::vector<std::string>& args, const std::set<std::string>& flags,
                                              const std::set<std::string>& options, std::string& error) {
    CommandLine cl;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" or "--" and short forms such as "-k" count as positional words.
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            cl.m_positional.push_back(a);
            continue;
        }
        const std::string name = a.substr(2);
        if (flags.count(name)) {
            cl.m_flags.insert(name);
        } else if (options.count(name)) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return std::nullopt;
            }
            // The next argument is taken as the value whatever it looks like, so "--key
            // --compress" sets the key to "--compress". A repeated option keeps its last value.
            cl.m_options[name] = args[++i];
        } else {
            error = "unknown option " + a;
            return std::nullopt;
        }
    }
    return cl;
}

std::optional<std::string> CommandLine::option(const std::string& name) const {
    const auto it = m_options.find(name);
    if (it == m_options.end())
        return std::nullopt;
    return it->second;
}

std::string ReadStdin() {
    std::cin >> std::noskipws;
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

std::string ReadStdinText() {
    std::string text = ReadStdin();
    // Takes off one line break at most: "a", LF, LF keeps its first LF, and a CR goes only
    // together with the LF after it.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    return text;
}

std::optional<std::string> Secret(const char* variable, const std::optional<std::string>& oldValue,
                                  const std::string& oldForm) {
    if (oldValue) {
        std::cerr << "velkinctl: warning: " << oldForm
                  << " shows the secret to every user of this computer (in the process list); set " << variable
                  << " instead\n";
        return oldValue;
    }
    if (const char* value = std::getenv(variable))
        return std::string(value);
    return std::nullopt;
}

int Fail(const std::string& message, int code) {
    std::cerr << "velkinctl: " << message << "\n";
    return code;
}

} // namespace velkinctl
