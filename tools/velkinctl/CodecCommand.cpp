/*
 * Runs one text or byte transformation of the store per call and prints the result on standard
 * output. RunCodec takes the first word as the subcommand, parses the rest once with a common set
 * of options, and then goes through the subcommands until one matches and returns. Keys and item
 * passwords come through Secret, from the environment or an old command-line form, while the data
 * comes from standard input or a positional word. Wrong usage ends with code 2, and input that
 * cannot be processed with code 1.
 */
#include "tools/velkinctl/CodecCommand.h"

#include "store/fields/Base64NoPad.h"
#include "store/fields/FieldCipher.h"
#include "store/fields/Identifiers.h"
#include "store/fields/NormaliseUrl.h"
#include "store/fields/ScrambleText.h"
#include "store/fields/SortKey.h"
#include "store/sql/CppSQLite3Binary.h"
#include "tools/velkinctl/CommandLine.h"

#include <cstdio>
#include <iostream>

namespace velkinctl {

// The header's extern declaration gives this constant external linkage; without that include, a
// const at namespace scope would be local to this source file.
const char* const kCodecHelp =
    "  codec encipher [--compress]           text on standard input -> stored text, under the\n"
    "                                        key in VELKIN_KEY\n"
    "  codec decipher [--compress]           stored text on standard input -> text (VELKIN_KEY)\n"
    "  codec verifier                        a new verifier of the item password in\n"
    "                                        VELKIN_ITEM_PASSWORD\n"
    "  codec check-verifier CHECKSUM         whether VELKIN_ITEM_PASSWORD matches the\n"
    "                                        verifier: prints true or false\n"
    "  codec scramble                        text on standard input -> scrambled (or back),\n"
    "                                        under the key in VELKIN_KEY\n"
    "  codec normalise-url URL               stored address, normalised copy, URL digest,\n"
    "                                        website digest (one per line)\n"
    "  codec sort-key TEXT                   the sort key of a title or address\n"
    "  codec uuid                            a new item identifier\n"
    "  codec base64 [--decode]               bytes <-> Base64NoPad text\n"
    "  codec blob [--decode]                 bytes <-> the binary-to-text form of the SQL layer\n"
    "  Text read from standard input loses one final line break. The old forms --key K,\n"
    "  'verifier PASSWORD' and 'check-verifier CHECKSUM PASSWORD' still work but warn.\n";

namespace {

// Adds no line break, so decoded bytes come out exactly as they are, zero bytes included.
void WriteBytes(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

// The line feed added here is the one that ReadStdinText takes off again, so the output of
// encipher can be piped straight into decipher.
void PrintLine(const std::string& text) {
    std::cout << text << "\n";
}

} // namespace

int RunCodec(const std::vector<std::string>& args) {
    if (args.empty())
        return Fail("codec needs a subcommand; see velkinctl --help", 2);
    const std::string sub = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    std::string error;
    // Parsed before the subcommand is looked at, so an unknown option is reported first even when
    // the subcommand is unknown too.
    const auto cl = CommandLine::Parse(rest, {"compress", "decode"}, {"key"}, error);
    if (!cl)
        return Fail(error, 2);
    const auto& pos = cl->positional();
    // Counts positional words only; options and their values are not among them.
    auto expectArgs = [&](size_t n) { return pos.size() == n; };

    if (sub == "encipher" || sub == "decipher" || sub == "scramble") {
        if (!expectArgs(0))
            return Fail("usage: velkinctl codec " + sub + (sub == "scramble" ? "" : " [--compress]") +
                            ", with the key in VELKIN_KEY",
                        2);
        // A key given with --key wins over the variable and causes a warning. The result is
        // missing only when neither is given: a variable set to nothing still counts as a key.
        const auto key = Secret("VELKIN_KEY", cl->option("key"), "--key");
        if (!key)
            return Fail("codec " + sub + " needs the key in VELKIN_KEY", 2);
        const std::string input = ReadStdinText();
        if (sub == "encipher") {
            PrintLine(velkin::EncipherField(input, *key, cl->flag("compress")));
        } else if (sub == "decipher") {
            // A failed decipher prints nothing on standard output and ends with code 1, so a
            // script can tell it from an empty text.
            const auto text = velkin::TryDecipherField(input, *key, cl->flag("compress"));
            if (!text)
                return Fail("cannot decipher: wrong key, or not a stored text");
            PrintLine(*text);
        } else {
            // The same call serves both directions, so there is no separate subcommand for turning
            // scrambled text back.
            PrintLine(velkin::ScrambleText(input, *key));
        }
        return 0;
    }
    if (sub == "verifier" || sub == "check-verifier") {
        // Only the password is secret; the checksum is what the database keeps of it.
        const size_t named = sub == "verifier" ? 0 : 1;
        // `named` is the number of words without the old PASSWORD argument, and so also the index
        // of that argument. For "check-verifier C P" it is 1: there are two words, and pos[1] is
        // the password.
        if (pos.size() != named && pos.size() != named + 1)
            return Fail("usage: velkinctl codec " + sub + (named ? " CHECKSUM" : "") +
                            ", with the item password in VELKIN_ITEM_PASSWORD",
                        2);
        const std::optional<std::string> old =
            pos.size() > named ? std::optional<std::string>(pos[named]) : std::nullopt;
        const auto password = Secret("VELKIN_ITEM_PASSWORD", old, "the PASSWORD argument");
        if (!password)
            return Fail("codec " + sub + " needs the item password in VELKIN_ITEM_PASSWORD", 2);
        if (sub == "check-verifier") {
            // A mismatch is an answer, not a failure: the exit code is 0 either way, so scripts
            // have to read the printed word.
            PrintLine(velkin::CheckVerifier(pos[0], *password) ? "true" : "false");
            return 0;
        }
        // Secret accepts a variable that is set but empty, so the empty password has to be refused
        // here, before a verifier is made from it.
        if (password->empty())
            return Fail("an item password cannot be empty");
        PrintLine(velkin::MakeVerifier(*password));
        return 0;
    }
    if (sub == "normalise-url") {
        if (!expectArgs(1))
            return Fail("usage: velkinctl codec normalise-url URL", 2);
        const velkin::NormalisedUrl u = velkin::NormaliseUrl(pos[0]);
        // The four values are told apart only by their order, which the help text states; scripts
        // depend on it.
        std::cout << u.stored << "\n" << u.normalised << "\n" << u.urlMd5 << "\n" << u.websiteMd5 << "\n";
        return 0;
    }
    if (sub == "sort-key") {
        if (!expectArgs(1))
            return Fail("usage: velkinctl codec sort-key TEXT", 2);
        PrintLine(velkin::MakeSortKey(pos[0]));
        return 0;
    }
    if (sub == "uuid") {
        if (!expectArgs(0))
            return Fail("usage: velkinctl codec uuid", 2);
        PrintLine(velkin::NewUuid());
        return 0;
    }
    if (sub == "base64" || sub == "blob") {
        if (!expectArgs(0))
            return Fail("usage: velkinctl codec " + sub + " [--decode]", 2);
        // Read as raw bytes, without taking off a final line break: when encoding, the line feed
        // that echo adds becomes part of the data.
        const std::string input = ReadStdin();
        if (sub == "base64") {
            if (!cl->flag("decode")) {
                PrintLine(velkin::Base64NoPadEncode(input));
                return 0;
            }
            const auto bytes = velkin::Base64NoPadDecode(input);
            if (!bytes)
                return Fail("not Base64NoPad text");
            WriteBytes(*bytes);
            return 0;
        }
        if (!cl->flag("decode")) {
            // Unlike the Base64 form, this one is written without a line feed after it.
            WriteBytes(velkin::CppSQLite3Binary::Encode(input));
            return 0;
        }
        const auto bytes = velkin::CppSQLite3Binary::Decode(input);
        if (!bytes)
            return Fail("Cannot decode binary");
        WriteBytes(*bytes);
        return 0;
    }
    return Fail("unknown codec subcommand '" + sub + "'; see velkinctl --help", 2);
}

} // namespace velkinctl
