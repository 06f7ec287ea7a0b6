#pragma once

#include "system/FileDescriptor.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace pylune {

// The files a download has written, on their way to stable storage. A saved file counts as
// finished only once fsync says it is on the disk, on every file system: a FUSE one (sshfs,
// ntfs-3g) passes on a flush of a file, never one of the whole disk.
//
// Flushing each file the moment its data ends would make every small file wait for the disk.
// So its write-back starts then, and the download moves on; the files waiting are flushed
// together once the oldest has waited `window` (or `most` of them wait), when their bytes have
// mostly reached the disk and one journal commit covers them all. A file's item event goes out
// after its flush, in the order the items came.
class SavedFiles {
public:
    using Finished = std::function<void()>;

    static constexpr std::chrono::milliseconds window{150};
    static constexpr std::size_t most = 128;

    // A file whose data is all written: its write-back starts now, its flush comes later.
    void written(FileDescriptor file, std::string relativePath, Finished finished);
    // An item with nothing of its own to flush here, announced behind the files before it.
    void finished(Finished finished);
    // Flushes the files waiting when their time has come; a failure names the file.
    void flushDue();
    // Flushes every file waiting.
    void flushAll();

    // Flushes a folder, so that the names made in it survive as well as the bytes; a failure
    // names it as `name`.
    static void flushFolder(int descriptor, std::string_view name);

private:
    using Clock = std::chrono::steady_clock;
    struct Waiting {
        FileDescriptor file; // none for an item with nothing to flush
        std::string relativePath;
        Finished finished;
        Clock::time_point since;
    };

    std::deque<Waiting> waiting_;
    std::size_t files_ = 0;
};

} // namespace pylune
