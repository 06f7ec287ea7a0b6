/*
 * Tests the transfer history list. TransferHistoryModel::rowOf turns a TransferJob into a row
 * holding its status text, optional recovery and result links, and an active flag, which is set
 * only when the job's id is passed as the active one. setJobs diffs a new job list against the old
 * one: unchanged rows emit nothing, changed rows emit dataChanged (plus rowsResized when the text
 * changes), and a shifted order resets the model. TransferHistoryDelegate::layout gives the
 * rectangles the delegate hit-tests, and clicks on them reach the Actions callbacks only after the
 * event loop runs. TransferHistory adds the empty state, the Clear Finished button and a fixed
 * width with a capped list height.
 */
#include "ui/transfers/TransferHistory.h"

#include "harness/WidgetApplication.h"
#include "ui/transfers/TransferHistoryDelegate.h"
#include "ui/transfers/TransferHistoryModel.h"

#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using State = TransferJob::State;
using Target = TransferHistoryDelegate::Target;

// Builds a job in a given state. Uploads carry one local path and downloads one RemoteFile, and
// the message is optional.
TransferJob job(State state, bool upload = false, std::optional<std::string> message = std::nullopt) {
    TransferJob j;
    j.state = state;
    j.upload = upload;
    if (upload)
        j.localURLs = {"/home/me/report.pdf"};
    else
        j.remoteFiles = {RemoteFile("IMG_1.jpg", "/DCIM/IMG_1.jpg", 10, false, 1, "")};
    j.message = std::move(message);
    return j;
}

// Counts stop and clear calls, and records the paths passed to the folder and item callbacks.
struct Recorder {
    int stops = 0;
    int clears = 0;
    std::vector<std::filesystem::path> folders;
    std::vector<std::filesystem::path> items;

    TransferHistory::Actions actions() {
        // The lambdas fill Actions in its member order: stop, clear finished, then the folder and
        // item openers.
        return {[this] { ++stops; }, [this] { ++clears; },
                [this](const std::filesystem::path& p) { folders.push_back(p); },
                [this](const std::filesystem::path& p) { items.push_back(p); }};
    }
};

// active says whether the job's id is passed as the active one. recovery, result and stop are the
// expected row links and the expected stop button.
struct RowCase {
    const char* what;
    TransferJob job;
    bool active;
    const char* status;
    bool recovery, result, stop;
};

TEST(TransferHistory, RowsPerJobState) {
    TransferJob failed = job(State::failed, false, "Your phone disconnected");
    failed.recoveryURL = "/home/me/Downloads/.pylune-staging-1";
    TransferJob completed = job(State::completed, false, "Saved to your computer · sizes verified");
    completed.resultURLs = {"/home/me/Downloads/IMG_1.jpg", "/home/me/Downloads/IMG_2.jpg"};
    // The status shows the job's message when it has one, and otherwise a word for the state, such
    // as "Waiting" for queued or "Stopped" for cancelled.
    const RowCase cases[] = {
        {"waiting", job(State::queued), false, "Waiting", false, false, false},
        {"preparing", job(State::preparing, true), true, "Preparing", false, false, true},
        {"transferring", job(State::transferring), true, "Transferring", false, false, true},
        {"verifying", job(State::verifying), true, "Verifying", false, false, true},
        {"stopped", job(State::cancelled), false, "Stopped", false, false, false},
        {"failed with its staging folder", failed, false, "Your phone disconnected", true, false, false},
        {"completed with its items", completed, false, "Saved to your computer · sizes verified", false, true,
         false},
        {"failed without message", job(State::failed, true), false, "Failed", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto row =
            TransferHistoryModel::rowOf(c.job, c.active ? std::optional(c.job.id) : std::nullopt);
        EXPECT_EQ(row.status, QString::fromUtf8(c.status));
        EXPECT_EQ(row.recovery.has_value(), c.recovery);
        EXPECT_EQ(row.firstResult.has_value(), c.result);
        EXPECT_EQ(row.active, c.stop);

        TransferHistoryModel model;
        model.setJobs({c.job}, c.active ? std::optional(c.job.id) : std::nullopt);
        // The layout is taken at width 380 and height 0. A null rectangle means that part is not
        // drawn, matching the row's optional fields.
        const auto layout = TransferHistoryDelegate::layout(QRect(0, 0, 380, 0), model.index(0));
        EXPECT_EQ(!layout.recovery.isNull(), c.recovery);
        EXPECT_EQ(!layout.result.isNull(), c.result);
        EXPECT_EQ(!layout.stop.isNull(), c.stop);
    }
    // The result link points at the first of the job's result URLs.
    EXPECT_EQ(TransferHistoryModel::rowOf(completed, std::nullopt).firstResult, completed.resultURLs.front());
}

TEST(TransferHistory, ClearFinishedKeepsTheUnfinishedInOrder) {
    std::vector<TransferJob> jobs{job(State::queued),   job(State::completed), job(State::transferring),
                                  job(State::failed),   job(State::cancelled), job(State::verifying),
                                  job(State::preparing)};
    // Completed, failed and cancelled jobs are dropped, and the other four keep their original
    // order.
    const auto kept = TransferHistory::unfinished(jobs);
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0].id, jobs[0].id);
    EXPECT_EQ(kept[1].id, jobs[2].id);
    EXPECT_EQ(kept[2].id, jobs[5].id);
    EXPECT_EQ(kept[3].id, jobs[6].id);
}

