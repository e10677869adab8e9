// velkinctl as a user runs it: a real process, real standard input and output.

#include "store/fields/FieldCipher.h"
#include "store/fields/ScrambleText.h"
#include "tests/support/TempDir.h"
#include "tests/support/VelkinctlRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velkin {
namespace {

using namespace std::string_literals;

using Env = std::map<std::string, std::string>;
using Result = testing::VelkinctlResult;
using testing::RunVelkinctl;

// Starts velkinctl as a separate process for each step and judges it by exit code, standard output
// and standard error alone. Passwords and keys travel in the environment map, and the output of
// one call is often the input or an argument of the next, such as enciphered text going back into
// decipher. Some expectations are computed in this process with the library's own functions, so
// the tool is also compared with the code it wraps. Exit code 1 stands for an operation that
// failed, and 2 for a missing secret.
TEST(Velkinctl, EncipherAndDecipherRoundTrip) {
    const Env key = {{"VELKIN_KEY", "0123456789abcd"}};
    for (const bool compress : {false, true}) {
        std::vector<std::string> args = {"codec", "encipher"};
        if (compress)
            args.push_back("--compress");
        const Result enc = RunVelkinctl(args, "a note\nwith two lines\n", key);
        ASSERT_EQ(enc.exitCode, 0) << enc.err;
        ASSERT_EQ(enc.out.back(), '\n');
        // Only the subcommand changes, so --compress stays in the list for the way back as well.
        args[1] = "decipher";
        const Result dec = RunVelkinctl(args, enc.out, key);
        EXPECT_EQ(dec.exitCode, 0) << dec.err;
        EXPECT_EQ(dec.out, "a note\nwith two lines\n");
    }
    // With the wrong key nothing may reach standard output, so a script cannot take garbage for
    // the text; the failure shows in the exit code and the message.
    const Result wrong = RunVelkinctl({"codec", "decipher"}, RunVelkinctl({"codec", "encipher"}, "x", key).out,
                                      {{"VELKIN_KEY", "other"}});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_NE(wrong.err.find("cannot decipher"), std::string::npos);
}

TEST(Velkinctl, ScrambleIsItsOwnInverse) {
    const Env key = {{"VELKIN_KEY", "a3f09c21d4e5b6"}};
    const Result s = RunVelkinctl({"codec", "scramble"}, "Grab this title\n", key);
    ASSERT_EQ(s.exitCode, 0);
    EXPECT_NE(s.out, "Grab this title\n");
    // There is no decode option: scrambling a second time with the same key restores the text.
    const Result back = RunVelkinctl({"codec", "scramble"}, s.out, key);
    EXPECT_EQ(back.out, "Grab this title\n");
}

TEST(Velkinctl, VerifierAndCheck) {
    const Result v = RunVelkinctl({"codec", "verifier"}, "", {{"VELKIN_ITEM_PASSWORD", "pw"}});
    ASSERT_EQ(v.exitCode, 0);
    // Drops the closing newline, since the checksum is passed on as an argument below.
    const std::string checksum = v.out.substr(0, v.out.size() - 1);
    EXPECT_EQ(checksum.size(), 22u);
    EXPECT_EQ(RunVelkinctl({"codec", "check-verifier", checksum}, "", {{"VELKIN_ITEM_PASSWORD", "pw"}}).out, "true\n");
    // The password differs from the right one only in the case of one letter.
    EXPECT_EQ(RunVelkinctl({"codec", "check-verifier", checksum}, "", {{"VELKIN_ITEM_PASSWORD", "pW"}}).out, "false\n");
    // A variable that is set but empty ends with 1, while SecretsStayOffTheCommandLine expects 2
    // for one that is not given at all.
    EXPECT_EQ(RunVelkinctl({"codec", "verifier"}, "", {{"VELKIN_ITEM_PASSWORD", ""}}).exitCode, 1);
}

// Any user of the computer can read a command line, so secrets come from the environment: each
// command works with nothing secret among its arguments and says nothing on standard error.
// The old command-line forms still work, with a warning naming the variable to use instead.
TEST(Velkinctl, SecretsStayOffTheCommandLine) {
    const std::string key = "k3y-0f-the-c0ntent", password = "item pa55word";
    // Made by the library in this process, so decipher has to read what the library writes and not
    // merely its own output.
    const std::string stored = EncipherField("secret text", key, false);
    const std::string checksum = MakeVerifier(password);
    // Each case holds the same command twice: args leaves the secret to the variable, and oldArgs
    // carries it on the command line. The output is judged by a function because a verifier is
    // tested with CheckVerifier instead of being compared with a fixed text.
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> oldArgs;
        std::string input;
        std::string variable;
        std::string secret;
        std::function<bool(const std::string&)> outputIsRight;
    } cases[] = {
        {{"codec", "decipher"},
         {"codec", "decipher", "--key", key},
         stored,
         "VELKIN_KEY",
         key,
         [](const std::string& out) { return out == "secret text\n"; }},
        {{"codec", "scramble"},
         {"codec", "scramble", "--key", key},
         "Grab this title",
         "VELKIN_KEY",
         key,
         [&](const std::string& out) { return out == ScrambleText("Grab this title", key) + "\n"; }},
        {{"codec", "verifier"},
         {"codec", "verifier", password},
         "",
         "VELKIN_ITEM_PASSWORD",
         password,
         [&](const std::string& out) { return out.size() == 23 && CheckVerifier(out.substr(0, 22), password); }},
        {{"codec", "check-verifier", checksum},
         {"codec", "check-verifier", checksum, password},
         "",
         "VELKIN_ITEM_PASSWORD",
         password,
         [](const std::string& out) { return out == "true\n"; }},
    };
    for (const auto& c : cases) {
        const std::string what = c.args[1];
        // Checks the table itself: a case that put its secret into args would prove nothing about
        // the environment.
        for (const std::string& arg : c.args)
            ASSERT_EQ(arg.find(c.secret), std::string::npos) << what;

        const Result fromEnv = RunVelkinctl(c.args, c.input, {{c.variable, c.secret}});
        EXPECT_EQ(fromEnv.exitCode, 0) << what << ": " << fromEnv.err;
        EXPECT_TRUE(c.outputIsRight(fromEnv.out)) << what << ": " << fromEnv.out;
        EXPECT_EQ(fromEnv.err, "") << what;

        // No variable is passed here, so the secret has to come from the argument; the result must
        // still be right, but now with a warning.
        const Result old = RunVelkinctl(c.oldArgs, c.input);
        EXPECT_EQ(old.exitCode, 0) << what << ": " << old.err;
        EXPECT_TRUE(c.outputIsRight(old.out)) << what << ": " << old.out;
        EXPECT_NE(old.err.find("warning"), std::string::npos) << what;
        EXPECT_NE(old.err.find(c.variable), std::string::npos) << what << ": " << old.err;

        // With the secret in neither place the command must fail before writing any output and
        // name the variable it wants.
        const Result without = RunVelkinctl(c.args, c.input);
        EXPECT_EQ(without.exitCode, 2) << what;
        EXPECT_EQ(without.out, "") << what;
        EXPECT_NE(without.err.find(c.variable), std::string::npos) << what << ": " << without.err;
    }
}

