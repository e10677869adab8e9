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

const char* const kCodecHelp =
    "  codec encipher --key K [--compress]   text on standard input -> stored text\n"
    "  codec decipher --key K [--compress]   stored text on standard input -> text\n"
    "  codec verifier PASSWORD               a new item-password verifier\n"
    "  codec check-verifier CHECKSUM PASSWORD\n"
    "                                        prints true or false\n"
    "  codec scramble --key K                text on standard input -> scrambled (or back)\n"
    "  codec normalise-url URL               stored address, normalised copy, URL digest,\n"
    "                                        website digest (one per line)\n"
    "  codec sort-key TEXT                   the sort key of a title or address\n"
    "  codec uuid                            a new item identifier\n"
    "  codec base64 [--decode]               bytes <-> Base64NoPad text\n"
    "  codec blob [--decode]                 bytes <-> the binary-to-text form of the SQL layer\n"
    "  Text read from standard input loses one final line break.\n";

namespace {

void WriteBytes(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void PrintLine(const std::string& text) { std::cout << text << "\n"; }

} // namespace

int RunCodec(const std::vector<std::string>& args) {
    if (args.empty())
        return Fail("codec needs a subcommand; see velkinctl --help", 2);
    const std::string sub = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    std::string error;
    const auto cl = CommandLine::Parse(rest, {"compress", "decode"}, {"key"}, error);
    if (!cl)
        return Fail(error, 2);
    const auto& pos = cl->positional();
    auto expectArgs = [&](size_t n) { return pos.size() == n; };

    if (sub == "encipher" || sub == "decipher" || sub == "scramble") {
        const auto key = cl->option("key");
        if (!key || !expectArgs(0))
            return Fail("usage: velkinctl codec " + sub + " --key K" + (sub == "scramble" ? "" : " [--compress]"), 2);
        const std::string input = ReadStdinText();
        if (sub == "encipher") {
            PrintLine(velkin::EncipherField(input, *key, cl->flag("compress")));
        } else if (sub == "decipher") {
            const auto text = velkin::TryDecipherField(input, *key, cl->flag("compress"));
            if (!text)
                return Fail("cannot decipher: wrong key, or not a stored text");
            PrintLine(*text);
        } else {
            PrintLine(velkin::ScrambleText(input, *key));
        }
        return 0;
    }
    if (sub == "verifier") {
        if (!expectArgs(1))
            return Fail("usage: velkinctl codec verifier PASSWORD", 2);
        if (pos[0].empty())
            return Fail("an item password cannot be empty");
        PrintLine(velkin::MakeVerifier(pos[0]));
        return 0;
    }
    if (sub == "check-verifier") {
        if (!expectArgs(2))
            return Fail("usage: velkinctl codec check-verifier CHECKSUM PASSWORD", 2);
        PrintLine(velkin::CheckVerifier(pos[0], pos[1]) ? "true" : "false");
        return 0;
    }
    if (sub == "normalise-url") {
        if (!expectArgs(1))
            return Fail("usage: velkinctl codec normalise-url URL", 2);
        const velkin::NormalisedUrl u = velkin::NormaliseUrl(pos[0]);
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
