/*
 * Screenshots of the views that read the model (sidebar, path bar, connection screen, inspector),
 * taken in light and dark after the scripted phone and the model are driven into each state. A
 * test fills the phone's tree, makes or connects the model and settles its work. It then hands a
 * view it owns to save(), which lends the view to a throwaway window for each scheme and takes it
 * back. Pictures go to the folder PYLUNE_UI_SCREENSHOTS names, else to the fixture's temporary
 * folder, which is removed with the fixture.
 */
#include "harness/ModelFixture.h"
#include "harness/Outcome.h"
#include "harness/WidgetApplication.h"
#include "ui/browser/PathBar.h"
#include "ui/sidebar/Sidebar.h"
#include "ui/style/Appearance.h"
#include "ui/windows/ConnectionView.h"
#include "ui/windows/InspectorView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cstdlib>
#include <gtest/gtest.h>

namespace pylune {
namespace {

using testing::ScriptedPhone;
using testing::settle;

// Renders the views bound to the model, in the states their behaviour tells apart, to PNG files
// for a person to look at: into the folder named by PYLUNE_UI_SCREENSHOTS when it is set, else
// into a temporary folder.
class BoundViewScreenshots : public testing::ModelFixture {
protected:
    // The named folder is not created here, so it must already exist for the saves to succeed.
    std::filesystem::path folder() const {
        if (const char* named = std::getenv("PYLUNE_UI_SCREENSHOTS")) return named;
        return scratch_.path();
    }
    // `view` in a window of the scheme, at `size`.
    void save(QWidget& view, QSize size, const std::string& name) {
        // Each scheme gets a new window that holds the view through a layout the window owns, so
        // the view fills the window at `size`.
        for (const char* scheme : {"light", "dark"}) {
            QWidget window;
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            view.setParent(&window);
            layout->addWidget(&view);
            window.resize(size);
            appearance_.apply(&window, scheme);
            window.show();
            testing::drainEvents();
            const QPixmap shot = window.grab();
            // The view is detached before the asserts, which return early on failure; a view still
            // parented to the window would be deleted by the window's destructor even though the
            // caller owns it.
            view.setParent(nullptr);
            ASSERT_FALSE(shot.isNull()) << name;
            const auto file = folder() / (name + "-" + scheme + ".png");
            ASSERT_TRUE(shot.save(QString::fromStdString(file.string()))) << name;
        }
    }
    // Two files under /DCIM/Camera and three top-level folders; after the path come the folder
    // flag, the size in bytes and the date.
    void addPhotos() {
        ScriptedPhone::add(*phone, "/DCIM/Camera/IMG_20261005_164201.jpg", false, 7'248'922,
                           "2026-10-05T16:42:01Z");
        ScriptedPhone::add(*phone,
                           "/DCIM/Camera/VID_20261005_172010_with_a_rather_long_name_from_the_camera.mp4",
                           false, 482'504'128, "2026-10-05T17:20:10Z");
        ScriptedPhone::add(*phone, "/Download", true);
        ScriptedPhone::add(*phone, "/Pictures", true);
        ScriptedPhone::add(*phone, "/Documents", true);
    }

    Appearance appearance_;
    testing::TemporaryDirectory scratch_;
};

TEST_F(BoundViewScreenshots, Sidebar) {
    addPhotos();
    phone->storages.push_back(DeviceStorage(0x20001, "SD card", 256'000'000'000, 12'000'000'000));
    makeModel();
    // Two sidebars are shot: one over the unconnected model, and one built after connecting,
    // navigating into /DCIM and setting three empty jobs.
    Sidebar idle(*model, false);
    save(idle, {218, 600}, "sidebar-not-connected");
    run(model->connect());
    model->navigate("/DCIM");
    settleModel();
    model->setJobs({TransferJob{}, TransferJob{}, TransferJob{}});
    Sidebar connected(*model, false);
    save(connected, {218, 600}, "sidebar-connected");
}

TEST_F(BoundViewScreenshots, SidebarInDemoMode) {
    connected(true);
    // Both sidebars share one connected model and differ only in the constructor's second
    // argument.
    Sidebar demo(*model, false);
    save(demo, {218, 600}, "sidebar-demo");
    Sidebar screenshot(*model, true);
    save(screenshot, {218, 600}, "sidebar-demo-screenshot");
}

TEST_F(BoundViewScreenshots, PathBar) {
    addPhotos();
    connected();
    model->navigate("/DCIM/Camera");
    settleModel();
    // One bar follows the model through a deep path, then the root, then the same deep path at 300
    // pixels wide, then a selected file.
    PathBar bar(*model);
    save(bar, {640, 35}, "pathbar");
    model->navigate("/");
    settleModel();
    save(bar, {640, 35}, "pathbar-root");
    model->navigate("/DCIM/Camera");
    settleModel();
    save(bar, {300, 35}, "pathbar-narrow");
    model->setSelection({"/DCIM/Camera/IMG_20261005_164201.jpg"});
    save(bar, {640, 35}, "pathbar-selected");
}

TEST_F(BoundViewScreenshots, ConnectionScreen) {
    makeModel();
    ConnectionView view(*model);
    save(view, {700, 620}, "connection");
    programs = {"gvfsd-mtp"};
    run(model->connect());
    save(view, {700, 620}, "connection-other-client");
    programs.clear();
    // Initialize hangs, so this connect stays pending while the view is shot; stopping the
    // transport lets it end, and settle() is handed it before the test finishes.
    phone->hangs.insert("Initialize");
    auto connecting = model->connect();
    testing::drainEvents();
    save(view, {700, 620}, "connection-connecting");
    model->service().transport().stop();
    settle(std::move(connecting));
}

TEST_F(BoundViewScreenshots, Inspector) {
    addPhotos();
    connected();
    model->navigate("/DCIM/Camera");
    settleModel();
    InspectorView inspector(*model);
    save(inspector, {260, 560}, "inspector-empty");
    model->setSelection({"/DCIM/Camera/VID_20261005_172010_with_a_rather_long_name_from_the_camera.mp4"});
    save(inspector, {260, 560}, "inspector-file");
    model->setSelection({"/DCIM/Camera/IMG_20261005_164201.jpg",
                         "/DCIM/Camera/VID_20261005_172010_with_a_rather_long_name_from_the_camera.mp4"});
    save(inspector, {260, 560}, "inspector-multiple");
    model->navigate("/");
    settleModel();
    // Selecting /DCIM from the root gives the folder case.
    model->setSelection({"/DCIM"});
    save(inspector, {260, 560}, "inspector-folder");
}

} // namespace
} // namespace pylune
