/*
 * Closes the descriptor currently held, if it is non-negative, before taking the new one; -1 means
 * none is held.
 */
#include "device/FileDescriptor.h"

#include <unistd.h>

namespace pylune {

void FileDescriptor::reset(int descriptor) noexcept {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
}

} // namespace pylune
