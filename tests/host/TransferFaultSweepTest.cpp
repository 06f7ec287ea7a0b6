// A stall, a time-out or the engine host's death at every transfer of one object's transfer,
// from its first command to well into its data, and over the last transfers of its data:
// a download or an upload, of a file of many pieces and of one of only a few, against
// umtp-responder and the virtual phone. After each, the phone is still on the cable (a phone
// that left it would fail every row after), a fresh engine host connects, lists and saves a
// file byte for byte, and what the broken transfer left, on the phone or on this side, is a
// prefix of its source or nothing at all: nothing foreign is ever written into a file.

#include "support/EngineHostSession.h"
#include "support/PhoneRig.h"
#include "support/RandomBytes.h"
#include "support/TemporaryDirectory.h"
#include "wire/LineFraming.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace pylune {
namespace {

using testing::EngineHostSession;
using testing::makeFile;
using testing::PhoneRig;
using testing::randomBytes;
using testing::readFile;
using testing::TemporaryDirectory;
namespace fs = std::filesystem;

enum class Cut { Stall, Timeout, Kill };

struct Sweep {
    const char* responder;
    bool upload;
    std::size_t size;
    Cut cut;
};

std::string nameOf(const Sweep& sweep) {
    constexpr const char* cuts[] = {"Stall", "Timeout", "Kill"};
    return std::string(sweep.responder) + (sweep.upload ? "Upload" : "Download") +
           (sweep.size > 1024 * 1024 ? "Pieces" : "Few") + cuts[static_cast<int>(sweep.cut)];
}

void PrintTo(const Sweep& sweep, std::ostream* out) {
    *out << nameOf(sweep);
}

constexpr std::size_t piecesSize = 3 * 1024 * 1024; // many 16 KiB pieces, and more than a stop finishes
constexpr std::size_t fewSize = 40 * 1024;          // three pieces
constexpr std::size_t checkedSize = 64 * 1024;
// How far into the data phase the sweep goes from its start, and how far back from its end.
constexpr std::uint64_t intoData = 8;
constexpr std::uint64_t lastOfData = 6;

constexpr std::uint16_t getObject = 0x1009;
constexpr std::uint16_t sendObjectInfo = 0x100C;
constexpr std::uint16_t sendObject = 0x100D;

// One line of the cable's transfer log.
struct Logged {
    std::uint64_t number = 0;
    bool in = false;
    std::string head; // hex of an out transfer's first bytes
};

std::vector<Logged> transferLog(const fs::path& file) {
    std::vector<Logged> out;
    std::istringstream lines(readFile(file));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::uint32_t phone = 0;
        std::string direction;
        std::size_t length = 0;
        Logged entry;
        fields >> phone >> entry.number >> direction >> length >> entry.head;
        entry.in = direction == "in";
        out.push_back(entry);
    }
    return out;
}

// Whether an out transfer begins with the command container of `code`.
bool isCommand(const Logged& entry, std::uint16_t code) {
    char expected[9];
    std::snprintf(expected, sizeof expected, "0100%02x%02x", code & 0xFF, code >> 8);
    return !entry.in && entry.head.size() >= 16 && entry.head.substr(8, 8) == expected;
}

bool isAnyCommand(const Logged& entry) {
    return !entry.in && entry.head.size() >= 16 && entry.head.substr(8, 4) == "0100";
}

class FaultSweep : public ::testing::TestWithParam<Sweep> {
protected:
    void SetUp() override {
        const Sweep& sweep = GetParam();
        source_ = randomBytes(sweep.size, 5);
        checked_ = randomBytes(checkedSize, 6);
        storage_ = JSONValue::integer(std::string(sweep.responder) == "umtp" ? 0xFFFF0001 : 0x10001);
    }

    // A phone holding the file to save (or nothing of the file to send) and the checked file.
    void fillPhone(const fs::path& folder) const {
        makeFile(folder / "checked.bin", checked_);
        if (!GetParam().upload) makeFile(folder / name, source_);
    }

    std::vector<std::string> options(const fs::path& phone, const fs::path& stats) const {
        return {"--responder", GetParam().responder, "--storage", phone.string(), "--stats", stats.string()};
    }

    BridgeRequest transfer(const fs::path& local, const fs::path& into) const {
        if (GetParam().upload)
            return {UUID::random(),
                    "UploadFiles",
                    {{"storageId", storage_},
                     {"sources", JSONValue::strings({(local / name).string()})},
                     {"destination", JSONValue::string("/")}}};
        return {UUID::random(),
                "DownloadFiles",
                {{"storageId", storage_},
                 {"sources", JSONValue::strings({"/" + name})},
                 {"destination", JSONValue::string(into.string())}}};
    }

