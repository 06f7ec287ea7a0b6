#pragma once

#include "device/RemoteFile.h"
#include "device/RemoteListing.h"
#include "transfer/ManifestEntry.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pylune {

// The rules both programs apply to every name and path that crosses between the phone and
// this computer. Failures are MTPErrors; the rules keep no state and run on any thread.
struct TransferSafety {
    TransferSafety() = delete;

    // System metadata never transferred: skipped inside a chosen folder, refused when chosen.
    static constexpr std::array<std::string_view, 2> metadataNames{".DS_Store",
                                                                   "[-----DS_Store.mtp.test----].txt"};
    static bool isMetadataName(std::string_view name);

    // A non-empty UTF-8 name other than "." and "..", without "/", ":" or a control or
    // format character, of at most 255 bytes.
    static void validateName(std::string_view name);
    // "/" or "/" followed by safe names separated by single "/".
    static void validateRemotePath(std::string_view path);
    static std::string child(std::string_view name, std::string_view parent);
    // A local path that both programs can pass on as it is: UTF-8 text without a NUL. Names in
    // local folders are bytes, and the wire carries only text; a NUL would end the path early
    // wherever it reaches the system.
    static void validateLocalPath(std::string_view path);

    // Canonical composition, then full lower-casing: names collide when their keys are equal.
    static std::string collisionKey(std::string_view name);
    static void requireUnique(const std::vector<std::string>& names);
    static void rejectCollisions(const std::vector<std::string>& names,
                                 const std::vector<std::string>& existing);
    // Whether a new `name` collides with a name a phone listed, which it may have cut
    // (`listedCut`): then a longer name that it would keep as the same start collides too.
    static bool collides(std::string_view name, std::string_view listed, bool listedCut);
    // The same against the entries of a phone folder as listed, some of whose names the phone
    // may have cut.
    static void rejectListedCollisions(const std::vector<std::string>& names, const RemoteListing& listed);

    // The upload manifest of the chosen local items; links and special files are refused,
    // never followed.
    static Manifest localManifest(const std::vector<std::filesystem::path>& items);
    // The download manifest of the chosen device items and the items listed below them.
    static Manifest remoteManifest(const std::vector<RemoteFile>& roots,
                                   const std::vector<RemoteFile>& descendants);
    // The sum of the file sizes; a negative size or an overflow fails.
    static std::int64_t totalBytes(const Manifest& manifest);
};

} // namespace pylune
