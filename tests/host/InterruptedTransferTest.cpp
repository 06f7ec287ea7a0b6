// A transfer broken off at some point, by the application (SIGTERM, the end of the engine
// host's input, SIGKILL), by the cable (a time-out, a stall) or by this side (a full disk, a
// source that shrinks), against umtp-responder and the virtual phone: the phone stays usable
// by the next request or the next engine host, and nothing foreign is written into a file.
// The same for a folder listing broken off at its beginning, middle or end: the phone never
// leaves the cable, and the next engine host lists and saves as if nothing had happened.

#include "ContentPattern.h"
#include "device/TransferProgress.h"
#include "support/EngineHostSession.h"
#include "support/PhoneRig.h"
#include "support/RandomBytes.h"
#include "support/TemporaryDirectory.h"
#include "wire/LineFraming.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace pylune {
namespace {

using testing::EngineHostSession;
using testing::makeFile;
using testing::PhoneRig;
using testing::randomBytes;
using testing::readFile;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

enum class Break {
    TermAtOnce,   // SIGTERM at the first piece
    TermMidway,   // SIGTERM with half of it moved
    TermNearEnd,  // SIGTERM when what is left is little: the transfer is finished
    InputEnds,    // the application closes the engine host's input
    Kill,         // SIGKILL: no chance to end cleanly
    Timeout,      // the cable times a transfer out
    Stall,        // the cable halts an endpoint
    LocalFailure, // the disk fills up (download), the source shrinks (upload)
    SizeLimit     // the file reaches the engine host's file size limit (download)
};

struct Row {
    const char* responder;
    bool upload;
    Break how;
};

std::string nameOf(Break how) {
    constexpr const char* names[] = {"TermAtOnce", "TermMidway", "TermNearEnd",  "InputEnds", "Kill",
                                     "Timeout",    "Stall",      "LocalFailure", "SizeLimit"};
    return names[static_cast<std::size_t>(how)];
}

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.responder << (row.upload ? " upload " : " download ") << nameOf(row.how);
}

// Large enough that the usb2 link takes most of a second over it, so the break comes while
// it moves whatever the machine's speed; the small one is less than the session finishes.
constexpr std::size_t large = 32 * 1024 * 1024;
constexpr std::size_t small = 600 * 1024;
constexpr std::size_t checkFileSize = 2 * 1024 * 1024;
const std::string atFourMegabytes = "@byte=4000000";
// What a download may write before this side fails: the small disk's size, and the engine
// host's file size limit.
constexpr std::uint64_t localRoom = 4 * 1024 * 1024;

bool ends(Break how) {
    return how == Break::TermAtOnce || how == Break::TermMidway || how == Break::TermNearEnd ||
           how == Break::InputEnds || how == Break::Kill;
}

// A failure of this side, which keeps the session.
bool local(Break how) {
    return how == Break::LocalFailure || how == Break::SizeLimit;
}

class Interrupted : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        const Row& row = GetParam();
        name_ = row.how == Break::TermNearEnd ? "near.bin" : "big.bin";
        // In the virtual phone's content pattern, which it keeps in full however large.
        const auto pattern =
            phone::ContentPattern::bytes(0, 0, row.how == Break::TermNearEnd ? small : large);
        source_.assign(pattern.begin(), pattern.end());
        makeFile((row.upload ? local_ : phone_) / name_, source_);
        makeFile(phone_ / "check.bin", randomBytes(checkFileSize, 2));
    }

    std::unique_ptr<EngineHostSession> host(const PhoneRig& rig, bool onSmallDisk, bool sizeLimited = false) {
        std::vector<std::string> command{testing::engineHostPath()};
        // A disk of 4 MiB: a file system of its own, in a mount namespace of its own.
        if (onSmallDisk)
            command = {"unshare",
                       "-rm",
                       "sh",
                       "-c",
                       "mount -t tmpfs -o size=" + std::to_string(localRoom) + " tmpfs \"$0\" && exec \"$1\"",
                       saved_.path(),
                       testing::engineHostPath()};
        // No file of more than 4 MiB, which needs no privilege: its writes fail past that.
        if (sizeLimited)
            command = {"prlimit", "--fsize=" + std::to_string(localRoom), "--", testing::engineHostPath()};
        return std::make_unique<EngineHostSession>(command, rig.environment());
    }

    // Initialize, then the storage's id.
    std::int64_t connect(EngineHostSession& host) {
        const auto connected = host.request("Initialize");
        EXPECT_TRUE(connected.succeeded()) << connected.code() << " " << connected.detail();
        const auto storages = host.request("FetchStorages");
        EXPECT_TRUE(storages.succeeded()) << storages.detail();
        return storages.succeeded() ? storages.data().asArray().at(0).find("Sid")->asInteger() : 0;
    }

    std::string name_;
    std::string source_;
    TemporaryDirectory phone_;
    TemporaryDirectory local_;
    TemporaryDirectory saved_;
    TemporaryDirectory checkedInto_;
    TemporaryDirectory stats_;
};