    // The engine host that the fault meets: it connects, moves the file, and ends with its
    // input (or by the fault).
    void firstHost(const PhoneRig& rig, const fs::path& local, const fs::path& into, Cut cut,
                   const std::string& row) const {
        EngineHostSession host({testing::engineHostPath()}, rig.environment());
        const auto connected = host.request("Initialize");
        ASSERT_TRUE(connected.succeeded()) << row << ": " << connected.detail();
        ASSERT_TRUE(host.request("FetchStorages").succeeded()) << row;
        ASSERT_TRUE(host.process().write(encodeLine(transfer(local, into)))) << row;
        std::optional<BridgeEvent> done;
        for (auto line = host.process().readLine(); line; line = host.process().readLine()) {
            auto event = decodeLine<BridgeEvent>(*line);
            if (event.phase == "done") {
                done = std::move(event);
                break;
            }
        }
        const int status = host.process().wait();
        if (cut == Cut::Kill) {
            // Killed on the spot: in the middle of the transfer, or at its end when the fault
            // met a transfer it no longer needed.
            EXPECT_TRUE(status == 128 + SIGKILL || (done && status == 0)) << row << ": status " << status;
            return;
        }
        ASSERT_TRUE(done) << row << ": the engine host ended without answering";
        EXPECT_EQ(status, 0) << row;
        // A transfer that the fault broke fails by the fault's own name.
        if (done->result.errorType)
            EXPECT_EQ(std::pair(*done->result.errorType, done->result.error.value_or("")),
                      std::pair(std::string("Protocol"),
                                std::string(cut == Cut::Stall ? "The device connection needs to be reopened"
                                                              : "Your phone stopped responding")))
                << row;
    }

    // The transfers the sweep covers, each with what it carries, from a run without faults.
    std::vector<std::pair<std::uint64_t, std::string>> transfersToCut() {
        TemporaryDirectory phone, local, into, stats;
        fillPhone(phone.path());
        makeFile(local / name, source_);
        auto options = this->options(phone.path(), stats / "stats.json");
        options.insert(options.end(), {"--transfer-log", (stats / "log.txt").string()});
        PhoneRig rig(options);
        EXPECT_TRUE(rig.ready());
        firstHost(rig, local.path(), into.path(), Cut::Stall, "without a fault");
        EXPECT_EQ(rig.stop(), 0);
        const auto log = transferLog(stats / "log.txt");

        const bool upload = GetParam().upload;
        const auto first = std::find_if(log.begin(), log.end(), [&](const Logged& entry) {
            return isCommand(entry, upload ? sendObjectInfo : getObject);
        });
        const auto object =
            upload ? std::find_if(first, log.end(),
                                  [](const Logged& entry) { return isCommand(entry, sendObject); })
                   : first;
        // The object's transaction ends where the next command begins (CloseSession, at the
        // end of the input).
        const auto end =
            object == log.end() ? log.end() : std::find_if(object + 1, log.end(), [](const Logged& entry) {
                return isAnyCommand(entry);
            });
        EXPECT_NE(first, log.end());
        EXPECT_NE(object, log.end());
        EXPECT_NE(end, log.end());
        if (first == log.end() || object == log.end() || end == log.end()) return {};
        const auto objectAt = static_cast<std::size_t>(object - log.begin());
        const auto endAt = static_cast<std::size_t>(end - log.begin());
        std::set<std::size_t> cut;
        for (auto at = static_cast<std::size_t>(first - log.begin());
             at <= std::min(objectAt + intoData, endAt - 1); ++at)
            cut.insert(at);
        for (std::size_t at = endAt - std::min<std::size_t>(lastOfData, endAt - objectAt); at < endAt; ++at)
            cut.insert(at);
        std::vector<std::pair<std::uint64_t, std::string>> out;
        for (const auto at : cut) {
            const auto& entry = log[at];
            std::string what = entry.in ? "a read" : "a write " + entry.head;
            if (at < objectAt) what += " (SendObjectInfo)";
            if (at == objectAt) what = upload ? "the SendObject command" : "the GetObject command";
            out.emplace_back(entry.number, what);
        }
        return out;
    }

    inline static const std::string name = "object.bin";
    std::string source_;
    std::string checked_;
    JSONValue storage_;
};

