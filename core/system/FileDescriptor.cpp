#include "system/FileDescriptor.h"

#include <unistd.h>

namespace pylune {

void FileDescriptor::reset(int fd) noexcept {
    // Linux releases the descriptor even when close fails, so retrying would close another one.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

} // namespace pylune