TEST(TransferHistory, EmptyStateAndClearFinished) {
    int clears = 0;
    // history is filled in after construction, because the lambda captures it by reference and
    // only runs later.
    TransferHistory* history = nullptr;
    TransferHistory::Actions actions;
    // The model's answer to "Clear Finished" hides the very button that was pressed.
    actions.clearFinished = [&] {
        ++clears;
        history->setJobs({}, std::nullopt);
    };
    TransferHistory shown(actions);
    history = &shown;
    shown.show();
    EXPECT_TRUE(shown.showsEmptyState());
    EXPECT_FALSE(shown.clearFinishedButton()->isVisible());
    // The panel is shown at a fixed width of 380.
    EXPECT_EQ(shown.width(), 380);

    shown.setJobs({job(State::completed)}, std::nullopt);
    EXPECT_FALSE(shown.showsEmptyState());
    EXPECT_TRUE(shown.clearFinishedButton()->isVisible());
    QTest::mouseClick(shown.clearFinishedButton(), Qt::LeftButton);
    // The click does not run the action at once. It runs once events are drained, so setJobs can
    // hide the pressed button after its click handling has finished.
    EXPECT_EQ(clears, 0);
    testing::drainEvents();
    EXPECT_EQ(clears, 1);
    EXPECT_TRUE(shown.showsEmptyState());
    EXPECT_FALSE(shown.clearFinishedButton()->isVisible());
}

TEST(TransferHistory, TheSameJobsAgainCostARepaintNotARebuild) {
    std::vector<TransferJob> jobs;
    // Job 0 is the active, transferring one and the other 999 are completed.
    for (int i = 0; i < 1000; ++i)
        jobs.push_back(job(i == 0 ? State::transferring : State::completed));
    TransferHistoryModel model;
    model.setJobs(jobs, jobs.front().id);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resized(&model, &TransferHistoryModel::rowsResized);

    // A progress change alone emits neither a reset nor dataChanged.
    jobs.front().progress = TransferProgress{};
    model.setJobs(jobs, jobs.front().id);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 0); // progress is not shown in the history

    jobs.front().state = State::verifying;
    model.setJobs(jobs, jobs.front().id);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.front().at(0).value<QModelIndex>().row(), 0);
    // The state change touches row 0 only. Its status text changed, so rowsResized fires once as
    // well.
    EXPECT_EQ(resized.count(), 1); // "Transferring" became "Verifying": the status text changed

    jobs.insert(jobs.begin(), job(State::queued));
    // Inserting at the front shifts every row, which costs one reset. The active job is now at
    // index 1.
    model.setJobs(jobs, jobs[1].id);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 1001);
}

TEST(TransferHistory, OnlyTheActiveRowHasAStopButton) {
    Recorder recorder;
    TransferHistory history(recorder.actions());
    std::vector<TransferJob> jobs{job(State::queued), job(State::transferring), job(State::completed)};
    history.setJobs(jobs, jobs[1].id);
    const auto stops = [&] {
        int count = 0;
        for (int row = 0; row < history.model()->rowCount(); ++row)
            if (history.model()->rowAt(row)->active) ++count;
        return count;
    };
    EXPECT_EQ(stops(), 1);
    EXPECT_TRUE(history.model()->rowAt(1)->active);
    jobs[1].state = State::completed;
    // Once the job completes and no active id is passed, no row keeps a stop button.
    history.setJobs(jobs, std::nullopt);
    EXPECT_EQ(stops(), 0);
}

