/*
 * Runs the update path end to end: a real service process offers release 2 to a client of build 1,
 * the archive is downloaded and checked, and the next start installs it. The fixture fetches the
 * offer once per test. Tests then pass it to DownloadRelease, write load_cn, md5 and signature
 * into the updater state by hand, and call CheckPendingUpdate. That state file and the archive
 * path are what the download and the hand-over share. The layout tests at the end need no service.
 */
#include "sync/service/Updater.h"
#include "sync/service/ReleaseSignature.h"
#include "sync/service/ServiceCall.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestReleases.h"
#include "tests/support/server/ServicedProcess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

namespace velkin::update {
namespace {

using server::testing::ServicedProcess;
using server::testing::ServicePassPhrase;

using testing::Installed;
using testing::MakeRelease;
using testing::RunProgram;
using testing::Slurp;

class Updater : public ::testing::Test {
protected:
    // The order counts: the release must be added to the running service before the launch call,
    // since offer is taken from that call's reply.
    void SetUp() override {
        // UpdaterState does not create its folder and drops values while it is missing, so the
        // folder has to be there first.
        fs::create_directories(dir.path() / "config");
        first = MakeRelease(dir.path(), 1);
        second = MakeRelease(dir.path(), 2);
        serviced.Start();
        ASSERT_EQ(serviced.Command({"release", "add", second.string(), "--version", "1.2", "--build", "2"}).exitCode,
                  0);
        // What the service offers a client of build 1.
        std::promise<std::optional<service::ServiceReply>> done;
        // Declared after the promise, so it is destroyed first, while the promise that the
        // callback refers to still exists.
        service::ServiceWorker worker;
        worker.StartServiceCall({serviced.BaseUrl(), serviced.CaFile()}, service::kActionLaunch,
                                service::BuildEnvelope(service::LaunchParams(1, "d", 0, "", "s"), 2, "launch"),
                                ServicePassPhrase(), [&](auto r) { done.set_value(std::move(r)); });
        // Blocks until the callback has delivered the reply, so the worker is still alive while
        // the call runs.
        auto reply = done.get_future().get();
        ASSERT_TRUE(reply);
        offer = std::get<service::LaunchResult>(*reply);
        ASSERT_EQ(offer.interBuild, 2);
    }

    // Gives a fresh copy of the offer's data each time, so a test can change its link, md5 or
    // signature or set progress without touching offer.
    Download DownloadOf(const service::LaunchResult& r) const {
        return {r.downloadLink, r.md5, r.signature, serviced.ReleasePublicKey(), serviced.CaFile(), archive, {}};
    }

    // The start callback records the path and reports success instead of running anything, so a
    // test can see what would be started. started must outlive the returned object.
    HandOver HandOverFor(const Installed& installed, std::vector<fs::path>* started) {
        return {installed.Program(), archive, serviced.ReleasePublicKey(), &state, [started](const fs::path& p) {
                    started->push_back(p);
                    return true;
                }};
    }