TEST_P(Interrupted, LeavesThePhoneInStep) {
    const Row& row = GetParam();
    const bool smallDisk = row.how == Break::LocalFailure && !row.upload;
    if (smallDisk &&
        testing::ChildProcess({"unshare", "-rm", "sh", "-c", "mount -t tmpfs tmpfs /mnt"}).wait() != 0)
        GTEST_SKIP()
            << "this machine lets no test mount a small tmpfs of its own (unshare -rm, then mount -t "
               "tmpfs), so a disk that fills cannot be made; the file size limit row covers the "
               "same failure";
    std::vector<std::string> options{
        "--responder", row.responder, "--link",  "usb2",
        "--storage",   phone_.path(), "--stats", (stats_ / "stats.json").string()};
    if (row.how == Break::Timeout) options.insert(options.end(), {"--fault", "timeout" + atFourMegabytes});
    if (row.how == Break::Stall) options.insert(options.end(), {"--fault", "stall" + atFourMegabytes});
    auto rig = std::make_unique<PhoneRig>(options);
    ASSERT_TRUE(rig->ready());

    auto first = host(*rig, smallDisk, row.how == Break::SizeLimit);
    const auto storage = JSONValue::integer(connect(*first));
    const BridgeRequest transfer{
        UUID::random(), row.upload ? "UploadFiles" : "DownloadFiles",
        row.upload ? JSONValue::Object{{"sources", JSONValue::strings({(local_ / name_).string()})},
                                       {"destination", JSONValue::string("/")},
                                       {"storageId", storage}}
                   : JSONValue::Object{{"sources", JSONValue::strings({"/" + name_})},
                                       {"destination", JSONValue::string(saved_.path().string())},
                                       {"storageId", storage}}};
    auto line = encodeLine(transfer);
    ASSERT_TRUE(first->process().write(line));

    // Its events, until the moment of the break or its end.
    std::optional<BridgeEvent> done;
    for (;;) {
        const auto text = first->process().readLine();
        ASSERT_TRUE(text) << "the engine host went silent";
        auto event = decodeLine<BridgeEvent>(*text);
        if (event.phase == "done") {
            done = std::move(event);
            break;
        }
        if (event.phase != "progress") continue;
        const auto progress = event.result.data->decode<TransferProgress>();
        if (row.how == Break::TermMidway && progress.bulkFileSize.sent * 2 < progress.bulkFileSize.total)
            continue;
        if (row.how == Break::Timeout || row.how == Break::Stall || smallDisk || row.how == Break::SizeLimit)
            continue;
        if (row.how == Break::InputEnds)
            first->process().closeInput();
        else if (row.how == Break::LocalFailure)
            fs::resize_file(local_ / name_, checkFileSize);
        else
            ::kill(first->process().pid(), row.how == Break::Kill ? SIGKILL : SIGTERM);
        break;
    }

    if (row.how == Break::InputEnds) {
        // The request still ends with its "done", then so does the program, normally.
        while (!done) {
            const auto text = first->process().readLine();
            ASSERT_TRUE(text);
            auto event = decodeLine<BridgeEvent>(*text);
            if (event.phase == "done") done = std::move(event);
        }
        EXPECT_EQ(done->result.errorType, "Cancelled");
    }
    if (ends(row.how)) {
        const int status = first->process().wait();
        EXPECT_EQ(status, row.how == Break::Kill        ? 128 + SIGKILL
                          : row.how == Break::InputEnds ? 0
                                                        : 128 + SIGTERM);
        first.reset();
    } else {
        if (!done) {
            for (auto text = first->process().readLine(); text; text = first->process().readLine()) {
                auto event = decodeLine<BridgeEvent>(*text);
                if (event.phase == "done") {
                    done = std::move(event);
                    break;
                }
            }
        }
        ASSERT_TRUE(done);
        const std::pair<std::optional<std::string>, std::optional<std::string>> failure{
            done->result.errorType, done->result.error};
        if (local(row.how))
            // A failure of this side keeps the session: its own code and text.
            EXPECT_EQ(
                failure,
                (row.upload
                     ? std::pair{std::optional<std::string>("Protocol"),
                                 std::optional<std::string>("The local file ended before its declared size.")}
                     : std::pair{std::optional<std::string>("ErrorGeneral"),
                                 std::optional<std::string>(
                                     row.how == Break::SizeLimit
                                         ? "Couldn’t access “big.bin”: File too large"
                                         : "Couldn’t access “big.bin”: No space left on device")}));
        else
            EXPECT_EQ(failure.first, "Protocol");
    }

    // The next request on the same engine host, or the next host: it connects (a failure of
    // this side needs not even that), lists, and moves a file byte for byte.
    auto next = first ? std::move(first) : host(*rig, false);
    if (!local(row.how)) connect(*next);
    const JSONValue::Object listing{{"storageId", storage}, {"fullPath", JSONValue::string("/")}};
    const auto listed = next->request("Walk", listing);
    EXPECT_TRUE(listed.succeeded()) << listed.detail();
    const auto moved =
        next->request("DownloadFiles", {{"storageId", storage},
                                        {"sources", JSONValue::strings({"/check.bin"})},
                                        {"destination", JSONValue::string(checkedInto_.path())}});
    EXPECT_TRUE(moved.succeeded()) << moved.detail();
    EXPECT_EQ(readFile(checkedInto_ / "check.bin"), readFile(phone_ / "check.bin"));

    // What the broken transfer left is a prefix of its source: nothing foreign in it.
    std::string left;
    if (!row.upload) {
        if (fs::exists(saved_ / name_) && !smallDisk) left = readFile(saved_ / name_);
    } else if (std::string(row.responder) == "umtp") {
        left = readFile(phone_ / name_);
    } else {
        TemporaryDirectory back;
        const auto fetched =
            next->request("DownloadFiles", {{"storageId", storage},
                                            {"sources", JSONValue::strings({"/" + name_})},
                                            {"destination", JSONValue::string(back.path())}});
        EXPECT_TRUE(fetched.succeeded()) << fetched.detail();
        left = readFile(back / name_);
    }
    EXPECT_TRUE(left == source_.substr(0, left.size()))
        << "not a prefix of its source: " << left.size() << " bytes";
    if (row.how == Break::TermNearEnd) EXPECT_EQ(left.size(), source_.size()) << "finished";
    if (row.how == Break::TermAtOnce || row.how == Break::TermMidway || row.how == Break::InputEnds)
        EXPECT_LT(left.size(), source_.size()) << "broken off";
    EXPECT_EQ(next->process().wait(), 0);

    // An engine host that ended the transfer itself left nothing for the next to reset.
    EXPECT_EQ(rig->stop(), 0);
    const auto stats = nlohmann::json::parse(readFile(stats_ / "stats.json")).at("phones").at(0);
    if (row.how != Break::Kill && row.how != Break::Timeout && row.how != Break::Stall)
        EXPECT_EQ(stats.at("resets"), 0);
    // A download that fails on this side ends at once: what the cable moved to this side is what
    // fitted there, what was in flight when the write failed, and the next request's file;
    // nowhere near the rest of the object.
    if (local(row.how) && !row.upload)
        EXPECT_LT(stats.at("bytesToHost").get<std::uint64_t>(), localRoom + checkFileSize + 2 * 1024 * 1024)
            << "of an object of " << large << " bytes";
}

