/*
 * Turns an arrived listing into a FolderContents. The search index is built on the calling thread
 * for short listings and through runInBackground for listings of backgroundKeys names or more.
 */
#include "model/FolderContents.h"

#include "bridge/concurrency/Background.h"

namespace pylune {
namespace {

// Names keyed in well under a frame on the main thread.
constexpr std::size_t backgroundKeys = 5'000;

FolderContents keyed(RemoteListing listing) {
    auto files = std::make_shared<const RemoteListing>(std::move(listing));
    auto index = std::make_shared<const FileSearchIndex>(*files);
    return FolderContents{std::move(files), std::move(index)};
}

} // namespace

QCoro::Task<FolderContents> FolderContents::prepare(RemoteListing listing) {
    // For example, 4,999 names are keyed right here, while 5,000 go to the background.
    if (listing.size() < backgroundKeys) co_return keyed(std::move(listing));
    auto keying = runInBackground([listing = std::move(listing)](const CancellationToken&) mutable {
        return keyed(std::move(listing));
    });
    co_return co_await std::move(keying);
}

} // namespace pylune
