#pragma once

#include "device/RemoteListing.h"
#include "model/FileSearchIndex.h"

#include <QCoro/QCoroTask>
#include <memory>

namespace pylune {

// A folder's listing and the search keys of its names, made together and handed to the model
// in one move. Both are shared, never changed: the views keep the listing they show.
struct FolderContents {
    std::shared_ptr<const RemoteListing> files = std::make_shared<const RemoteListing>();
    std::shared_ptr<const FileSearchIndex> searchIndex = std::make_shared<const FileSearchIndex>();

    // Keys the names of a listing that has arrived; a long one in the background, where it is
    // also let go of should the task be cancelled meanwhile.
    static QCoro::Task<FolderContents> prepare(RemoteListing listing);
};

} // namespace pylune
