// Connecting, disconnecting, demo mode, and the failure handler every operation reports through.

#include "bridge/BridgeClient.h"
#include "harness/EngineFixture.h"
#include "harness/ModelFixture.h"
#include "model/platform/RunningPrograms.h"
#include "support/ChildProcess.h"

#include <algorithm>
#include <system_error>

namespace pylune {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Uses ModelFixture as it stands, with its scripted phone and the services the fixture supplies.
class Connection : public ModelFixture {};

// A second storage is added so that the test shows the model settles on the first one, 0x10001.
// Connect sends Initialize, FetchStorages and Walk, in that order. The device identity joins the
// maker, model and serial number with bars.
TEST_F(Connection, FillsTheConnectionFieldsFromTheFirstStorageRoot) {
    phone->storages.push_back(DeviceStorage(0x20001, "SD card", 10, 5));
    auto& state = makeModel();
    QSignalSpy connecting(&state, &AppModel::connectingChanged);
    run(state.connect());
    EXPECT_EQ(phone->operations(), (std::vector<std::string>{"Initialize", "FetchStorages", "Walk"}));
    EXPECT_EQ(phone->stops, 1) << "the transport is stopped before connecting";
    ASSERT_TRUE(state.device());
    EXPECT_EQ(state.device()->identity(), "Acme|Phone 1|SN1");
    EXPECT_EQ(state.storageID(), 0x10001u);
    EXPECT_EQ(state.storages().size(), 2u);
    EXPECT_EQ(state.path(), "/");
    EXPECT_EQ(state.rootFolders(), (std::set<std::string>{"/DCIM", "/Music"}));
    EXPECT_EQ(state.files().size(), 4u);
    EXPECT_FALSE(state.busy());
    EXPECT_FALSE(state.connecting());
    // connectingChanged is emitted twice: once as connecting turns on and once as it turns off.
    EXPECT_EQ(connecting.count(), 2);
    EXPECT_FALSE(state.connectionIssue());
}

// A row with an empty code must connect. Any other row must end in that code and detail, with no
// device and no notice. For conflicting programs, the detail lists each matching name in the order
// found, repeats included. Names that only resemble a listed program, or differ in case, do not
// count.
TEST_F(Connection, FailuresEndInTheConnectionIssueWithTheirOwnCode) {
    struct Row {
        const char* name;
        std::vector<std::string> programs;
        std::function<void(ScriptedPhone::State&)> arrange;
        std::string code;
        std::string detail;
    };
    const std::vector<Row> rows{
        {"another MTP program",
         {"bash", "Android File Transfer", "gvfsd-mtp", "Android File Transfer"},
         nullptr,
         "OtherMTPClient",
         "Android File Transfer, gvfsd-mtp, Android File Transfer"},
        {"Android File Transfer's Linux build and its tools",
         {"android-file-transfer", "bash", "aft-mtp-cli", "aft-mtp-mount"},
         nullptr,
         "OtherMTPClient",
         "android-file-transfer, aft-mtp-cli, aft-mtp-mount"},
        {"names match whole",
         {"gvfsd-mtp2", "android file transfer", "jmtpfs-helper", "gvfsd"},
         nullptr,
         "",
         ""},
        {"no storage",
         {},
         [](auto& device) { device.storages.clear(); },
         "ErrorNoStorage",
         "No storage available."},
        {"locked phone",
         {},
         [](auto& device) {
             device.failures.emplace("Initialize", MTPError("ErrorDeviceLocked", "Unlock it."));
         },
         "ErrorDeviceLocked",
         "Unlock it."},
        {"listing fails",
         {},
         [](auto& device) {
             device.failures.emplace("Walk", MTPError("Protocol", "Invalid MTP container header."));
         },
         "Protocol",
         "Invalid MTP container header."},
    };
    for (const auto& row : rows) {
        phone = std::make_shared<ScriptedPhone::State>();
        // The running program names the model will see during this row's connect.
        programs = row.programs;
        if (row.arrange) row.arrange(*phone);
        auto& state = makeModel();
        // The notice is cleared first, so the check below sees only a notice this connect made.
        state.setNotice(std::nullopt);
        run(state.connect());
        if (row.code.empty()) {
            EXPECT_TRUE(state.isConnected()) << row.name;
        } else {
            ASSERT_TRUE(state.connectionIssue()) << row.name;
            EXPECT_EQ(state.connectionIssue()->code(), row.code) << row.name;
            EXPECT_EQ(state.connectionIssue()->detail(), row.detail) << row.name;
            EXPECT_FALSE(state.device()) << row.name;
            // The transport is stopped once before connecting, so a failed connect must stop it at
            // least once more.
            EXPECT_GE(phone->stops, 2) << row.name << ": stopped again after the failure";
            EXPECT_FALSE(state.notice()) << row.name << ": a failed connect shows no notice";
        }
        EXPECT_FALSE(state.busy());
        model.reset();
    }
}

// /bin/sleep is copied under the name aft-mtp-cli and run for 600 seconds. The real process list
// then holds that name, and the model reads that list instead of the fixture's scripted one.
TEST_F(Connection, AConflictingProgramThisUserRunsStopsTheConnect) {
    const TemporaryDirectory folder;
    fs::copy_file("/bin/sleep", folder / "aft-mtp-cli");
    testing::ChildProcess program({(folder / "aft-mtp-cli").string(), "600"});
    auto services = this->services();
    services.runningPrograms = [] { return runningPrograms(); };
    model = std::make_unique<AppModel>(false, std::move(services));
    // The child runs the program once it has called exec.
    ASSERT_TRUE(runUntil([] {
        const auto names = runningPrograms();
        return std::find(names.begin(), names.end(), "aft-mtp-cli") != names.end();
    }));
    run(model->connect());
    ASSERT_TRUE(model->connectionIssue());
    EXPECT_EQ(model->connectionIssue()->code(), "OtherMTPClient");
    EXPECT_NE(model->connectionIssue()->detail().find("aft-mtp-cli"), std::string::npos)
        << model->connectionIssue()->detail();
    EXPECT_FALSE(model->device());
}

// Demo mode connects to its sample phone even though a conflicting program is listed as running.
TEST_F(Connection, DemoModeIgnoresConflictingPrograms) {
    programs = {"Android File Transfer"};
    auto& state = connected(true);
    EXPECT_EQ(state.device()->name(), "Pixel 9 Pro");
}

// The engine host path does not exist, so the bridge cannot start it. Connect reports that as
// ErrorGeneral with a non-empty detail.
TEST_F(Connection, AnEngineHostThatCannotStartIsAGeneralError) {
    auto services = this->services();
    services.makeTransport = [](bool) {
        return std::make_unique<BridgeClient>("/nonexistent/PyluneEngineHost", std::vector<std::string>{});
    };
    model = std::make_unique<AppModel>(false, std::move(services));
    run(model->connect());
    ASSERT_TRUE(model->connectionIssue());
    EXPECT_EQ(model->connectionIssue()->code(), "ErrorGeneral");
    EXPECT_FALSE(model->connectionIssue()->detail().empty());
}

TEST_F(Connection, ConnectRightAfterAStopWaitsForTheStoppedEngineHost) {
    TemporaryDirectory engineFolder;
    auto services = this->services();
    services.makeTransport = [&](bool) {
        // Its engine host holds the phone until it is killed, a second after its stop.
        return std::make_unique<BridgeClient>(
            scriptedEnginePath(), std::vector<std::string>{engineFolder.path().string(), "claim-stubborn"},
            BridgeTiming{.killGrace = 1000ms});
    };
    // After cancelTransfer stops this host, the second connect can succeed only once the stopped
    // host has been killed after its one-second grace and has let the phone go.
    model = std::make_unique<AppModel>(false, std::move(services));
    run(model->connect());
    ASSERT_TRUE(model->isConnected()) << model->connectionIssue()->detail();
    model->cancelTransfer();
    run(model->connect());
    EXPECT_TRUE(model->isConnected()) << model->connectionIssue()->detail();
    model->service().transport().stop(); // it would outlive the end of its input
}

// Dispose is delayed 20 ms so the model can be seen busy right after disconnect. Disconnect ends
// with Dispose as the last request, and leaves no device and no connection issue.
TEST_F(Connection, DisconnectDisposesAndClearsTheIssue) {
    auto& state = connected();
    phone->delays["Dispose"] = 20ms;
    state.disconnect();
    EXPECT_TRUE(state.busy());
    settleModel();
    EXPECT_EQ(phone->operations().back(), "Dispose");
    EXPECT_FALSE(state.device());
    EXPECT_FALSE(state.connectionIssue());
    EXPECT_FALSE(state.busy());
}

// The first toggle comes while Walk hangs, so it is refused. Stopping the transport ends that
// listing. Each later toggle swaps the transport, emits serviceChanged once and reconnects with a
// history of just the root. Three transports are made in all: the first one, the demo one and the
// phone one again.
TEST_F(Connection, ToggleDemoSwapsTheTransportAndConnects) {
    auto& state = connected();
    phone->hangs.insert("Walk");
    state.navigate("/Music");
    state.toggleDemo();
    EXPECT_FALSE(state.isDemo()) << "refused while busy";
    phone->hangs.clear();
    state.service().transport().stop();
    settleModel();

    QSignalSpy service(&state, &AppModel::serviceChanged);
    state.toggleDemo();
    EXPECT_TRUE(state.isDemo());
    EXPECT_EQ(service.count(), 1);
    settleModel();
    ASSERT_TRUE(state.device());
    EXPECT_EQ(state.device()->identity(), "Google|Pixel 9 Pro|DEMO");
    EXPECT_EQ(state.history(), std::vector<std::string>{"/"});
    state.toggleDemo();
    settleModel();
    EXPECT_EQ(state.device()->identity(), "Acme|Phone 1|SN1");
    EXPECT_EQ(transportsMade, 3);
}

// Trace of handle: a Collision gets a fixed title, and its detail follows the fixed message after
// a blank line. An unknown code and ErrorStorageFull use the detail as the title and leave the
// message empty. Timeout gets its own wording and ends the connection with code Timeout.
TEST_F(Connection, TheFailureHandlerComposesTheNotice) {
    auto& state = connected();
    struct Row {
        std::exception_ptr error;
        std::string title;
        std::string message;
        bool ends;
    };
    const std::vector<Row> rows{
        {std::make_exception_ptr(MTPError("Collision", "a.txt")), "A file with that name already exists",
         "Rename the source or choose another folder. Pylune preserves existing files.\n\na.txt", false},
        {std::make_exception_ptr(MTPError("SomeUnknownCode", "It broke.")), "It broke.", "", false},
        {std::make_exception_ptr(std::system_error(EACCES, std::generic_category(), "Couldn’t read “/x”")),
         "Couldn’t read “/x”: Permission denied", "", false},
        {std::make_exception_ptr(MTPError("Timeout", "The operation timed out.")),
         "Your phone stopped responding",
         "Reconnect your phone and try again. Unfinished downloads remain in their temporary folder.\n\nThe "
         "operation timed out.",
         true},
        {std::make_exception_ptr(MTPError("ErrorStorageFull", "There isn’t enough free space")),
         "There isn’t enough free space", "", false},
    };
    for (const auto& row : rows) {
        // Reconnects first when the previous row's error ended the connection, so each error meets
        // a live connection.
        if (!state.isConnected()) run(state.connect());
        state.handle(row.error);
        ASSERT_TRUE(state.notice());
        EXPECT_EQ(state.notice()->title, row.title);
        EXPECT_EQ(state.notice()->message, row.message);
        EXPECT_EQ(!state.isConnected(), row.ends) << row.title;
        if (row.ends) {
            EXPECT_EQ(state.connectionIssue()->code(), "Timeout");
        }
    }
}

// For each code, endsConnection must match the table, and handling that code as an error must
// leave the connection up exactly when the code does not end it.
TEST_F(Connection, EveryConnectionEndingCodeEndsIt) {
    const std::vector<std::pair<std::string, bool>> codes{
        {"ErrorDeviceChanged", true},
        {"Disconnected", true},
        {"Timeout", true},
        {"ErrorDeviceLocked", true},
        {"ErrorAllowStorageAccess", true},
        {"ErrorMtpDetectFailed", true},
        {"ErrorNoStorage", true},
        {"ErrorDeviceSetup", true},
        {"Protocol", true},
        {"Cancelled", true},
        {"ErrorGeneral", false},
        {"NotFound", false},
        {"Collision", false},
        {"OtherMTPClient", false},
        {"ErrorStorageInfo", false},
        {"ErrorStorageFull", false},
        {"ErrorMultipleDevice", false},
    };
    auto& state = connected();
    for (const auto& [code, ends] : codes) {
        EXPECT_EQ(endsConnection(code), ends) << code;
        if (!state.isConnected()) run(state.connect());
        state.handle(std::make_exception_ptr(MTPError(code, "detail")));
        EXPECT_EQ(state.isConnected(), !ends) << code;
    }
}

} // namespace
} // namespace pylune
