/*
 * Checks the transfer shelf widget and the text helpers behind it. Each case builds a TransferJob
 * with job() and progress() and hands it to a fresh shelf through setJob. The test then compares
 * the title, percent, item and details strings and the progress bar mode the shelf shows. Other
 * tests cover speed formatting, including under a decimal-comma locale, the percent arithmetic at
 * the 64-bit limit, and names holding markup. The last test checks that the stop callback runs
 * only after the click has been handled, so the host may delete the shelf from inside it.
 */
#include "ui/transfers/TransferShelf.h"

#include "harness/WidgetApplication.h"
#include "support/DecimalCommaLocale.h"
#include "ui/transfers/TransferTexts.h"
#include "ui/widgets/SymbolButton.h"

#include <QProgressBar>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace pylune {
namespace {

using State = TransferJob::State;

// Uploads get one local picture path and downloads get three remote files, so the title shows
// either the file's name or "3 items", as the cases expect.
TransferJob job(bool upload, State state, std::optional<TransferProgress> progress = std::nullopt) {
    TransferJob j;
    j.upload = upload;
    j.state = state;
    if (upload)
        j.localURLs = {"/home/me/Pictures/beach.jpg"};
    else
        j.remoteFiles = {RemoteFile("a.jpg", "/DCIM/a.jpg", 1, false, 1, ""),
                         RemoteFile("b.jpg", "/DCIM/b.jpg", 1, false, 2, ""),
                         RemoteFile("c.jpg", "/DCIM/c.jpg", 1, false, 3, "")};
    j.progress = std::move(progress);
    return j;
}

// Fills only the name, the speed and the bulk sent and total counts. Speed is in bytes per second:
// the speed cases turn 2,500,000 into "2.5" MB/s.
TransferProgress progress(std::int64_t sent, std::int64_t total, double speed, std::string name = "a.jpg") {
    TransferProgress p;
    p.name = std::move(name);
    p.speed = speed;
    p.bulkFileSize.sent = sent;
    p.bulkFileSize.total = total;
    return p;
}

// One row per job state or progress edge: the four strings the shelf should show, whether the bar
// is determinate, and the bar's value when it is.
struct ShelfCase {
    const char* what;
    TransferJob job;
    const char* title;
    const char* percent;
    const char* item;
    const char* details;
    bool determinate;
    // The bar's value is in tenths of a percent: 1.5 MB of 3 MB gives 500, 999 of 1000 bytes gives
    // 999, and a sent count above the total is held at 1000.
    int barValue;
};

// States without progress show empty percent and details and a busy bar. With progress, 999 of
// 1000 bytes shows 99% and not 100%, a zero total shows 0%, and 12 KB sent of 10 KB is capped at
// 100%.
TEST(TransferShelf, TextsPerJobState) {
    const ShelfCase cases[] = {
        {"preparing an upload", job(true, State::preparing), "Preparing beach.jpg", "", "To your phone", "",
         false, 0},
        {"preparing a download", job(false, State::preparing), "Preparing 3 items", "", "To your computer",
         "", false, 0},
        {"waiting", job(true, State::queued), "Waiting beach.jpg", "", "To your phone", "", false, 0},
        {"half way", job(false, State::transferring, progress(1'500'000, 3'000'000, 2'500'000)),
         "Transferring 3 items", "50%", "a.jpg", "1.5 MB of 3 MB · 2.5 MB/s", true, 500},
        {"a transfer of 0 bytes", job(true, State::transferring, progress(0, 0, 0)), "Transferring beach.jpg",
         "0%", "a.jpg", "Zero KB of Zero KB · 0.0 MB/s", true, 0},
        {"more sent than the total", job(true, State::verifying, progress(12'000, 10'000, 1'000'000)),
         "Verifying beach.jpg", "100%", "a.jpg", "12 KB of 10 KB · 1.0 MB/s", true, 1000},
        {"just under a whole percent", job(true, State::transferring, progress(29, 100, 49'999)),
         "Transferring beach.jpg", "29%", "a.jpg", "29 bytes of 100 bytes · 0.0 MB/s", true, 290},
        {"99.9 percent", job(true, State::transferring, progress(999, 1000, 50'000)),
         "Transferring beach.jpg", "99%", "a.jpg", "999 bytes of 1 KB · 0.1 MB/s", true, 999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new shelf, so nothing set by an earlier row carries into the next. The
        // stop callback is not used here.
        TransferShelf shelf([] {});
        shelf.setJob(c.job);
        EXPECT_EQ(shelf.titleText(), QString::fromUtf8(c.title));
        EXPECT_EQ(shelf.percentText(), QString::fromUtf8(c.percent));
        EXPECT_EQ(shelf.itemText(), QString::fromUtf8(c.item));
        EXPECT_EQ(shelf.detailsText(), QString::fromUtf8(c.details));
        // A QProgressBar with a maximum of 0 runs as a busy indicator, so a maximum above zero
        // stands for a determinate bar.
        EXPECT_EQ(shelf.progressBar()->maximum() > 0, c.determinate);
        if (c.determinate) EXPECT_EQ(shelf.progressBar()->value(), c.barValue);
    }
}

struct SpeedCase {
    double bytesPerSecond;
    const char* text;
};

// Speeds are shown in MB/s with one decimal: 123,456,789 gives 123.5, 49,999 rounds to 0.0 and
// 50,001 to 0.1. Negative and NaN speeds both fall back to 0.0.
TEST(TransferShelf, SpeedInMegabytesPerSecond) {
    const SpeedCase cases[] = {{2'500'000, "2.5"},     {0, "0.0"},  {49'999, "0.0"},      {50'001, "0.1"},
                               {123'456'789, "123.5"}, {-5, "0.0"}, {std::nan(""), "0.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(TransferTexts::megabytesPerSecond(c.bytesPerSecond), c.text) << c.bytesPerSecond;
}

TEST(TransferShelf, SpeedKeepsItsPointUnderADecimalCommaLocale) {
    QString text;
    {
        // The guard switches to a decimal-comma locale for its scope, and the test is skipped when
        // no such locale is installed. The text is produced inside the scope but compared after
        // the locale is restored.
        const testing::DecimalCommaLocale comma;
        if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma here";
        text = TransferTexts::megabytesPerSecond(2'500'000);
    }
    EXPECT_EQ(text, "2.5");
}

// The maximum is odd, so half of it makes sent slightly under half of total and the result
// truncates to 49. Multiplying sent by 100 first would overflow int64 at this size. A negative
// sent count gives 0.
TEST(TransferShelf, PercentOfHugeTransfersDoesNotOverflow) {
    TransferProgress::Size size;
    size.total = std::numeric_limits<std::int64_t>::max();
    size.sent = size.total / 2;
    EXPECT_EQ(TransferTexts::percent(size), 49);
    size.sent = -1;
    EXPECT_EQ(TransferTexts::percent(size), 0);
}

// The name carries HTML tags, and both the title and the item must show them as literal
// characters.
TEST(TransferShelf, AHostileNameIsShownAsItsCharacters) {
    TransferJob j = job(false, State::transferring, progress(1, 2, 0, "<b>x</b>.jpg"));
    j.remoteFiles = {RemoteFile("<b>x</b>.jpg", "/<b>x</b>.jpg", 2, false, 1, "")};
    TransferShelf shelf([] {});
    shelf.setJob(j);
    EXPECT_EQ(shelf.titleText(), "Transferring <b>x</b>.jpg");
    EXPECT_EQ(shelf.itemText(), "<b>x</b>.jpg");
}

// The shelf is a child of host and is deleted from inside its own stop callback.
TEST(TransferShelf, StopRunsAfterTheClickSoTheHostMayDeleteTheShelf) {
    QWidget host;
    int stops = 0;
    TransferShelf* shelf = nullptr;
    // The host's stop handler removes the shelf at once, as a window may when the job ends.
    shelf = new TransferShelf(
        [&] {
            ++stops;
            delete shelf;
            shelf = nullptr;
        },
        &host);
    host.show();
    shelf->setJob(job(true, State::transferring, progress(1, 2, 0)));
    EXPECT_EQ(shelf->stopButton()->toolTip(), "Stop transfer");
    // Right after the synchronous click, stops is still 0. The stop waits for queued events, so
    // the shelf is not deleted while its button is still handling the click.
    QTest::mouseClick(shelf->stopButton(), Qt::LeftButton);
    EXPECT_EQ(stops, 0);
    // Running pending events calls the deferred stop once; it deletes the shelf and clears the
    // pointer.
    testing::drainEvents();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(shelf, nullptr);
}

} // namespace
} // namespace pylune