TEST_P(FaultSweep, NeverStrandsThePhoneNorSpoilsAFile) {
    const Sweep& sweep = GetParam();
    constexpr const char* kinds[] = {"stall", "timeout", "kill"};
    const auto transfers = transfersToCut();
    ASSERT_FALSE(transfers.empty());

    // One phone for every row: each row's fault is armed as its first engine host starts, and
    // counted from there, as the transfers to cut were counted from a first engine host's start.
    TemporaryDirectory phone, local, stats;
    fillPhone(phone.path());
    makeFile(local / name, source_);
    auto options = this->options(phone.path(), stats / "stats.json");
    options.insert(options.end(), {"--later-faults", (stats / "fault").string()});
    PhoneRig rig(options);
    ASSERT_TRUE(rig.ready());
    for (const auto& [number, what] : transfers) {
        const std::string fault =
            kinds[static_cast<int>(sweep.cut)] + std::string("@transfer=") + std::to_string(number);
        const std::string row = fault + ", " + what;
        TemporaryDirectory into, saved;
        testing::writeFile(stats / "fault.partial", fault + "\n");
        fs::rename(stats / "fault.partial", stats / "fault");
        firstHost(rig, local.path(), into.path(), sweep.cut, row);
        EXPECT_FALSE(fs::exists(stats / "fault")) << row << ": the fault was never armed";

        // A fresh engine host connects, lists and saves a file byte for byte.
        EngineHostSession next({testing::engineHostPath()}, rig.environment());
        const auto connected = next.request("Initialize");
        ASSERT_TRUE(connected.succeeded()) << row << ": " << connected.code() << " " << connected.detail();
        ASSERT_TRUE(next.request("FetchStorages").succeeded()) << row;
        const auto listed =
            next.request("Walk", {{"storageId", storage_}, {"fullPath", JSONValue::string("/")}});
        ASSERT_TRUE(listed.succeeded()) << row << ": " << listed.detail();
        const auto checked =
            next.request("DownloadFiles", {{"storageId", storage_},
                                           {"sources", JSONValue::strings({"/checked.bin"})},
                                           {"destination", JSONValue::string(saved.path())}});
        EXPECT_TRUE(checked.succeeded()) << row << ": " << checked.detail();
        EXPECT_EQ(readFile(saved / "checked.bin"), checked_) << row;

        // What the broken transfer left under the file's name: a prefix of its source, or nothing.
        bool onPhone = false;
        for (const auto& item : listed.data().asArray())
            onPhone = onPhone || item.find("name")->asString() == name;
        std::optional<std::string> left;
        if (!sweep.upload) {
            if (fs::exists(into / name)) left = readFile(into / name);
        } else if (std::string(sweep.responder) == "umtp") {
            if (fs::exists(phone / name)) left = readFile(phone / name);
        } else if (onPhone) {
            const auto back =
                next.request("DownloadFiles", {{"storageId", storage_},
                                               {"sources", JSONValue::strings({"/" + name})},
                                               {"destination", JSONValue::string(saved.path())}});
            EXPECT_TRUE(back.succeeded()) << row << ": " << back.detail();
            if (fs::exists(saved / name)) left = readFile(saved / name);
        }
        if (left)
            EXPECT_TRUE(*left == source_.substr(0, left->size()))
                << row << ": not a prefix of its source, " << left->size() << " bytes";
        // The next row's upload finds the phone as this one did.
        if (sweep.upload && onPhone)
            EXPECT_TRUE(next.request("DeleteFile",
                                     {{"storageId", storage_}, {"files", JSONValue::strings({"/" + name})}})
                            .succeeded())
                << row;
        EXPECT_EQ(next.process().wait(), 0) << row;
    }
    EXPECT_EQ(rig.stop(), 0);
    const auto counts = nlohmann::json::parse(readFile(stats / "stats.json")).at("phones").at(0);
    EXPECT_FALSE(counts.at("pulled").get<bool>()) << "the phone left the cable";
}

std::vector<Sweep> sweeps() {
    std::vector<Sweep> out;
    for (const char* responder : {"umtp", "virtual"})
        for (const bool upload : {false, true})
            for (const std::size_t size : {piecesSize, fewSize})
                for (const auto cut : {Cut::Stall, Cut::Timeout, Cut::Kill})
                    out.push_back({responder, upload, size, cut});
    return out;
}

INSTANTIATE_TEST_SUITE_P(EveryTransfer, FaultSweep, ::testing::ValuesIn(sweeps()),
                         [](const ::testing::TestParamInfo<Sweep>& param) { return nameOf(param.param); });

} // namespace
} // namespace pylune