TEST(Velkinctl, AddressesKeysAndIdentifiers) {
    // The output has four lines. For an ftp address the first two are the address unchanged and
    // the last two are empty.
    EXPECT_EQ(RunVelkinctl({"codec", "normalise-url", "ftp://files.example/"}).out,
              "ftp://files.example/\nftp://files.example/\n\n\n");
    const Result u = RunVelkinctl({"codec", "normalise-url", "example.com/"});
    // The first two lines take 13 and 19 characters with their newlines, which makes the 32
    // compared here.
    EXPECT_EQ(u.out.substr(0, 32), "example.com/\nhttp://example.com\n");
    EXPECT_EQ(std::count(u.out.begin(), u.out.end(), '\n'), 4);
    EXPECT_EQ(RunVelkinctl({"codec", "sort-key", "Hello"}).out, "Hel\n");
    const Result id = RunVelkinctl({"codec", "uuid"});
    // 22 characters and the newline.
    EXPECT_EQ(id.out.size(), 23u);
}

TEST(Velkinctl, BinaryFormsAreExact) {
    // The s suffix keeps the full length of 10 bytes; as a plain C string the literal would end at
    // its leading zero byte and be empty.
    const std::string bytes = "\x00\x01'\n\xff tail"s;
    const Result blob = RunVelkinctl({"codec", "blob"}, bytes);
    ASSERT_EQ(blob.exitCode, 0);
    EXPECT_EQ(blob.out.find('\0'), std::string::npos);
    // Decoding must return the exact bytes, so even an added newline would fail here.
    EXPECT_EQ(RunVelkinctl({"codec", "blob", "--decode"}, blob.out).out, bytes);

    const Result b64 = RunVelkinctl({"codec", "base64"}, bytes);
    // Ten bytes give 14 characters, written without the = padding that would fill the last group.
    EXPECT_EQ(b64.out, "AAEnCv8gdGFpbA\n");
    EXPECT_EQ(RunVelkinctl({"codec", "base64", "--decode"}, b64.out).out, bytes);
}

