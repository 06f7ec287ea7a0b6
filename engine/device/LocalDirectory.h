#pragma once

#include "error/MTPError.h"
#include "system/FileDescriptor.h"
#include "time/Date.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pylune {

// One open local folder, and everything below it reached only through descriptor-relative
// calls that never follow a symbolic link: a link, or a file where a folder is expected,
// fails the walk instead of leading elsewhere. Relative paths are manifest paths.
class LocalDirectory {
public:
    // Opens an absolute local folder.
    explicit LocalDirectory(const std::filesystem::path& path);

    int descriptor() const { return descriptor_.get(); }

    // The folder that holds the path's last piece and that piece; with `create`, missing
    // folders on the way are made (mode 0700).
    std::pair<FileDescriptor, std::string> parent(std::string_view relativePath, bool create) const;
    // Makes sure the path is a real folder, creating it and missing parents (mode 0700).
    void directory(std::string_view relativePath) const;
    // A regular file of exactly `expected` bytes, opened without blocking (a FIFO swapped in
    // after preparation fails here instead of hanging the reader).
    FileDescriptor read(std::string_view relativePath, std::int64_t expected) const;
    // The same for the file `name` in the open folder `folder`; `relativePath` names it in
    // failures.
    static FileDescriptor read(int folder, std::string_view name, std::string_view relativePath,
                               std::int64_t expected);
    // The real folder `name` in the open folder `folder`, made first (mode 0700) with `create`
    // when missing; `relativePath` names it in failures.
    static FileDescriptor child(int folder, std::string_view name, bool create,
                                std::string_view relativePath);

    static Date modificationDate(const FileDescriptor& file);
    // Access time now, modification time `date` in whole seconds; no date changes nothing.
    static void setModificationDate(const std::optional<Date>& date, const FileDescriptor& file);

    // ("ErrorGeneral", "Couldn’t access “name”: <the reason errno gives>").
    static MTPError failure(std::string_view name);

private:
    FileDescriptor descriptor_;
};

} // namespace pylune