QPoint centreOf(const QRect& rect) {
    return rect.center();
}

TEST(TransferHistory, ClicksOnLinksAndStopReachTheirActions) {
    Recorder recorder;
    TransferHistory history(recorder.actions());
    TransferJob failed = job(State::failed, false, "Stopped by user.");
    failed.recoveryURL = "/tmp/staging";
    TransferJob completed = job(State::completed);
    completed.resultURLs = {"/tmp/out/a.jpg", "/tmp/out/b.jpg"};
    TransferJob running = job(State::transferring, true);
    history.setJobs({running, failed, completed}, running.id);
    history.show();
    testing::drainEvents();

    QListView* list = history.list();
    // Uses the same layout as the delegate with the view's own rectangle, so each click lands
    // inside the drawn target. The ASSERT inside the lambda returns only from the lambda.
    const auto click = [&](int row, Target target) {
        const QModelIndex index = history.model()->index(row);
        const QRect rect = list->visualRect(index);
        const auto layout = TransferHistoryDelegate::layout(rect, index);
        const QRect area = target == Target::stop       ? layout.stop
                           : target == Target::recovery ? layout.recovery
                                                        : layout.result;
        ASSERT_FALSE(area.isNull());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(area));
    };
    click(0, Target::stop);
    click(1, Target::recovery);
    click(2, Target::result);
    // Each action runs after its click has returned.
    EXPECT_EQ(recorder.stops, 0);
    testing::drainEvents();
    EXPECT_EQ(recorder.stops, 1);
    // The result link opens only the first of the two result files.
    EXPECT_EQ(recorder.folders, std::vector<std::filesystem::path>{"/tmp/staging"});
    EXPECT_EQ(recorder.items, std::vector<std::filesystem::path>{"/tmp/out/a.jpg"});

    // A click beside the links does nothing.
    const QRect title = TransferHistoryDelegate::layout(list->visualRect(history.model()->index(1)),
                                                        history.model()->index(1))
                            .title;
    // A click on the title of the row with a recovery link must not open its folder.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, title.center());
    testing::drainEvents();
    EXPECT_EQ(recorder.folders.size(), 1u);
}

TEST(TransferHistory, RowsGrowWithTheirMessageAndTheListStopsAt360) {
    TransferHistory history(Recorder{}.actions());
    history.show();
    TransferJob shortMessage = job(State::failed, false, "Failed");
    TransferJob longMessage =
        job(State::failed, false,
            "The phone refused the file because /DCIM/Camera/a-very-long-folder-name-without-"
            "any-spaces-at-all-to-break-on/IMG_0001.jpg already exists and cannot be replaced.");
    history.setJobs({shortMessage, longMessage}, std::nullopt);
    testing::drainEvents();
    const int shortHeight = history.list()->visualRect(history.model()->index(0)).height();
    const int longHeight = history.list()->visualRect(history.model()->index(1)).height();
    // The long message wraps onto extra lines, so its row is more than 20 pixels taller.
    EXPECT_GT(longHeight, shortHeight + 20);
    // Every line of the wrapped message fits the row's width.
    const auto layout = TransferHistoryDelegate::layout(history.list()->visualRect(history.model()->index(1)),
                                                        history.model()->index(1));
    EXPECT_LE(layout.status.right(), history.list()->viewport()->width());

    std::vector<TransferJob> many(40, job(State::completed));
    // Copies of one job share its id, so each copy gets a fresh one to count as a separate row.
    for (auto& j : many)
        j.id = UUID::random();
    history.setJobs(many, std::nullopt);
    testing::drainEvents();
    // Forty rows overflow the list, whose height stops at maximumListHeight.
    EXPECT_EQ(history.list()->height(), TransferHistory::maximumListHeight);
}

TEST(TransferHistory, AHostileNameIsShownAsItsCharacters) {
    TransferJob hostile = job(State::completed, false, "<b>bold</b> & <i>more</i>");
    hostile.remoteFiles = {RemoteFile("<script>x</script>.jpg", "/x.jpg", 1, false, 1, "")};
    const auto row = TransferHistoryModel::rowOf(hostile, std::nullopt);
    // The title comes from the remote file's name, and both title and status keep markup as
    // literal text.
    EXPECT_EQ(row.title, "<script>x</script>.jpg");
    EXPECT_EQ(row.status, "<b>bold</b> & <i>more</i>");
}

} // namespace
} // namespace pylune