TEST(InStep, APhoneInStepCostsOneControlTransferAConnection) {
    for (const char* responder : {"umtp", "virtual"}) {
        TemporaryDirectory folder;
        PhoneRig rig({"--responder", responder, "--stats", (folder / "stats.json").string()});
        ASSERT_TRUE(rig.ready()) << responder;
        EngineHostSession host({testing::engineHostPath()}, rig.environment());
        EXPECT_TRUE(host.request("Initialize").succeeded()) << responder;
        EXPECT_EQ(host.process().wait(), 0);
        EXPECT_EQ(rig.stop(), 0);
        const auto stats = nlohmann::json::parse(readFile(folder / "stats.json")).at("phones").at(0);
        // Get Device Status alone, nothing drained, nothing reset or cleared.
        EXPECT_EQ(stats.at("controlTransfers"), stats.at("opens")) << responder;
        EXPECT_EQ(stats.at("resets"), 0) << responder;
        EXPECT_EQ(stats.at("clearHalt"), 0) << responder;
        // GetDeviceInfo, OpenSession and, at the end of the input, CloseSession.
        if (std::string(responder) == "virtual") EXPECT_EQ(stats.at("transfers"), 3 + 2 + 2);
    }
}

TEST(InStep, APhoneThatStaysOutOfStepIsAskedThriceAndResetOnce) {
    TemporaryDirectory folder;
    // Every answer to GetDeviceInfo comes as another transaction's: brought back to its end
    // each time, asked again, then reset as replugging would, and asked a last time.
    PhoneRig rig({"--responder", "virtual", "--fault", "wrong-id:0x1001", "--stats",
                  (folder / "stats.json").string()});
    ASSERT_TRUE(rig.ready());
    EngineHostSession host({testing::engineHostPath()}, rig.environment());
    const auto connected = host.request("Initialize");
    EXPECT_EQ(connected.code(), "Protocol");
    EXPECT_EQ(connected.detail(), "Unexpected MTP data container.");
    EXPECT_EQ(host.process().wait(), 0);
    EXPECT_EQ(rig.stop(), 0);
    const auto stats = nlohmann::json::parse(readFile(folder / "stats.json")).at("phones").at(0);
    EXPECT_EQ(stats.at("resets"), 1);
    EXPECT_EQ(stats.at("opens"), 3);
    EXPECT_EQ(stats.at("pulled"), false);
    // Each time it is found at the end of that transaction by what it sent (its response
    // taken by a read that the failure dropped among them), never asked to reset itself: its
    // status asked as each try begins and once after it failed.
    EXPECT_EQ(stats.at("controlTransfers"), 2 * 3);
}