// The cases cover input that does not decode, unknown commands, a missing key, an option without
// its value and a missing argument. Each must end in an ordinary error with the program's name in
// the message.
TEST(Velkinctl, BadInputIsReportedNotCrashed) {
    const struct {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"codec", "base64", "--decode"}, "not=base64"},
        {{"codec", "blob", "--decode"}, "\x05\x01\x09"},
        {{"codec", "frobnicate"}, ""},
        {{"frobnicate"}, ""},
        {{"codec", "encipher"}, "no key"},
        {{"codec", "encipher", "--key"}, ""},
        {{"codec", "sort-key"}, ""},
    };
    for (const auto& c : cases) {
        const Result r = RunVelkinctl(c.args, c.input);
        EXPECT_GT(r.exitCode, 0) << c.args.back();
        // Shells report a process ended by signal N as 128 + N, so codes from 128 up count as a
        // crash.
        EXPECT_LT(r.exitCode, 128) << "crashed: " << c.args.back();
        EXPECT_NE(r.err.find("velkinctl: "), std::string::npos) << c.args.back();
    }
}

// The steps share one file and run in order: after passwd only the password "second" opens it,
// which the later calls rely on.
TEST(Velkinctl, DatabaseFilesAndTheirPasswords) {
    TempDir dir;
    const std::string db = dir.File("notes.velkin");
    const std::map<std::string, std::string> pw = {{"VELKIN_PASSWORD", "first"}};
    ASSERT_EQ(RunVelkinctl({"create", db}, "", pw).exitCode, 0);
    EXPECT_EQ(RunVelkinctl({"open", db}, "", pw).out, "100\n");
    const Result wrong = RunVelkinctl({"open", db}, "", {{"VELKIN_PASSWORD", "second"}});
    // A refused password still prints a result, 0, so scripts can read the output as well as the
    // exit code.
    EXPECT_EQ(wrong.out, "0\n");
    EXPECT_EQ(wrong.exitCode, 1);

    const Result user = RunVelkinctl({"user", db}, "", pw);
    EXPECT_NE(user.out.find("dbVersion: 6\n"), std::string::npos);
    // The newline right after the label means that the value is empty.
    EXPECT_NE(user.out.find("lastPassword: \n"), std::string::npos);

    ASSERT_EQ(
        RunVelkinctl({"passwd", db}, "", {{"VELKIN_PASSWORD", "first"}, {"VELKIN_NEW_PASSWORD", "second"}}).exitCode,
        0);
    EXPECT_EQ(RunVelkinctl({"open", db}, "", {{"VELKIN_PASSWORD", "second"}}).out, "100\n");
    EXPECT_EQ(RunVelkinctl({"open", db}, "", pw).out, "0\n");

    // This command takes no database, only the password, and different passwords must give
    // different keys.
    const Result key = RunVelkinctl({"key"}, "", pw);
    EXPECT_EQ(key.out.size(), 23u);
    EXPECT_NE(key.out, RunVelkinctl({"key"}, "", {{"VELKIN_PASSWORD", "second"}}).out);

    // A file that does not exist gives the same 0 as a wrong password.
    EXPECT_EQ(RunVelkinctl({"open", dir.File("none.velkin")}, "", pw).out, "0\n");
    // Uses the new password, so the failure comes from the file being current and not from a
    // refused password.
    EXPECT_EQ(RunVelkinctl({"upgrade", db}, "", {{"VELKIN_PASSWORD", "second"}}).exitCode, 1)
        << "a current file needs no upgrade";
}

TEST(Velkinctl, HelpListsEverySubcommand) {
    const Result h = RunVelkinctl({"--help"});
    EXPECT_EQ(h.exitCode, 0);
    // These are substring checks, so the help text may change its order and layout freely.
    for (const char* sub : {"create DB", "open DB", "passwd DB", "key ", "user DB", "upgrade DB", "codec encipher",
                            "codec decipher", "codec verifier", "codec check-verifier", "codec scramble",
                            "codec normalise-url", "codec sort-key", "codec uuid", "codec base64", "codec blob"})
        EXPECT_NE(h.out.find(sub), std::string::npos) << sub;
    for (const char* variable : {"VELKIN_KEY", "VELKIN_ITEM_PASSWORD", "VELKIN_LOGIN", "VELKIN_WEBSITE_PASSWORD"})
        EXPECT_NE(h.out.find(variable), std::string::npos) << variable;
}

} // namespace
} // namespace velkin
