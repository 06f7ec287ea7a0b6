#include "device/PhoneFunction.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

namespace pylune::rig {

void PhoneFunction::receivePacket(std::uint8_t endpoint, ByteView packet) {
    if (endpoint == out_) phone_.receivePacket(packet);
}

std::optional<Bytes> PhoneFunction::nextPacket(std::uint8_t endpoint) {
    if (endpoint != in_) return std::nullopt;
    return phone_.nextPacket();
}

std::optional<Bytes> PhoneFunction::control(ByteView setup, ByteView data) {
    return phone_.classRequest(setup, data);
}

namespace {

Bytes contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    Bytes bytes(std::filesystem::file_size(file));
    // In one read: a phone may start with files of tens of megabytes, which a sanitizer build
    // would take a long time for byte by byte.
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return bytes;
}

// A file with no data on disk at all (made with truncate) stands for an object of that size
// in the phone's content pattern, so that objects of many gigabytes need no memory.
bool isHole(const std::filesystem::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 && status.st_size > 0 && status.st_blocks == 0;
}

void copyFolder(phone::PhoneTree& tree, std::uint32_t storage, std::uint32_t parent,
                const std::filesystem::path& folder) {
    std::vector<std::filesystem::directory_entry> entries(std::filesystem::directory_iterator(folder), {});
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory())
            copyFolder(tree, storage, tree.addFolder(storage, parent, name), entry.path());
        else if (entry.is_regular_file() && isHole(entry.path()))
            tree.addFile(storage, parent, name, static_cast<std::uint64_t>(entry.file_size()));
        else if (entry.is_regular_file())
            tree.addFile(storage, parent, name, contents(entry.path()));
    }
}

} // namespace

void furnish(phone::VirtualPhone& phone, const std::filesystem::path& folder) {
    phone::PhoneTree& tree = phone.tree();
    const std::uint32_t storage = tree.addStorage("Internal storage", 64ull << 30, 32ull << 30);
    if (!folder.empty()) copyFolder(tree, storage, phone::PhoneTree::root, folder);
}

} // namespace pylune::rig