// Listings.

enum class Listing {
    Walk,   // a Walk of a big folder, broken off at a byte of the listing
    InfoRun // a Walk that asks for each entry's information in turn, broken off at a transfer
};
enum class ListingCut { Stall, Timeout, Kill, Term };
enum class Place { First, Midway, Last };

struct ListingRow {
    const char* responder;
    Listing listing;
    ListingCut cut;
    Place place;
};

std::string nameOf(const ListingRow& row) {
    constexpr const char* listings[] = {"Walk", "InfoRun"};
    constexpr const char* cuts[] = {"Stall", "Timeout", "Kill", "Term"};
    constexpr const char* places[] = {"First", "Midway", "Last"};
    return std::string(row.responder) + listings[static_cast<int>(row.listing)] +
           cuts[static_cast<int>(row.cut)] + "At" + places[static_cast<int>(row.place)];
}

void PrintTo(const ListingRow& row, std::ostream* out) {
    *out << nameOf(row);
}

constexpr int bigFolderEntries = 3000;
constexpr std::int64_t umtpStorage = 0xFFFF0001; // umtp-responder numbers its first storage so
constexpr std::int64_t virtualStorage = 0x10001;

// What the cable counted on a phone: bulk bytes both ways, and bulk transfers.
struct Counts {
    std::uint64_t bytes = 0;
    std::uint64_t transfers = 0;
    bool pulled = false;
    std::uint64_t resets = 0;
};

