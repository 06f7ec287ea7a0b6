// The connection screen over a real model: its title, suggestion and action per connection
// state, and the Connect button.

#include "ui/windows/ConnectionView.h"

#include "harness/BoundViewFixture.h"
#include "ui/widgets/ProminentButton.h"
#include "ui/widgets/Spinner.h"
#include "ui/widgets/TextBlock.h"

namespace pylune {
namespace {

using namespace testing;

// The title shown before any connect and again after a successful one.
const char* const idleTitle = "Connect an Android device";

// Builds on BoundViewFixture for the model, the scripted phone, the program list and the run
// helpers used below.
class ConnectionViewTest : public BoundViewFixture {
protected:
    // Shows a new ConnectionView bound to the current model at 760 by 640; makeModel() or
    // connected() must have run first.
    ConnectionView& screen() { return show(std::make_unique<ConnectionView>(*model), {760, 640}); }
    ConnectionView& shown() const { return static_cast<ConnectionView&>(*view_); }
    // What the screen shows: title, suggestion (empty when hidden), and "button" or "spinner".
    std::vector<std::string> state() const {
        auto& view = shown();
        const bool spinner = view.spinner()->isVisible();
        // The spinner and the Connect button must never be visible together: exactly one is shown.
        EXPECT_NE(spinner, view.connectButton()->isVisible()) << "one action at a time";
        if (spinner) EXPECT_TRUE(view.spinner()->isSpinning());
        return {view.titleText()->content().toStdString(),
                view.suggestionText()->isVisible() ? view.suggestionText()->content().toStdString() : "",
                spinner ? "spinner" : "button"};
    }
    void pressConnect() { click(shown().connectButton()); }
};

TEST_F(ConnectionViewTest, IdleThenConnectingThenConnected) {
    makeModel();
    screen();
    EXPECT_EQ(state(), (std::vector<std::string>{idleTitle, "", "button"}));
    // The phone holds Initialize until the test lets it go, whatever the machine's speed.
    phone->hangs.insert("Initialize");
    pressConnect();
    // Waits until Initialize is really pending before checking the connecting state.
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    ASSERT_TRUE(model->connecting());
    EXPECT_EQ(state(), (std::vector<std::string>{"Connecting…", "", "spinner"}));
    phone->hangs.erase("Initialize");
    // Loops over a copy of the waiting list, so the loop does not depend on whether succeed()
    // changes it.
    for (const auto& waiting : std::vector(phone->waiting))
        waiting->succeed();
    settleModel();
    ASSERT_TRUE(runUntil([&] { return model->isConnected(); }));
    // Once connected, the screen goes back to the idle title and the button.
    EXPECT_EQ(state(), (std::vector<std::string>{idleTitle, "", "button"}));
}

// arrange edits the running program list or the scripted phone before Connect is pressed.
struct FailureCase {
    const char* what;
    std::function<void(std::vector<std::string>& programs, ScriptedPhone::State& phone)> arrange;
    const char* title;
    const char* suggestion;
};

// Each row resets the view, the programs and the scripted failures, then builds a new model, so
// one row's setup cannot reach the next.
TEST_F(ConnectionViewTest, AFailedConnectShowsItsTitleAndSuggestion) {
    const FailureCase cases[] = {
        {"another MTP application", [](auto& running, auto&) { running = {"gvfsd-mtp"}; },
         "Quit gvfsd-mtp to connect",
         "Another file-transfer app is running. Close it to free the USB connection, then try again."},
        {"no phone",
         [](auto&, auto& scripted) {
             scripted.failures.emplace("Initialize",
                                       MTPError(code::MtpDetectFailed, "No MTP USB interface found."));
         },
         "No Android device found",
         "Connect with a data-capable USB cable, unlock your phone, and choose File Transfer in its USB "
         "notification. Quit other MTP apps if they’re using the connection."},
        {"a code without a title of its own: its detail",
         [](auto&, auto& scripted) {
             // A General code has no title of its own, so its detail becomes the title with no
             // suggestion. The markup in the detail is compared as literal text.
             scripted.failures.emplace("Initialize", MTPError(code::General, "The <b>bus</b> & hub failed."));
         },
         "The <b>bus</b> & hub failed.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view_.reset();
        programs.clear();
        phone->failures.clear();
        makeModel();
        screen();
        c.arrange(programs, *phone);
        pressConnect();
        settleModel();
        // After every failure the screen offers the button again.
        EXPECT_EQ(state(), (std::vector<std::string>{c.title, c.suggestion, "button"}));
    }
}

TEST_F(ConnectionViewTest, AStoppedTransferShowsWhyUntilTheNextConnectBegins) {
    // The phone hangs before finishing, so the download is still running when it is cancelled, and
    // the model is left stopped.
    phone->hangBeforeDone = true;
    connected();
    model->setSelection({"/Read me.txt"});
    ASSERT_TRUE(model->enqueueDownload(model->selectedFiles(), local.path()));
    ASSERT_TRUE(runUntil([&] { return phone->isWaiting(); }));
    model->cancelTransfer();
    settleModel();
    // The screen is created after the cancel, so it must show the stopped state the model already
    // holds.
    screen();
    EXPECT_EQ(
        state(),
        (std::vector<std::string>{
            "Transfer stopped",
            "Reconnect before continuing. An interrupted upload may leave a partial file on your phone.",
            "button"}));
    phone->hangBeforeDone = false;
    phone->hangs.insert("Initialize");
    pressConnect();
    // The stopped message clears as soon as a new connect begins, before that connect finishes.
    EXPECT_EQ(state(), (std::vector<std::string>{"Connecting…", "", "spinner"}));
    // Stops the transport so the Initialize held by hangs does not stay pending after the test.
    model->service().transport().stop();
    settleModel();
}

TEST_F(ConnectionViewTest, ALongSuggestionWrapsCentredWithinItsWidthAndTheTitleTakesTheWindow) {
    phone->failures.emplace("Initialize",
                            MTPError(code::OtherMTPClient, "gvfsd-mtp, jmtpfs and simple-mtpfs"));
    makeModel();
    auto& view = screen();
    pressConnect();
    settleModel();
    drainEvents();
    auto* suggestion = view.suggestionText();
    ASSERT_TRUE(suggestion->isVisible());
    // 405 pixels is the widest the suggestion may be inside the 760-pixel window.
    EXPECT_LE(suggestion->width(), 405);
    EXPECT_GE(suggestion->lineCount(), 2);
    EXPECT_NEAR(suggestion->mapTo(&view, suggestion->rect().center()).x(), view.rect().center().x(), 1)
        << "centred";
    EXPECT_EQ(suggestion->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    auto* title = view.titleText();
    EXPECT_EQ(title->content(), "Quit gvfsd-mtp, jmtpfs and simple-mtpfs to connect");
    // The title spans the window less 28 pixels on each side.
    EXPECT_EQ(title->width(), view.width() - 2 * 28);
    // The suggestion's lines are 4 points further apart than the font's own.
    EXPECT_GE(suggestion->height(), suggestion->lineCount() * suggestion->fontMetrics().height() +
                                        (suggestion->lineCount() - 1) * 4);
}

// A hanging listing keeps the model busy. Connect stays enabled, but pressing it must start no new
// Initialize and must not enter the connecting state.
TEST_F(ConnectionViewTest, ConnectWhileTheModelIsBusyDoesNothing) {
    connected();
    auto& view = screen();
    startHangingListing("/DCIM");
    // Counts the Initialize calls made by the earlier connected().
    const int initializes = phone->count("Initialize");
    EXPECT_TRUE(view.connectButton()->isEnabled()) << "never disabled";
    pressConnect();
    EXPECT_EQ(phone->count("Initialize"), initializes);
    EXPECT_FALSE(model->connecting());
    endHangingListing();
}

} // namespace
} // namespace pylune
