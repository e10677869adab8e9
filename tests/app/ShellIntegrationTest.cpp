// The desktop entries that start Velkin (menu, autostart, desktop launcher): the Exec line for
// program paths with the characters a desktop entry escapes, checked against lines written by
// hand from the desktop entry rules, and read back with GLib as the desktop reads them.

#include "app/ShellIntegration.h"
#include "tests/support/ConfigTestEnvironment.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sstream>

namespace velkin {
namespace {

struct ExecCase {
    const char* what;
    std::string folder; // the folder the program lives in, the part that needs escaping
    std::string exec;   // the Exec line for /opt/<folder>/velkin, as the rules spell it
};

const ExecCase kCases[] = {
    {"plain", "velkin", R"(Exec="/opt/velkin/velkin")"},
    {"space", "my apps", R"(Exec="/opt/my apps/velkin")"},
    {"double quote", "say \"hi\"", R"(Exec="/opt/say \\"hi\\"/velkin")"},
    {"single quote", "it's", R"(Exec="/opt/it's/velkin")"},
    {"backslash", "back\\slash", R"(Exec="/opt/back\\\\slash/velkin")"},
    {"dollar", "$HOME", R"(Exec="/opt/\\$HOME/velkin")"},
    {"backtick", "`id`", R"(Exec="/opt/\\`id\\`/velkin")"},
    {"percent", "100%", R"(Exec="/opt/100%%/velkin")"},
    {"a field code", "%f", R"(Exec="/opt/%%f/velkin")"},
    {"newline", "two\nlines", R"(Exec="/opt/two\nlines/velkin")"},
    {"tab", "a\tb", R"(Exec="/opt/a\tb/velkin")"},
};

std::string ExecLineOf(const std::string& entry) {
    std::istringstream in(entry);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0)
            return line;
    return {};
}

TEST(DesktopEntry, ExecLineFollowsTheEscapingRules) {
    ConfigTestEnvironment env;
    for (const ExecCase& c : kCases) {
        const std::string program = "/opt/" + c.folder + "/velkin";
        EXPECT_EQ(ExecLineOf(DesktopEntry(program, false)), c.exec) << c.what;
        EXPECT_EQ(ExecLineOf(DesktopEntry(program, true)), c.exec + " %f") << c.what;

        ASSERT_TRUE(WriteAutostartEntry(program)) << c.what;
        EXPECT_TRUE(AutostartIsOn(program)) << c.what;
        EXPECT_TRUE(AutostartIsOn("/OPT/" + c.folder + "/VELKIN")) << c.what << ": compared without regard to case";
        EXPECT_FALSE(AutostartIsOn("/opt/" + c.folder + "/velkin2")) << c.what;
    }
}

// The program an entry starts, read the way the desktop's launcher (GLib) reads it: the value
// unescaped as a desktop entry string, split and unquoted as the entry rules say, and %%
// expanded to % in the program's name.
std::string ProgramOf(const std::string& entry) {
    GKeyFile* file = g_key_file_new();
    std::string program;
    if (g_key_file_load_from_data(file, entry.data(), entry.size(), G_KEY_FILE_NONE, nullptr)) {
        gchar* exec = g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
        gchar** argv = nullptr;
        if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr)) {
            for (const char* c = argv[0]; *c; ++c) {
                program += *c;
                if (c[0] == '%' && c[1] == '%')
                    ++c;
            }
        }
        g_strfreev(argv);
        g_free(exec);
    }
    g_key_file_free(file);
    return program;
}

TEST(DesktopEntry, TheDesktopReadsTheProgramBack) {
    for (const ExecCase& c : kCases) {
        const std::string program = "/opt/" + c.folder + "/velkin";
        EXPECT_EQ(ProgramOf(DesktopEntry(program, true)), program) << c.what;
    }
}

} // namespace
} // namespace velkin