Counts countsIn(const fs::path& stats) {
    const auto phone = nlohmann::json::parse(readFile(stats)).at("phones").at(0);
    return {phone.at("bytesToDevice").get<std::uint64_t>() + phone.at("bytesToHost").get<std::uint64_t>(),
            phone.at("transfers").get<std::uint64_t>(), phone.at("pulled").get<bool>(),
            phone.at("resets").get<std::uint64_t>()};
}

class InterruptedListing : public ::testing::TestWithParam<ListingRow> {
protected:
    void SetUp() override {
        for (int i = 1; i <= bigFolderEntries; ++i)
            makeFile(phone_ / "big" / ("f" + std::to_string(i) + ".txt"));
        makeFile(phone_ / "check.bin", randomBytes(64 * 1024, 3));
        const ListingRow& row = GetParam();
        storage_ = JSONValue::integer(std::string(row.responder) == "umtp" ? umtpStorage : virtualStorage);
    }

    std::vector<std::string> options(const std::string& link, const fs::path& stats) const {
        const ListingRow& row = GetParam();
        std::vector<std::string> out{"--responder", row.responder, "--link",  link,
                                     "--storage",   phone_.path(), "--stats", stats.string()};
        // A phone that offers no way of listing a folder in one transaction.
        if (row.listing == Listing::InfoRun && std::string(row.responder) == "virtual")
            out.insert(out.end(), {"--fault", "missing-ops=0x9805"});
        return out;
    }

    JSONValue::Object walkOf(const std::string& path) const {
        return {{"storageId", storage_}, {"fullPath", JSONValue::string(path)}};
    }

    // What the cable counts once an engine host has connected and walked `path`, and was then
    // killed (so that nothing follows, not even CloseSession).
    Counts countedUpTo(const std::string& path) {
        TemporaryDirectory folder;
        PhoneRig rig(options("none", folder / "stats.json"));
        EXPECT_TRUE(rig.ready());
        {
            EngineHostSession host({testing::engineHostPath()}, rig.environment());
            EXPECT_TRUE(host.request("Initialize").succeeded());
            EXPECT_TRUE(host.request("FetchStorages").succeeded());
            const auto walked = host.request("Walk", walkOf(path));
            EXPECT_TRUE(walked.succeeded()) << walked.detail();
        }
        EXPECT_EQ(rig.stop(), 0);
        return countsIn(folder / "stats.json");
    }

    // The fault that cuts the listing of /big, at its place: the listing is what the cable
    // counts between a Walk of the root and a Walk of /big (which lists the root first too).
    std::string fault() {
        const ListingRow& row = GetParam();
        const auto before = countedUpTo("/");
        const auto after = countedUpTo("/big");
        constexpr const char* kinds[] = {"stall", "timeout", "kill", "term"};
        std::string spec = kinds[static_cast<int>(row.cut)];
        if (row.listing == Listing::Walk) {
            // Past the command of its first transaction, its first packet of data; before the
            // response of its last, its last packet of data.
            const std::uint64_t at[] = {before.bytes + 25, (before.bytes + after.bytes) / 2,
                                        after.bytes - 12};
            return spec + "@byte=" + std::to_string(at[static_cast<int>(row.place)]);
        }
        // Its first transfer (a command), the middle one, its last (a response).
        const std::uint64_t at[] = {before.transfers + 1, (before.transfers + after.transfers) / 2,
                                    after.transfers};
        return spec + "@transfer=" + std::to_string(at[static_cast<int>(row.place)]);
    }

    TemporaryDirectory phone_;
    TemporaryDirectory saved_;
    TemporaryDirectory stats_;
    JSONValue storage_;
};

