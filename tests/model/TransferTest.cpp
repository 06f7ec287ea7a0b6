// The transfer queue and the runner: verified uploads and downloads, their failures and stops.

#include "harness/ModelFixture.h"
#include "model/Sentences.h"
#include "system/DirectoryListing.h"

#include <QTimer>

namespace pylune {
namespace {

using namespace testing;
namespace fs = std::filesystem;

using State = TransferJob::State;

// SetUp writes a local tree of 1,000 + 2,000 + 5 = 3,005 bytes of files. The phone gets a
// 9,000-byte nested image and a ".DS_Store" file, which must never be copied.
class Transfers : public ModelFixture {
protected:
    void SetUp() override {
        ModelFixture::SetUp();
        makeFile(local / "Trip/day1/a.jpg", std::string(1'000, 'a'));
        makeFile(local / "Trip/b.jpg", std::string(2'000, 'b'));
        fs::create_directories(local / "Trip/empty");
        makeFile(local / "notes.txt", "hello");
        fs::create_directories(downloads);
        ScriptedPhone::add(*phone, "/DCIM/Camera/sub/IMG_0009.jpg", false, 9'000);
        ScriptedPhone::add(*phone, "/DCIM/.DS_Store", false, 6);
    }

    // Jobs are stored newest first, so jobs()[0] is the latest enqueued and the highest index is
    // the oldest.
    const TransferJob& newest() const { return model->jobs().front(); }

    // The folder lies inside `local`, and SetUp creates it.
    fs::path downloads = local / "Downloads";
};

// Records each state a job passes through.
class StateLog : public QObject {
public:
    // A state is appended only when it differs from the job's last one. The jobsChanged signals
    // that carry only progress therefore add nothing, and the log reads as the sequence of
    // distinct states.
    explicit StateLog(AppModel& model) {
        connect(&model, &AppModel::jobsChanged, this, [this, &model] {
            for (const auto& job : model.jobs()) {
                auto& states = byJob[job.id.text()];
                if (states.empty() || states.back() != job.state) states.push_back(job.state);
            }
        });
    }
    std::map<std::string, std::vector<State>> byJob;
};

TEST_F(Transfers, AnUploadIsVerifiedByListingItBack) {
    auto& state = connected();
    StateLog log(state);
    std::vector<int> held;
    // The activity count is sampled at each jobsChanged. A maximum above zero proves an activity
    // was held during the run, and the later check proves it was released.
    QObject::connect(&state, &AppModel::jobsChanged, [&] { held.push_back(activities); });
    EXPECT_TRUE(state.enqueueUpload({local / "Trip", local / "notes.txt"}));
    settleModel();
    const TransferJob& job = newest();
    EXPECT_EQ(job.state, State::completed);
    EXPECT_EQ(job.message, "Saved to your phone · sizes verified");
    EXPECT_EQ(job.title(), "2 items");
    ASSERT_TRUE(job.progress);
    EXPECT_EQ(log.byJob[job.id.text()],
              (std::vector<State>{State::queued, State::preparing, State::transferring, State::verifying,
                                  State::completed}));
    EXPECT_TRUE(phone->tree.contains("/Trip/day1/a.jpg"));
    // The empty local folder is created on the phone too.
    EXPECT_TRUE(phone->tree.contains("/Trip/empty"));
    EXPECT_EQ(activities, 0) << "the activity ends with the run";
    EXPECT_GT(*std::max_element(held.begin(), held.end()), 0);
    EXPECT_FALSE(state.activeJobID());
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(phone->operations().back(), "Walk") << "the folder on show is refreshed afterwards";
    const auto uploads = std::find_if(phone->calls.begin(), phone->calls.end(),
                                      [](const auto& call) { return call.operation == "UploadFiles"; });
    // The destination is the folder on show, "/", and the first source is the Trip folder itself,
    // not its contents.
    EXPECT_EQ(uploads->arguments.at("destination").asString(), "/");
    EXPECT_EQ(uploads->arguments.at("sources").asArray()[0].asString(), (local / "Trip").string());
}

TEST_F(Transfers, UploadFailuresBeforeAndAfterTheBytesMove) {
    struct Row {
        const char* name;
        std::function<void(ScriptedPhone::State&)> arrange;
        std::string message;
        bool transferred;
    };
    // Only an upload that sent bytes can have left a partial copy; the sentence after a title
    // comes after a full stop.
    const std::string partial = " A partial copy may remain on your phone.";
    // "name taken" adds "/trip", so a name differing only in case already collides. "no room"
    // leaves 3,004 bytes free, one short of the 3,005 to send. In "arrives renamed" the verifying
    // listing finds no "Trip". "phone refuses" shows an ErrorStorageFull text replaced by the
    // free-space sentence, with a full stop before the partial-copy note.
    const std::vector<Row> rows{
        {"name taken", [](auto& device) { ScriptedPhone::add(device, "/trip", true); },
         "A file with that name already exists", false},
        {"no room", [](auto& device) { device.storages[0].Info.FreeSpaceInBytes = 3'004; },
         "There isn’t enough free space", false},
        {"storage gone", [](auto& device) { device.storages[0].Sid = 0x30001; },
         "There isn’t enough free space", false},
        {"arrives renamed", [](auto& device) { device.uploadRenames["Trip"] = "trip"; },
         "The uploaded item “Trip” is missing." + partial, true},
        {"arrives short", [](auto& device) { device.uploadSizeError["a.jpg"] = -1; },
         "Couldn’t verify “Trip/day1/a.jpg” on the phone. A partial copy may remain." + partial, true},
        {"phone refuses",
         [](auto& device) {
             device.failures.emplace("UploadFiles",
                                     MTPError("ErrorStorageFull", "The phone's storage is full."));
         },
         "There isn’t enough free space." + partial, true},
    };
    for (const auto& row : rows) {
        // Each row gets a new scripted phone, so arrangements from earlier rows do not remain.
        phone = std::make_shared<ScriptedPhone::State>();
        auto& state = connected();
        // The phone is changed after connecting, so the model meets the change only when the job
        // runs.
        row.arrange(*phone);
        state.enqueueUpload({local / "Trip", local / "notes.txt"});
        settleModel();
        EXPECT_EQ(newest().state, State::failed) << row.name;
        EXPECT_EQ(newest().message, row.message) << row.name;
        // UploadFiles is asked exactly when bytes moved, which is the same condition that adds the
        // partial-copy note.
        EXPECT_EQ(phone->count("UploadFiles"), row.transferred ? 1 : 0) << row.name;
        EXPECT_TRUE(state.notice()) << row.name;
        EXPECT_EQ(activities, 0);
        model.reset();
    }
}

TEST_F(Transfers, AnUploadWhoseLocalItemsCannotBeReadSentNothing) {
    auto& state = connected();
    // One unreadable source fails the whole job before any upload, even though notes.txt can be
    // read. The message carries the system's error text.
    state.enqueueUpload({local / "notes.txt", local / "gone.txt"});
    settleModel();
    EXPECT_EQ(newest().state, State::failed);
    EXPECT_EQ(newest().message, "Couldn’t read the attributes of “" + (local / "gone.txt").string() +
                                    "”: No such file or directory");
    EXPECT_EQ(phone->count("UploadFiles"), 0);
}

TEST_F(Transfers, LocalPathsThatCannotReachTheEngineHostAsTheyAreAreRefusedFirst) {
    // A folder whose name is ISO-8859-1 text, and the same path as Qt hands it over, with a
    // replacement character for the byte that is not UTF-8.
    const fs::path latin1 = local / "caf\xE9";
    const fs::path asQtShowsIt = local / "caf\uFFFD";
    makeFile(latin1 / "x.txt", "x");
    fs::create_directories(latin1 / "in");
    // A name that holds the replacement character itself is an ordinary name.
    const fs::path replacementCharacter = local / "odd\uFFFD";
    fs::create_directories(replacementCharacter);
    // Both the raw Latin-1 path and the form with the replacement character are reported by the
    // replacement-character form.
    const std::string notUTF8 = "“" + (local / "caf\uFFFD").string() +
                                "” has a name that isn’t UTF-8 text, which Pylune can’t pass on safely. "
                                "Rename it and try again.";
    const struct {
        const char* name;
        bool upload;
        fs::path path;       // the source of an upload, the destination of a download
        std::string message; // empty: the job completes
    } rows[] = {
        {"send from a folder of that name", true, latin1 / "x.txt", notUTF8},
        {"send from it as Qt shows it", true, asQtShowsIt / "x.txt", notUTF8},
        {"send it", true, latin1, notUTF8},
        {"save into a folder inside it", false, latin1 / "in", notUTF8},
        {"save into it as Qt shows it", false, asQtShowsIt / "in", notUTF8},
        {"save into a folder with a NUL", false, local / std::string("in\0side", 7),
         "“" + (local / "in␀side").string() +
             "” has a NUL character in its name, which no file name can hold."},
        {"save into an ordinary folder", false, replacementCharacter, ""},
    };
    for (const auto& row : rows) {
        auto& state = connected();
        // The phone survives from row to row, so each row compares the transfer count with its own
        // starting value.
        const auto transfers = phone->count(row.upload ? "UploadFiles" : "DownloadFiles");
        if (row.upload) {
            ASSERT_TRUE(state.enqueueUpload({row.path})) << row.name;
        } else {
            state.setSelection({"/DCIM"});
            ASSERT_TRUE(state.enqueueDownload(state.selectedFiles(), row.path)) << row.name;
        }
        settleModel();
        const TransferJob& job = newest();
        // Only the ordinary folder completes. continue skips the failure checks and resets the
        // model.
        if (row.message.empty()) {
            EXPECT_EQ(job.state, State::completed) << row.name << ": " << job.message.value_or("");
            model.reset();
            continue;
        }
        EXPECT_EQ(job.state, State::failed) << row.name;
        EXPECT_EQ(job.message, row.message) << row.name;
        // A refused path fails before any staging folder exists, so there is nothing to recover.
        EXPECT_FALSE(job.recoveryURL) << row.name << ": no staging folder was made";
        EXPECT_EQ(phone->count(row.upload ? "UploadFiles" : "DownloadFiles"), transfers) << row.name;
        model.reset();
    }
    // No refused download left anything inside the Latin-1 folder.
    EXPECT_EQ(directoryNames(latin1 / "in").size(), 0u);
}

TEST_F(Transfers, AnUploadStoppedWhileItsBytesMoveMayHaveLeftAPartialCopy) {
    // The phone holds the upload open after it starts, so the stop lands while bytes are moving
    // and the message warns of a partial copy.
    phone->hangBeforeDone = true;
    auto& state = connected();
    state.enqueueUpload({local / "Trip"});
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    state.cancelTransfer();
    settleModel();
    EXPECT_EQ(newest().state, State::cancelled);
    EXPECT_EQ(newest().message, "Transfer stopped. A partial copy may remain on your phone.");
}

TEST(Sentences, AFullStopGoesBetweenTwoTextsOnlyWhereTheFirstHasNone) {
    // A full stop and a space are added unless the first text already ends in . ? ! or …,
    // including one just inside a closing quote or parenthesis. "Couldn’t access “a.jpg”" has none
    // inside its quote, so the stop comes after it. A trailing space is replaced, and an empty
    // first text leaves only the second.
    const struct {
        const char* first;
        const char* expected;
    } rows[] = {
        {"Your phone disconnected", "Your phone disconnected. Next."},
        {"The item is missing.", "The item is missing. Next."},
        {"Really?", "Really? Next."},
        {"Stop!", "Stop! Next."},
        {"Wait…", "Wait… Next."},
        {"Couldn’t verify “a.jpg.”", "Couldn’t verify “a.jpg.” Next."},
        {"Couldn’t access “a.jpg”", "Couldn’t access “a.jpg”. Next."},
        {"It said (no.)", "It said (no.) Next."},
        {"Trailing space ", "Trailing space. Next."},
        {"", "Next."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(sentences(row.first, "Next."), row.expected) << row.first;
}

TEST_F(Transfers, AnUploadThatFitsExactlyProceeds) {
    // Exactly 3,005 bytes are free, the total to send, so equal space is enough, while 3,004
    // fails.
    phone->storages[0].Info.FreeSpaceInBytes = 3'005;
    auto& state = connected();
    state.enqueueUpload({local / "Trip", local / "notes.txt"});
    settleModel();
    EXPECT_EQ(newest().state, State::completed);
}

TEST_F(Transfers, ADownloadIsStagedVerifiedAndPublished) {
    auto& state = connected();
    StateLog log(state);
    // Selecting a folder and a file gives results in that order, and each lands directly in the
    // chosen folder.
    state.setSelection({"/DCIM", "/Read me.txt"});
    EXPECT_TRUE(state.enqueueDownload(state.selectedFiles(), downloads));
    settleModel();
    const TransferJob& job = newest();
    EXPECT_EQ(job.state, State::completed) << job.message.value_or("");
    EXPECT_EQ(job.message, "Saved to your computer · sizes verified");
    EXPECT_FALSE(job.recoveryURL);
    EXPECT_EQ(job.resultURLs, (std::vector<fs::path>{downloads / "DCIM", downloads / "Read me.txt"}));
    EXPECT_EQ(fs::file_size(downloads / "DCIM/Camera/sub/IMG_0009.jpg"), 9'000u);
    // The nested 9,000-byte image arrives with its full size, while ".DS_Store" is skipped.
    EXPECT_FALSE(fs::exists(downloads / "DCIM/.DS_Store")) << "metadata is never transferred";
    // Only the two results remain in downloads, so the staging folder was removed after
    // publishing.
    EXPECT_EQ(directoryNames(downloads).size(), 2u) << "the staging folder is gone";
    EXPECT_EQ(log.byJob[job.id.text()],
              (std::vector<State>{State::queued, State::preparing, State::transferring, State::verifying,
                                  State::completed}));
    // Only the selected folder is listed recursively, with the transfer filter.
    const auto walk = std::find_if(phone->calls.begin(), phone->calls.end(), [](const auto& call) {
        return call.operation == "Walk" && call.arguments.at("recursive").asBoolean();
    });
    ASSERT_NE(walk, phone->calls.end());
    EXPECT_EQ(walk->arguments.at("fullPath").asString(), "/DCIM");
    EXPECT_TRUE(walk->arguments.at("skipDisallowedFiles").asBoolean());
}

// A selection of files alone needs no recursive walk. The one new Walk is the refresh after the
// job.
TEST_F(Transfers, DownloadingFilesOnlyListsNothing) {
    auto& state = connected();
    const auto walks = phone->count("Walk");
    state.setSelection({"/Read me.txt"});
    state.enqueueDownload(state.selectedFiles(), downloads);
    settleModel();
    EXPECT_EQ(newest().state, State::completed);
    EXPECT_EQ(phone->count("Walk") - walks, 1) << "only the refresh afterwards";
}

TEST_F(Transfers, DownloadChecksBeforeStaging) {
    struct Row {
        const char* name;
        std::optional<std::int64_t> capacity;
        std::function<void(const fs::path&)> arrange;
        std::string message;
    };
    // "read ME.txt" collides with "Read me.txt" regardless of case. "Cafe" with a combining accent
    // collides with the phone's precomposed "Café", and the row fails without a fixed message.
    // 10,164 bytes is exactly enough and 10,163 is refused. When the volume reports nothing, the
    // job proceeds.
    const std::vector<Row> rows{
        {"collides in another case", std::nullopt,
         [](const fs::path& folder) { makeFile(folder / "read ME.txt"); },
         "A file with that name already exists"},
        {"composition collides", std::nullopt,
         [](const fs::path& folder) { fs::create_directory(folder / "Cafe\xCC\x81"); }, ""},
        {"no room", 10'163, nullptr, "There isn’t enough free space"},
        {"exact room", 10'164, nullptr, ""},
        {"volume says nothing", std::nullopt, nullptr, ""},
    };
    // The precomposed folder is added once, before the loop, so every row's listing holds it.
    ScriptedPhone::add(*phone, "/Caf\xC3\xA9", true);
    for (const auto& row : rows) {
        const TemporaryDirectory folder;
        if (row.arrange) row.arrange(folder.path());
        // The fixture's capacity value sets what the volume reports for this row.
        capacity = row.capacity;
        auto& state = connected();
        const bool composition = std::string(row.name) == "composition collides";
        state.setSelection(composition ? std::set<std::string>{"/Caf\xC3\xA9"}
                                       : std::set<std::string>{"/DCIM", "/Read me.txt"});
        state.enqueueDownload(state.selectedFiles(), folder.path());
        settleModel();
        const TransferJob& job = newest();
        // The composition row has an empty message but still fails, so it is kept out of the
        // completed branch.
        if (row.message.empty() && !composition) {
            EXPECT_EQ(job.state, State::completed) << row.name;
        } else {
            EXPECT_EQ(job.state, State::failed) << row.name;
            if (!row.message.empty()) EXPECT_EQ(job.message, row.message) << row.name;
            EXPECT_FALSE(job.recoveryURL) << row.name << ": no staging folder was made";
            EXPECT_EQ(phone->count("DownloadFiles"), 0) << row.name;
        }
        // Running out of local room also raises a notice for the computer.
        if (std::string(row.name) == "no room") {
            EXPECT_EQ(state.notice()->message, "Your computer doesn’t have room for these files.");
        }
        model.reset();
    }
}

TEST_F(Transfers, StopDuringADownloadKeepsItsStagingFolder) {
    phone->hangBeforeDone = true;
    auto& state = connected();
    state.setSelection({"/DCIM"});
    state.enqueueDownload(state.selectedFiles(), downloads);
    state.setSelection({"/Read me.txt"});
    state.enqueueDownload(state.selectedFiles(), downloads);
    // The first download hangs on the phone while the second waits in the queue.
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    const UUID running = *state.activeJobID();
    EXPECT_EQ(state.activeJob()->state, State::transferring);
    bool ended = false;
    // The stop ends the connection at once. The waiting job, which is newest, is cancelled with no
    // message before the running one has ended.
    state.cancelTransfer([&] { ended = true; });
    EXPECT_FALSE(state.isConnected());
    EXPECT_EQ(state.connectionIssue()->detail(), "Transfer stopped.");
    EXPECT_EQ(newest().state, State::cancelled);
    EXPECT_FALSE(newest().message) << "a waiting job stopped by the user keeps no message";
    // The running job ends only after settling. It keeps its staging folder with the partial image
    // as recoveryURL, and the failed request's "Cancelled" error becomes the connection issue.
    settleModel();
    EXPECT_TRUE(ended);
    const auto job = std::find_if(state.jobs().begin(), state.jobs().end(),
                                  [&](const auto& j) { return j.id == running; });
    EXPECT_EQ(job->state, State::cancelled);
    EXPECT_EQ(job->message, "Transfer stopped");
    ASSERT_TRUE(job->recoveryURL);
    EXPECT_TRUE(fs::exists(*job->recoveryURL / "DCIM/Camera/IMG_0001.jpg"));
    EXPECT_EQ(state.connectionIssue()->code(), "Cancelled");
    EXPECT_EQ(state.connectionIssue()->detail(), "Stopped by user.")
        << "the failed request's error replaces it";
    EXPECT_FALSE(state.activeJobID());
    EXPECT_FALSE(state.busy());
}

TEST_F(Transfers, AFailedJobStopsTheWaitingOnes) {
    phone->hangBeforeDone = true;
    auto& state = connected();
    state.enqueueUpload({local / "notes.txt"});
    state.enqueueUpload({local / "Trip"});
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    // A third upload is queued while the first is held, so two jobs wait behind the one that will
    // fail.
    state.enqueueUpload({local / "Trip/b.jpg"}); // queued while the first one runs
    phone->hangBeforeDone = false;
    // A copy of the waiting list is iterated, since failing a request may change phone->waiting.
    for (const auto& waiting : std::vector(phone->waiting))
        waiting->fail(std::make_exception_ptr(MTPError("ErrorGeneral", "The phone said no.")));
    settleModel();
    // The oldest job, at index 2, fails with the partial-copy note. Both newer jobs are cancelled
    // and never reach UploadFiles.
    ASSERT_EQ(state.jobs().size(), 3u);
    EXPECT_EQ(state.jobs()[2].state, State::failed);
    EXPECT_EQ(state.jobs()[2].message, "The phone said no. A partial copy may remain on your phone.");
    for (const std::size_t index : {0u, 1u}) {
        EXPECT_EQ(state.jobs()[index].state, State::cancelled);
        EXPECT_EQ(state.jobs()[index].message,
                  "Stopped after an earlier transfer failed. Select the files again to retry.");
    }
    EXPECT_TRUE(state.isConnected()) << "ErrorGeneral leaves the connection up";
    EXPECT_EQ(phone->count("UploadFiles"), 1);
}

TEST_F(Transfers, WaitingJobsRunOldestFirstAfterARefresh) {
    // The upload delay keeps each job running long enough for all three to be queued before the
    // first ends.
    phone->delays["UploadFiles"] = 50ms;
    auto& state = connected();
    // The requests asked with no job active: from each job's end to the next one's start, or
    // to the end of the run, as [first, last) of the calls.
    std::vector<std::pair<std::size_t, std::size_t>> idle;
    QObject watching;
    // Each clear of the active job opens a range of calls, and the next job's start closes it. The
    // last range is closed by hand after settling.
    QObject::connect(&state, &AppModel::activeJobIDChanged, &watching, [&] {
        if (!state.activeJobID())
            idle.emplace_back(phone->calls.size(), phone->calls.size());
        else if (!idle.empty())
            idle.back().second = phone->calls.size();
    });
    for (const char* name : {"notes.txt", "Trip", "Trip/b.jpg"})
        state.enqueueUpload({local / name});
    EXPECT_EQ(state.jobs().size(), 3u);
    settleModel();
    std::vector<std::string> order;
    for (const auto& call : phone->calls)
        if (call.operation == "UploadFiles")
            order.push_back(fs::path(call.arguments.at("sources").asArray()[0].asString()).filename());
    // The uploads run oldest first, in the order they were enqueued.
    EXPECT_EQ(order, (std::vector<std::string>{"notes.txt", "Trip", "b.jpg"}));
    ASSERT_EQ(idle.size(), 3u);
    idle.back().second = phone->calls.size();
    std::vector<std::vector<std::string>> between;
    for (const auto& [first, last] : idle) {
        between.emplace_back();
        for (std::size_t index = first; index < last; ++index)
            between.back().push_back(phone->calls[index].operation);
    }
    // The folder on show is refreshed after every job, and the next one waits for it.
    const std::vector<std::string> refresh{"FetchDeviceInfo", "FetchStorages", "Walk"};
    // Each gap holds just the refresh triple, so every job waits for the refresh of the previous
    // one, and the run ends with one too.
    EXPECT_EQ(between, (std::vector{refresh, refresh, refresh}));
    for (const auto& job : state.jobs())
        EXPECT_EQ(job.state, State::completed);
}

TEST_F(Transfers, GuardsDropRequestsWithoutTrace) {
    auto& state = connected();
    phone->hangs.insert("Walk");
    // The hung Walk keeps the model busy, and both enqueues are refused without adding a job.
    state.navigate("/Music"); // busy without a transfer
    EXPECT_FALSE(state.enqueueUpload({local / "notes.txt"}));
    state.setSelection({});
    EXPECT_FALSE(state.enqueueDownload({phone->tree.at("/Read me.txt")}, downloads));
    EXPECT_TRUE(state.jobs().empty());
    phone->hangs.clear();
    state.service().transport().stop();
    settleModel();
    // Stopping the transport ended the connection, so it is made again before the remaining guards
    // are checked.
    run(state.connect());
    // An empty list of sources is refused.
    EXPECT_FALSE(state.enqueueUpload({}));
    phone->storages[0].Info.AccessCapability = 1;
    run(state.refresh());
    EXPECT_FALSE(state.enqueueUpload({local / "notes.txt"})) << "read-only storage";
    // A read-only storage refuses uploads but still allows downloads.
    EXPECT_TRUE(state.enqueueDownload({phone->tree.at("/Read me.txt")}, downloads))
        << "saving from it is fine";
    settleModel();
}

TEST_F(Transfers, AJobWhosePhoneWentWhileItWaitedFailsAsDisconnected) {
    auto& state = connected();
    phone->hangBeforeDone = true;
    state.enqueueUpload({local / "notes.txt"});
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    state.enqueueUpload({local / "Trip"});
    state.enqueueUpload({local / "Trip/b.jpg"});
    // Another phone is on the cable when the first job ends: the refresh after it ends the
    // connection, and the next job finds no phone.
    phone->hangBeforeDone = false;
    // Changing the serial makes the phone look like another device, so the refresh after the first
    // job ends the connection with ErrorDeviceChanged.
    phone->device.mtpDeviceInfo.SerialNumber = "SN2";
    for (const auto& waiting : std::vector(phone->waiting))
        waiting->succeed();
    settleModel();
    ASSERT_EQ(state.jobs().size(), 3u);
    // The first job, at index 2, completed. The next one fails as disconnected, and the newest is
    // cancelled behind it.
    EXPECT_EQ(state.jobs()[2].state, State::completed);
    EXPECT_EQ(state.jobs()[1].state, State::failed);
    EXPECT_EQ(state.jobs()[1].message, "Your phone disconnected") << "nothing of it was sent";
    EXPECT_EQ(state.jobs()[0].state, State::cancelled);
    EXPECT_EQ(state.jobs()[0].message,
              "Stopped after an earlier transfer failed. Select the files again to retry.");
    EXPECT_FALSE(state.isConnected());
    EXPECT_EQ(state.connectionIssue()->code(), "ErrorDeviceChanged");
    EXPECT_EQ(state.connectionIssue()->detail(), "This job belongs to a different connection.");
}

TEST_F(Transfers, AJobStartedWithoutItsPhoneFailsAsDisconnected) {
    auto& state = connected();
    auto job = TransferJob();
    job.upload = true;
    // The identity names another phone, so this job does not belong to the current connection.
    job.identity = "Someone|Else|1";
    job.storage = *state.storageID();
    job.localURLs = {local / "notes.txt"};
    std::vector<TransferJob> jobs{job};
    state.setJobs(jobs);
    // The foreign job is the oldest and runs first. It fails as disconnected, and the newer upload
    // at index 0 is cancelled.
    state.enqueueUpload({local / "Trip"}); // the pump starts the oldest: the foreign one
    settleModel();
    EXPECT_EQ(state.jobs()[1].state, State::failed);
    EXPECT_EQ(state.jobs()[1].message, "Your phone disconnected");
    EXPECT_EQ(state.jobs()[0].state, State::cancelled);
    EXPECT_EQ(state.jobs()[0].message,
              "Stopped after an earlier transfer failed. Select the files again to retry.");
    EXPECT_FALSE(state.isConnected());
}

TEST_F(Transfers, AStopBeforeTheRunBeginsEndsItAsStopped) {
    auto services = this->services();
    AppModel* created = nullptr;
    // The activity begins as the run starts, so cancelling inside it lands before any request.
    // `created` is assigned before the model runs any job.
    services.beginActivity = [&](const std::string&) -> std::unique_ptr<ActivityAssertion> {
        created->cancelTransfer(); // the Stop lands just as the run begins
        return std::make_unique<CountedActivity>(activities);
    };
    model = std::make_unique<AppModel>(false, std::move(services));
    created = model.get();
    run(model->connect());
    model->enqueueUpload({local / "notes.txt"});
    settleModel();
    EXPECT_EQ(model->jobs()[0].state, State::cancelled);
    // No FetchDeviceInfo was asked, so the run stopped before reaching the phone.
    EXPECT_EQ(phone->count("FetchDeviceInfo"), 0);
}

TEST_F(Transfers, ProgressThatDoesNotDecodeIsDropped) {
    BridgeEvent bad;
    bad.phase = "progress";
    // A progress event whose data is a string cannot decode and is dropped. The job still
    // completes and records progress for notes.txt.
    bad.result.data = JSONValue::string("fifty percent");
    BridgeEvent other;
    other.phase = "preprocess";
    other.result.data = JSONValue::object({{"fullPath", JSONValue::string("/x")}});
    phone->transferEvents = {bad, other};
    auto& state = connected();
    QSignalSpy jobs(&state, &AppModel::jobsChanged);
    state.enqueueUpload({local / "notes.txt"});
    settleModel();
    EXPECT_EQ(newest().state, State::completed);
    ASSERT_TRUE(newest().progress);
    EXPECT_EQ(newest().progress->name, "notes.txt");
}

TEST_F(Transfers, PanelsActOnWhatWasChosenWhenTheyOpened) {
    // A second storage lets the model navigate to the same path on another storage.
    phone->storages.push_back(DeviceStorage(0x20001, "SD card", 10'000'000, 5'000'000));
    auto& state = connected();
    state.importPanel();
    ASSERT_EQ(dialogs.panels.size(), 1u);
    EXPECT_EQ(dialogs.panels[0].request.title, "Send to Phone 1");
    EXPECT_EQ(dialogs.panels[0].request.prompt, "Send");
    EXPECT_TRUE(dialogs.panels[0].request.chooseFiles && dialogs.panels[0].request.chooseFolders &&
                dialogs.panels[0].request.multiple);
    state.navigate("/Music");
    settleModel();
    dialogs.panels[0].confirm({local / "notes.txt"});
    settleModel();
    ASSERT_EQ(state.jobs().size(), 1u);
    // The panel captured "/" when it opened, so navigating to /Music before confirming does not
    // move the upload.
    EXPECT_EQ(state.jobs()[0].destination, "/") << "the folder on show when the panel opened";

    // "/Music/.." is not a listed entry, so nothing listed is selected and no panel opens.
    state.setSelection({"/Music/.."});
    state.downloadPanel();
    EXPECT_EQ(dialogs.panels.size(), 1u) << "nothing selected that is listed: no panel";
    ScriptedPhone::add(*phone, "/Music/song.mp3", false, 3);
    run(state.refresh());
    ASSERT_TRUE(state.isConnected()) << state.notice().value_or(AppNotice{}).title;

    state.setSelection({"/Music/song.mp3"});
    state.downloadPanel();
    ASSERT_EQ(dialogs.panels.size(), 2u);
    EXPECT_EQ(dialogs.panels[1].request.title, "Save to your computer");
    EXPECT_EQ(dialogs.panels[1].request.prompt, "Save Here");
    EXPECT_TRUE(!dialogs.panels[1].request.chooseFiles && dialogs.panels[1].request.chooseFolders &&
                dialogs.panels[1].request.canCreateFolders && !dialogs.panels[1].request.multiple);
    // After moving to the other storage with the same path, confirming the download is refused
    // with a notice. The job list keeps only the upload, and nothing is downloaded.
    state.navigate("/Music", 0x20001u); // another storage, the same path
    settleModel();
    dialogs.panels[1].confirm({downloads});
    settleModel();
    EXPECT_EQ(state.jobs().size(), 1u) << "refused";
    EXPECT_EQ(state.notice()->title, "The phone or storage has changed");
    EXPECT_EQ(phone->count("DownloadFiles"), 0);
}

TEST_F(Transfers, NoPanelInDemoMode) {
    // Demo mode opens neither panel and refuses downloads too.
    auto& state = connected(true);
    state.setSelection({"/Read me.txt"});
    state.importPanel();
    state.downloadPanel();
    EXPECT_TRUE(dialogs.panels.empty());
    EXPECT_FALSE(state.enqueueDownload(state.selectedFiles(), downloads));
}

TEST_F(Transfers, QuittingAsksOnlyDuringATransfer) {
    auto& state = connected();
    std::optional<bool> answer;
    const int stops = phone->stops;
    // With no transfer the answer is true at once, without an alert, and the transport is left
    // running.
    state.prepareToQuit([&](bool quit) { answer = quit; });
    EXPECT_EQ(answer, true);
    EXPECT_EQ(phone->stops, stops) << "the quitter stops the transport once the end is certain";
    EXPECT_TRUE(dialogs.alerts.empty());

    run(state.connect());
    phone->hangBeforeDone = true;
    state.enqueueUpload({local / "notes.txt"});
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    answer.reset();
    state.prepareToQuit([&](bool quit) { answer = quit; });
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].request.message, "Stop the transfer and quit?");
    EXPECT_EQ(dialogs.alerts[0].request.informative,
              "An interrupted upload may leave a partial file on your phone. "
              "Incomplete downloads remain in their temporary folder.");
    EXPECT_EQ(dialogs.alerts[0].request.buttons,
              (std::vector<std::string>{"Keep Transferring", "Stop and Quit"}));
    // Button 0 keeps transferring: the answer is false and the phone is still serving the upload.
    dialogs.alerts[0].answer(0);
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(phone->isWaiting()) << "the transfer goes on";

    answer.reset();
    state.prepareToQuit([&](bool quit) { answer = quit; });
    // Button 1 stops the transfer. The true answer comes only after the job is cancelled and the
    // operation task has finished.
    dialogs.alerts[1].answer(1);
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, true);
    EXPECT_EQ(newest().state, State::cancelled);
    EXPECT_TRUE(state.operationTask()->isFinished()) << "the run ended before the answer";
}

} // namespace
} // namespace pylune
