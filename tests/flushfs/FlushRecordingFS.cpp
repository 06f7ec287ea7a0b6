// pylune-flush-fs BACKING MOUNTPOINT LOG [--fail PATH]...
//
// A FUSE file system that passes everything through to the folder BACKING and writes one line
// to LOG for every flush that reaches it ("fsync /a/b.txt", "fsyncdir /a") and for every rename
// ("rename /from /to"), in the order they came. A flush of a PATH named with --fail (as the
// mount shows it, "/" for its root) answers EIO instead. It prints "mounted" once the kernel has
// opened the session, and runs in the foreground on one thread until it is unmounted.
//
// What it is for: a file system where a flush is a request that a test can see, as on sshfs or
// ntfs-3g, rather than a call that ext4 or tmpfs may take in its stride.
#define FUSE_USE_VERSION 31
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

int backing = -1;
std::FILE* logFile = nullptr;
std::set<std::string> failing;

// The path below the backing folder: the mount's root is the folder itself.
const char* inside(const char* path) {
    return path[1] == '\0' ? "." : path + 1;
}

int result(int returned) {
    return returned < 0 ? -errno : 0;
}

void record(const char* what, const char* path, const char* second = nullptr) {
    if (second != nullptr)
        std::fprintf(logFile, "%s %s %s\n", what, path, second);
    else
        std::fprintf(logFile, "%s %s\n", what, path);
    std::fflush(logFile);
}

int descriptor(const fuse_file_info* info) {
    return static_cast<int>(info->fh);
}

int flush(const char* what, const char* path, int fd) {
    record(what, path);
    if (failing.contains(path)) return -EIO;
    return result(::fsync(fd));
}

// The operations, each named as the member of fuse_operations it fills.
namespace passthrough {

int getattr(const char* path, struct stat* status, fuse_file_info* info) {
    if (info != nullptr) return result(::fstat(descriptor(info), status));
    return result(::fstatat(backing, inside(path), status, AT_SYMLINK_NOFOLLOW));
}

int open(const char* path, fuse_file_info* info) {
    const int fd = ::openat(backing, inside(path), info->flags | O_NOFOLLOW);
    if (fd < 0) return -errno;
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int create(const char* path, mode_t mode, fuse_file_info* info) {
    const int fd = ::openat(backing, inside(path), info->flags | O_CREAT | O_NOFOLLOW, mode);
    if (fd < 0) return -errno;
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int opendir(const char* path, fuse_file_info* info) {
    const int fd = ::openat(backing, inside(path), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) return -errno;
    info->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int release(const char*, fuse_file_info* info) {
    return result(::close(descriptor(info)));
}

int readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* info,
            fuse_readdir_flags) {
    const int fd = ::dup(descriptor(info));
    if (fd < 0) return -errno;
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return -errno;
    }
    ::rewinddir(folder);
    while (const dirent* entry = ::readdir(folder))
        fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
    ::closedir(folder);
    return 0;
}

int read(const char*, char* into, std::size_t size, off_t offset, fuse_file_info* info) {
    const auto got = ::pread(descriptor(info), into, size, offset);
    return got < 0 ? -errno : static_cast<int>(got);
}

int write(const char*, const char* from, std::size_t size, off_t offset, fuse_file_info* info) {
    const auto wrote = ::pwrite(descriptor(info), from, size, offset);
    return wrote < 0 ? -errno : static_cast<int>(wrote);
}

int fsync(const char* path, int, fuse_file_info* info) {
    return flush("fsync", path, descriptor(info));
}

int fsyncdir(const char* path, int, fuse_file_info* info) {
    return flush("fsyncdir", path, descriptor(info));
}

int mkdir(const char* path, mode_t mode) {
    return result(::mkdirat(backing, inside(path), mode));
}

int unlink(const char* path) {
    return result(::unlinkat(backing, inside(path), 0));
}

int rmdir(const char* path) {
    return result(::unlinkat(backing, inside(path), AT_REMOVEDIR));
}

int rename(const char* from, const char* to, unsigned int flags) {
    const int returned = ::renameat2(backing, inside(from), backing, inside(to), flags);
    if (returned == 0) record("rename", from, to);
    return result(returned);
}

int link(const char* from, const char* to) {
    return result(::linkat(backing, inside(from), backing, inside(to), 0));
}

int chmod(const char* path, mode_t mode, fuse_file_info* info) {
    if (info != nullptr) return result(::fchmod(descriptor(info), mode));
    return result(::fchmodat(backing, inside(path), mode, 0));
}

int truncate(const char* path, off_t size, fuse_file_info* info) {
    if (info != nullptr) return result(::ftruncate(descriptor(info), size));
    const int fd = ::openat(backing, inside(path), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return -errno;
    const int returned = result(::ftruncate(fd, size));
    ::close(fd);
    return returned;
}

int utimens(const char* path, const timespec times[2], fuse_file_info* info) {
    if (info != nullptr) return result(::futimens(descriptor(info), times));
    return result(::utimensat(backing, inside(path), times, AT_SYMLINK_NOFOLLOW));
}

int statfs(const char*, struct statvfs* into) {
    return result(::fstatvfs(backing, into));
}

void* init(fuse_conn_info*, fuse_config* config) {
    // Every question reaches the backing folder: nothing is answered from the kernel's cache.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    std::printf("mounted\n");
    std::fflush(stdout);
    return nullptr;
}

} // namespace passthrough
} // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT LOG [--fail PATH]...\n", argv[0]);
        return 2;
    }
    backing = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    logFile = std::fopen(argv[3], "a");
    if (backing < 0 || logFile == nullptr) {
        std::perror(argv[0]);
        return 1;
    }
    for (int i = 4; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--fail") == 0) failing.insert(argv[i + 1]);

    fuse_operations operations{};
    operations.getattr = passthrough::getattr;
    operations.mkdir = passthrough::mkdir;
    operations.unlink = passthrough::unlink;
    operations.rmdir = passthrough::rmdir;
    operations.rename = passthrough::rename;
    operations.link = passthrough::link;
    operations.chmod = passthrough::chmod;
    operations.truncate = passthrough::truncate;
    operations.open = passthrough::open;
    operations.read = passthrough::read;
    operations.write = passthrough::write;
    operations.statfs = passthrough::statfs;
    operations.release = passthrough::release;
    operations.fsync = passthrough::fsync;
    operations.opendir = passthrough::opendir;
    operations.readdir = passthrough::readdir;
    operations.releasedir = passthrough::release;
    operations.fsyncdir = passthrough::fsyncdir;
    operations.init = passthrough::init;
    operations.create = passthrough::create;
    operations.utimens = passthrough::utimens;

    std::vector<char*> arguments{argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[2]};
    return fuse_main(static_cast<int>(arguments.size()), arguments.data(), &operations, nullptr);
}