TEST_P(InterruptedListing, NeverStrandsThePhone) {
    const ListingRow& row = GetParam();
    auto options = this->options("usb2", stats_ / "stats.json");
    const auto cut = fault();
    options.insert(options.end(), {"--fault", cut});
    PhoneRig rig(options);
    ASSERT_TRUE(rig.ready());

    {
        EngineHostSession first({testing::engineHostPath()}, rig.environment());
        ASSERT_TRUE(first.request("Initialize").succeeded());
        ASSERT_TRUE(first.request("FetchStorages").succeeded());
        if (row.cut == ListingCut::Stall || row.cut == ListingCut::Timeout) {
            // The listing fails by its own name: a connection to reopen, not a USB set-up.
            const auto walked = first.request("Walk", walkOf("/big"));
            EXPECT_EQ(walked.code(), "Protocol") << cut;
            EXPECT_EQ(walked.detail(), row.cut == ListingCut::Stall
                                           ? "The device connection needs to be reopened"
                                           : "Your phone stopped responding")
                << cut;
            EXPECT_EQ(first.process().wait(), 0) << cut;
        } else {
            // Killed on the spot, or stopped at the end of the transaction under way (its "done"
            // then goes unwritten, or says so).
            ASSERT_TRUE(
                first.process().write(encodeLine(BridgeRequest{UUID::random(), "Walk", walkOf("/big")})));
            for (auto line = first.process().readLine(); line; line = first.process().readLine()) {
                const auto event = decodeLine<BridgeEvent>(*line);
                if (event.phase == "done" && row.cut == ListingCut::Term && event.result.errorType)
                    EXPECT_EQ(event.result.errorType, "Cancelled") << cut;
            }
            EXPECT_EQ(first.process().wait(), 128 + (row.cut == ListingCut::Kill ? SIGKILL : SIGTERM)) << cut;
        }
    }

    // A fresh engine host connects, lists and saves a file byte for byte.
    EngineHostSession next({testing::engineHostPath()}, rig.environment());
    const auto connected = next.request("Initialize");
    ASSERT_TRUE(connected.succeeded()) << cut << ": " << connected.code() << " " << connected.detail();
    ASSERT_TRUE(next.request("FetchStorages").succeeded()) << cut;
    const auto listed = next.request("Walk", walkOf("/"));
    ASSERT_TRUE(listed.succeeded()) << cut << ": " << listed.detail();
    EXPECT_EQ(listed.data().asArray().size(), 2u) << cut;
    const auto saved = next.request("DownloadFiles", {{"storageId", storage_},
                                                      {"sources", JSONValue::strings({"/check.bin"})},
                                                      {"destination", JSONValue::string(saved_.path())}});
    EXPECT_TRUE(saved.succeeded()) << cut << ": " << saved.detail();
    EXPECT_EQ(readFile(saved_ / "check.bin"), readFile(phone_ / "check.bin")) << cut;
    EXPECT_EQ(next.process().wait(), 0) << cut;

    EXPECT_EQ(rig.stop(), 0);
    const auto counts = countsIn(stats_ / "stats.json");
    EXPECT_FALSE(counts.pulled) << cut << ": the phone left the cable";
    EXPECT_EQ(counts.resets, 0u) << cut;
}

std::vector<ListingRow> listingRows() {
    std::vector<ListingRow> out;
    for (const char* responder : {"umtp", "virtual"})
        for (const auto listing : {Listing::Walk, Listing::InfoRun})
            for (const auto cut :
                 {ListingCut::Stall, ListingCut::Timeout, ListingCut::Kill, ListingCut::Term})
                for (const auto place : {Place::First, Place::Midway, Place::Last})
                    out.push_back({responder, listing, cut, place});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Listings, InterruptedListing, ::testing::ValuesIn(listingRows()),
                         [](const ::testing::TestParamInfo<ListingRow>& param) {
                             return nameOf(param.param);
                         });

std::vector<Row> rows() {
    std::vector<Row> out;
    for (const char* responder : {"umtp", "virtual"})
        for (const bool upload : {false, true})
            for (const auto how :
                 {Break::TermAtOnce, Break::TermMidway, Break::TermNearEnd, Break::InputEnds, Break::Kill,
                  Break::Timeout, Break::Stall, Break::LocalFailure, Break::SizeLimit})
                if (!upload || how != Break::SizeLimit) out.push_back({responder, upload, how});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Breaks, Interrupted, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& param) {
                             const Row& row = param.param;
                             return std::string(row.responder) + (row.upload ? "Upload" : "Download") +
                                    nameOf(row.how);
                         });

} // namespace
} // namespace pylune
