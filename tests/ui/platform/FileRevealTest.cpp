#include "ui/platform/FileReveal.h"

#include "harness/WidgetApplication.h"

#include <gtest/gtest.h>
#include <vector>

namespace pylune {
namespace {

// The tests run without a session bus: the file manager cannot be asked, so the folder opens.
TEST(FileReveal, WithoutAFileManagerTheFolderOpens) {
    std::vector<QUrl> opened;
    const auto record = [&](const QUrl& url) { opened.push_back(url); };
    FileReveal::showFolder("/home/me/Downloads/.staging", record);
    FileReveal::showItem("/home/me/Downloads/IMG_1.jpg", record);
    testing::drainEvents();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile("/home/me/Downloads/.staging"));
    // An item's fallback is the folder that holds it.
    EXPECT_EQ(opened[1], QUrl::fromLocalFile("/home/me/Downloads"));
}

} // namespace
} // namespace pylune
