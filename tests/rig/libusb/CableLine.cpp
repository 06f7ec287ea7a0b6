/*
 * Opens a connected SEQPACKET Unix socket to the cable path named in the environment, returning
 * the descriptor for the caller to own and close, or nothing on any failure.
 */
#include "libusb/CableLine.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace pylune::rig {

std::optional<int> connectToCable() {
    const char* path = std::getenv("PYLUNE_USB_CABLE");
    if (!path || !*path) return std::nullopt;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating NUL, so a path of exactly its size is refused.
    if (std::strlen(path) >= sizeof address.sun_path) return std::nullopt;
    std::strcpy(address.sun_path, path);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // The cable answers requests at once; a cable that stops answering must not hang us.
    const timeval limit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
}

} // namespace pylune::rig