    // Members are built in this order and destroyed in reverse: archive and state take their paths
    // from dir, and the folder goes last, after the service process.
    TempDir dir;
    ServicedProcess serviced;
    fs::path first, second;
    fs::path archive = dir.path() / "cache/vevadova_updater";
    UpdaterState state{dir.path() / "config/updater.ini"};
    service::LaunchResult offer;
};

// Follows load_cn through one update: "update" after the download, "wait" once the release is
// handed over, and empty after the new release's first start.
TEST_F(Updater, ADownloadedReleaseIsHandedOverAtTheNextStartAndTheOldOneGoesAfterItsFirstStart) {
    Installed installed(dir.path(), first);
    const fs::path mark = dir.path() / "mark";
    ASSERT_EQ(RunProgram(installed.launcher, mark), "1\n");

    std::int64_t seen = 0;
    Download d = DownloadOf(offer);
    // Keeps the last value reported, which must be the full size of the archive.
    d.progress = [&](std::int64_t now, std::int64_t) { seen = now; };
    ASSERT_TRUE(DownloadRelease(d));
    EXPECT_EQ(seen, static_cast<std::int64_t>(fs::file_size(second)));
    EXPECT_EQ(Slurp(archive), Slurp(second));
    // The download finished without "now": the next start installs it.
    state.Set("load_cn", "update");
    state.Set("md5", offer.md5);
    state.Set("signature", offer.signature);

    std::vector<fs::path> started;
    ASSERT_TRUE(CheckPendingUpdate(HandOverFor(installed, &started)));
    ASSERT_EQ(started, std::vector<fs::path>{installed.launcher});
    EXPECT_EQ(state.Get("load_cn"), "wait");
    const fs::path old = dir.path() / "prefix/lib/velkin/releases/1";
    // caller_cn holds the resolved path of the release that is to be removed, so the expected path
    // is resolved too.
    EXPECT_EQ(fs::path(state.Get("caller_cn")), fs::canonical(old));
    EXPECT_TRUE(fs::exists(old)) << "kept until the new release has started once";
    EXPECT_EQ(RunProgram(installed.launcher, mark), "2\n");

    // The new release's first start.
    started.clear();
    // With load_cn at "wait" the same call cleans up instead of installing: it starts nothing,
    // returns false, and removes the old release and the archive.
    EXPECT_FALSE(CheckPendingUpdate(HandOverFor(installed, &started)));
    EXPECT_TRUE(started.empty());
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(state.Get("load_cn"), "");
    EXPECT_EQ(state.Get("caller_cn"), "");
    EXPECT_EQ(RunProgram(installed.launcher, mark), "2\n");
}

// Changes one byte of an archive for sure: writing a fixed value leaves the file as it was
// whenever the archive already holds that value there.
void FlipByte(std::fstream& f, std::streamoff at) {
    f.seekg(at);
    const char was = static_cast<char>(f.get());
    // get() has moved the position one byte on, and a file stream needs a seek between reading and
    // writing. Without this the write would not land on the byte just read.
    f.seekp(at);
    f.put(static_cast<char>(~was));
}

// First the download must refuse changed offers and leave no archive behind, then the hand-over
// must refuse an archive that was changed on disk.
TEST_F(Updater, TamperedArchivesAndWrongSignaturesAreRefusedAndTheOldReleaseStays) {
    Installed installed(dir.path(), first);
    const fs::path mark = dir.path() / "mark";
    TempDir other;
    std::string error;
    ASSERT_TRUE(service::MakeReleaseKeyPair(other.File("k"), other.File("k.pub"), error));
    const std::string foreignSignature = *service::SignReleaseFile(second.string(), other.File("k"), error);

    struct Case {
        const char* name;
        // Changes a fresh Download before it is run, so the cases do not affect each other.
        std::function<void(Download&)> attack;
    } cases[] = {
        {"signed by another key", [&](Download& d) { d.signature = foreignSignature; }},
        {"signature of nothing", [](Download& d) { d.signature = ""; }},
        {"a reply whose md5 names a tampered file",
         [&](Download& d) {
             // The reply is not authenticated: whoever alters the file can alter its md5.
             const fs::path tampered = dir.path() / "tampered";
             // Works on a copy, because the later cases and checks still need the second release
             // as it was built.
             fs::copy_file(second, tampered, fs::copy_options::overwrite_existing);
             std::fstream f(tampered, std::ios::in | std::ios::out | std::ios::binary);
             FlipByte(f, 100);
             // Closed before the md5 is taken, so that the flipped byte is in the file and not in
             // the stream's buffer.
             f.close();
             // The md5 now agrees with the altered file, while d keeps the signature of the
             // offered release. The refusal has to come from the signature.
             d.md5 = *service::FileMd5Hex(tampered.string());
             ASSERT_EQ(serviced
                           .Command({"release", "add", tampered.string(), "--version", "x", "--build", "3", "--key",
                                     other.File("k")})
                           .exitCode,
                       0);
             d.link = serviced.BaseUrl() + "/releases/velkin-3.tar.gz";
         }},
    };
    for (auto& c : cases) {
        Download d = DownloadOf(offer);
        c.attack(d);
        EXPECT_FALSE(DownloadRelease(d)) << c.name;
        EXPECT_FALSE(fs::exists(archive)) << c.name;
    }

    // A file changed after its download is refused at the hand-over.
    ASSERT_TRUE(DownloadRelease(DownloadOf(offer)));
    {
        // The enclosing block ends the stream's life, so the change is on disk before the
        // hand-over reads the archive.
        std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
        FlipByte(f, 200);
    }
    state.Set("load_cn", "update");
    state.Set("md5", offer.md5);
    state.Set("signature", offer.signature);
    std::vector<fs::path> started;
    EXPECT_FALSE(CheckPendingUpdate(HandOverFor(installed, &started)));
    EXPECT_TRUE(started.empty());
    // A refusal forgets the pending update and deletes the archive, so the next start does not try
    // it again.
    EXPECT_EQ(state.Get("load_cn"), "");
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(RunProgram(installed.launcher, mark), "1\n");
    EXPECT_TRUE(fs::exists(dir.path() / "prefix/lib/velkin/releases/1/bin/velkin"));
}

TEST_F(Updater, AnInterruptedDownloadResumesFromItsPiece) {
    const std::string whole = Slurp(second);
    // The archive's folder does not exist yet, as no download has run in this test.
    fs::create_directories(archive.parent_path());
    std::ofstream(archive, std::ios::binary) << whole.substr(0, whole.size() / 2);
    // The file beside the archive names the md5 of the release that the piece belongs to.
    std::ofstream(archive.string() + ".md5") << offer.md5 << "\n";
    // -1 means nothing reported yet, since 0 would be a valid first report of a download from the
    // start. The first report must be half the size, which shows that the piece was kept.
    std::int64_t firstSeen = -1;
    Download d = DownloadOf(offer);
    d.progress = [&](std::int64_t now, std::int64_t) {
        if (firstSeen < 0)
            firstSeen = now;
    };
    ASSERT_TRUE(DownloadRelease(d));
    EXPECT_EQ(firstSeen, static_cast<std::int64_t>(whole.size() / 2));
    EXPECT_EQ(Slurp(archive), whole);
}

// An installation is recognised by the path PREFIX/lib/velkin/releases/NUMBER/bin/velkin. A
// program elsewhere, such as /usr/bin/velkin, is its own launcher.
TEST(UpdaterLayout, OnlyAnInstallationIsUpdatedAndItsLauncherIsWhatStarts) {
    EXPECT_FALSE(InstallationOf("/work/velkin/build/release/ui/velkin"));
    EXPECT_FALSE(InstallationOf("/usr/bin/velkin"));
    const auto inst = InstallationOf("/home/ann/.local/lib/velkin/releases/7/bin/velkin");
    ASSERT_TRUE(inst);
    EXPECT_EQ(inst->prefix, "/home/ann/.local");
    EXPECT_EQ(LauncherPath("/usr/bin/velkin"), "/usr/bin/velkin");
}

// Without its folder the state forgets what is set and does not create the folder.
TEST(UpdaterLayout, NoStateFolderMeansNoState) {
    TempDir dir;
    UpdaterState state(dir.path() / "missing/updater.ini");
    state.Set("load_cn", "update");
    EXPECT_EQ(state.Get("load_cn"), "");
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

} // namespace
} // namespace velkin::update
