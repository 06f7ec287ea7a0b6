/*
 * Queues each written file with its callback, in arrival order. `flushDue` fsyncs the whole queue
 * once 128 files wait or the oldest has waited 150 ms. Callbacks run in queue order, each after
 * its own file's fsync.
 */
#include "device/SavedFiles.h"

#include "device/LocalDirectory.h"

#include <fcntl.h>
#include <unistd.h>

namespace pylune {

void SavedFiles::written(FileDescriptor file, std::string relativePath, Finished finished) {
    // Offset 0 with length 0 starts write-back of the whole file without waiting, so the later
    // fsync has less left to write.
    if (::sync_file_range(file.get(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
        throw LocalDirectory::failure(relativePath);
    waiting_.push_back({std::move(file), std::move(relativePath), std::move(finished), Clock::now()});
    ++files_;
}

void SavedFiles::finished(Finished finished) {
    if (waiting_.empty()) {
        finished();
        return;
    }
    // Queued behind waiting files, so its callback cannot run ahead of theirs.
    waiting_.push_back({FileDescriptor(), std::string(), std::move(finished), Clock::now()});
}

void SavedFiles::flushDue() {
    if (!waiting_.empty() && (files_ >= most || Clock::now() - waiting_.front().since >= window)) flushAll();
}

void SavedFiles::flushAll() {
    while (!waiting_.empty()) {
        Waiting next = std::move(waiting_.front());
        waiting_.pop_front();
        if (next.file) {
            --files_;
            if (::fsync(next.file.get()) != 0) throw LocalDirectory::failure(next.relativePath);
            next.file.reset();
        }
        next.finished();
    }
}

void SavedFiles::flushFolder(int descriptor, std::string_view name) {
    if (::fsync(descriptor) != 0) throw LocalDirectory::failure(name);
}

} // namespace pylune
