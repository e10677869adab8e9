// velkin-serviced: the service Velkin's clients call at start and for comments.
//
//   velkin-serviced --config FILE                      serve, logging to standard error
//   velkin-serviced --config FILE announce TEXT --link URL [--title T]
//   velkin-serviced --config FILE answer QUESTION_UUID [--link URL]   (answer on standard input)
//   velkin-serviced --config FILE comments
//   velkin-serviced --config FILE release add ARCHIVE --version V --build N [--key FILE] [--desc URL]
//   velkin-serviced dev-certificates DIR                a test CA and a localhost certificate
//   velkin-serviced dev-release-key DIR                 a test release key pair

#include "config/Deployment.h"
#include "server/common/ConfigFile.h"
#include "server/common/DevCertificates.h"
#include "server/common/StopSignals.h"
#include "server/serviced/ServiceConfig.h"
#include "server/serviced/ServiceServer.h"
#include "server/serviced/ServiceStore.h"
#include "store/keys/KeyMaterial.h"
#include "sync/service/ReleaseSignature.h"

#include <Poco/Net/SSLManager.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace velkin;
using namespace velkin::server;
namespace fs = std::filesystem;

// The exit status is 2 for wrong arguments or configuration, here and in the commands below; 1
// stands for work that was tried and failed.
int Usage() {
    std::cerr
        << "usage: velkin-serviced --config FILE\n"
           "       velkin-serviced --config FILE announce TEXT --link URL [--title T]\n"
           "       velkin-serviced --config FILE answer QUESTION_UUID [--link URL]\n"
           "       velkin-serviced --config FILE comments\n"
           "       velkin-serviced --config FILE release add ARCHIVE --version V --build N [--key FILE] [--desc URL]\n"
           "       velkin-serviced dev-certificates DIR\n"
           "       velkin-serviced dev-release-key DIR\n"
           "The text of an answer comes from standard input.\n";
    return 2;
}

// Splits "--name value" options from the plain arguments; false on an option without value
// or one not in `known`.
bool Options(const std::vector<std::string>& args, const std::vector<std::string>& known,
             std::map<std::string, std::string>& options, std::vector<std::string>& plain) {
    // For example, {"Hello", "--link", "u"} gives plain = {"Hello"} and options["link"] = "u".
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i].starts_with("--")) {
            plain.push_back(args[i]);
            continue;
        }
        const std::string name = args[i].substr(2);
        if (std::find(known.begin(), known.end(), name) == known.end() || i + 1 >= args.size())
            return false;
        // The next argument is taken as the value even if it starts with "--", and stepping over
        // it keeps it out of `plain`. A repeated option keeps its last value.
        options[name] = args[++i];
    }
    return true;
}

// Runs until a stop signal arrives. The server keeps references to `config` and `store`, so both
// must outlive it; main owns them for the whole run.
int Serve(const ServiceConfig& config, ServiceStore& store) {
    if (config.certificate.empty() || config.privateKey.empty()) {
        std::cerr << "velkin-serviced: certificate and private_key must be set to serve\n";
        return 2;
    }
    // The payload cipher's pass phrase travels only in the key block appended to this program.
    const auto material = ReadKeyBlock("/proc/self/exe");
    // A missing block and a block with an empty pass phrase are treated alike, before anything is
    // started.
    if (!material || material->dbKeyPassphrase.empty()) {
        std::cerr << "velkin-serviced: this program carries no key block; it was not built for a deployment\n";
        return 1;
    }
    // Before the TLS library and the server start threads, which inherit the mask.
    BlockStopSignals();
    Poco::Net::initializeSSL();
    // The inner block destroys the server before uninitializeSSL runs, so the TLS library is still
    // up while the server is torn down. `rc` sits outside the block to carry the result past it.
    int rc = 0;
    {
        ServiceServer server(
            config, store,
            ServiceSecrets{material->dbKeyPassphrase, BuiltinDeployment().clientProof, config.publicUrl});
        std::string error;
        if (!server.Start(error)) {
            std::cerr << "velkin-serviced: " << error << "\n";
            rc = 1;
        } else {
            // The main thread only waits here, while the server's own threads answer requests.
            // This relies on the signals having been blocked above, so that they are held for this
            // wait instead of ending the process.
            WaitForStopSignal();
            server.Stop();
        }
    }
    Poco::Net::uninitializeSSL();
    return rc;
}

// The text must arrive as one argument, so a message with spaces has to be quoted in the shell.
int Announce(const ServiceConfig&, ServiceStore& store, const std::vector<std::string>& args) {
    std::map<std::string, std::string> o;
    std::vector<std::string> plain;
    if (!Options(args, {"link", "title"}, o, plain) || plain.size() != 1 || o["link"].empty())
        return Usage();
    Announcement a;
    a.msg = plain[0];
    a.link = o["link"];
    // Without --title the first line of the message serves: "Update\nDetails" gives "Update". With
    // no line break, find returns npos and substr takes the whole text. A message that starts with
    // a line break gives an empty title and is refused below.
    a.title = o.count("title") ? o["title"] : a.msg.substr(0, a.msg.find('\n'));
    if (a.title.empty()) {
        std::cerr << "velkin-serviced: an announcement needs a title\n";
        return 2;
    }
    // Times only grow, so a client that has seen one announcement is offered each later one once.
    a.time = std::time(nullptr);
    // Two announcements in one second, or a clock set back, would otherwise break the order. If
    // the newest is at 1000 and the clock says 1000 or 990, the new one gets 1001.
    if (const auto newest = store.NewestAnnouncementAfter(0); newest && newest->time >= a.time)
        a.time = newest->time + 1;
    store.AddAnnouncement(a);
    std::cout << "announcement " << a.time << "\n";
    return 0;
}

int Answer(ServiceStore& store, const std::vector<std::string>& args) {
    std::map<std::string, std::string> o;
    std::vector<std::string> plain;
    if (!Options(args, {"link"}, o, plain) || plain.size() != 1)
        return Usage();
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // Drops the line ends that a pipe or an editor leaves, so "Yes\r\n" becomes "Yes". Line breaks
    // inside the text stay.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    // An empty answer must not be stored: Comments would still list the question as open, and
    // ServiceStore::Answered would leave it out.
    if (text.empty()) {
        std::cerr << "velkin-serviced: the answer (standard input) is empty\n";
        return 2;
    }
    // Without a link of its own the answer is shown on the service's page for it.
    const std::string link = o.count("link") ? o["link"] : "";
    if (!store.AnswerQuestion(plain[0], text, link)) {
        std::cerr << "velkin-serviced: no comment " << plain[0] << "\n";
        return 1;
    }
    return 0;
}

// Keeps one question on one line of the listing: a tab or line break in a client's text would
// otherwise look like a new field or row. The copy is changed, not the stored text.
std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    return text;
}

int Comments(ServiceStore& store) {
    for (const Question& q : store.Questions())
        std::cout << q.uuid << '\t' << q.time << '\t' << (q.answer.empty() ? "open" : "answered") << '\t'
                  << OneLine(q.nickname) << '\t' << OneLine(q.title) << '\t' << OneLine(q.msg) << "\n";
    return 0;
}

// Signs the archive, puts a copy into the release directory and records it in the store last, so
// that a failure on the way adds no row for a file that is not in place.
int ReleaseAdd(const ServiceConfig& config, ServiceStore& store, const std::vector<std::string>& args) {
    std::map<std::string, std::string> o;
    std::vector<std::string> plain;
    if (!Options(args, {"version", "build", "key", "desc"}, o, plain) || plain.size() != 1 || o["version"].empty())
        return Usage();
    unsigned long long number = 0;
    // Accepts 1 to 2147483647. Builds are compared as numbers by NewestReleaseAbove, so a release
    // is offered only to clients with a lower build.
    if (!ParseNumber(o["build"], 1, 0x7FFFFFFF, number)) {
        std::cerr << "velkin-serviced: --build must be a positive number\n";
        return 2;
    }
    const auto build = static_cast<std::int64_t>(number);
    // count is asked first because operator[] would insert an empty key and hide the configured
    // one.
    const std::string key = o.count("key") ? o["key"] : config.releaseKey;
    if (key.empty()) {
        std::cerr << "velkin-serviced: no release key (release_key in the configuration or --key FILE)\n";
        return 2;
    }
    std::string error;
    // Signature and checksum are both taken from the archive given, not from the copy; the copy is
    // checked against this checksum further down.
    const auto signature = service::SignReleaseFile(plain[0], key, error);
    const auto md5 = service::FileMd5Hex(plain[0]);
    if (!signature || !md5) {
        std::cerr << "velkin-serviced: " << (error.empty() ? "cannot read " + plain[0] : error) << "\n";
        return 1;
    }
    // A failure here is not tested by itself, because copy_file resets fsError and fails in turn
    // if the directory is missing.
    std::error_code fsError;
    fs::create_directories(config.releases, fsError);
    const std::string name = "velkin-" + std::to_string(build) + ".tar.gz";
    const fs::path target = fs::path(config.releases) / name;
    // The copy is written under a hidden name in the same directory and then renamed. A rename
    // within one file system replaces the target in one step, so a download never opens a
    // half-written archive under the final name, and a failed copy leaves an earlier file of this
    // build as it was.
    const fs::path partial = fs::path(config.releases) / ("." + name + ".part");
    fs::copy_file(plain[0], partial, fs::copy_options::overwrite_existing, fsError);
    if (!fsError)
        fs::rename(partial, target, fsError);
    // Reads the finished file back. A file that cannot be read gives an empty optional, which
    // differs from the checksum and so fails too.
    if (fsError || service::FileMd5Hex(target.string()) != md5) {
        std::cerr << "velkin-serviced: cannot copy the archive into " << config.releases << "\n";
        return 1;
    }
    // The store gets the bare file name, such as velkin-42.tar.gz for build 42, not its path.
    // Without --desc, operator[] supplies an empty link.
    store.AddRelease({build, o["version"], name, *md5, *signature, o["desc"]});
    std::cout << name << " " << *md5 << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The two dev commands come before the configuration is read, since they need neither it nor
    // the store.
    if (args.size() == 2 && args[0] == "dev-certificates") {
        std::string error;
        if (!WriteDevCertificates(args[1], BuiltinDeployment().caIssuerName, error)) {
            std::cerr << "velkin-serviced: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "dev-release-key") {
        std::error_code ec;
        fs::create_directories(args[1], ec);
        std::string error;
        if (!service::MakeReleaseKeyPair((fs::path(args[1]) / "release.key").string(),
                                         (fs::path(args[1]) / "release.pub").string(), error)) {
            std::cerr << "velkin-serviced: " << error << "\n";
            return 1;
        }
        return 0;
    }
    if (args.size() < 2 || args[0] != "--config")
        return Usage();
    std::string error, warnings;
    const auto config = LoadServiceConfig(args[1], error, warnings);
    // Printed before the check, so warnings show up even when the configuration loads.
    std::cerr << warnings;
    if (!config) {
        std::cerr << "velkin-serviced: " << error << "\n";
        return 2;
    }
    ServiceStore store;
    // The first seven characters of `storage` are a prefix and not part of the path, so the value
    // must be at least that long.
    if (!store.Open(config->storage.substr(7), error)) {
        std::cerr << "velkin-serviced: " << error << "\n";
        return 1;
    }
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    // Store methods other than Open report database trouble by throwing; here a std::exception
    // becomes a message and status 1.
    try {
        if (rest.empty())
            return Serve(*config, store);
        // `rest` has at least the command name here, so begin() + 1 is valid. For "release add
        // a.tgz", `tail` is {"add", "a.tgz"} and ReleaseAdd gets {"a.tgz"}.
        const std::vector<std::string> tail(rest.begin() + 1, rest.end());
        if (rest[0] == "announce")
            return Announce(*config, store, tail);
        if (rest[0] == "answer")
            return Answer(store, tail);
        if (rest[0] == "comments" && tail.empty())
            return Comments(store);
        if (rest[0] == "release" && !tail.empty() && tail[0] == "add")
            return ReleaseAdd(*config, store, std::vector<std::string>(tail.begin() + 1, tail.end()));
    } catch (const std::exception& e) {
        std::cerr << "velkin-serviced: " << e.what() << "\n";
        return 1;
    }
    // Reached by an unknown command, by "comments" with extra arguments and by "release" without
    // "add".
    return Usage();
}
