#include "model/TransferablePath.h"

#include "system/DirectoryListing.h"
#include "text/Unicode.h"
#include "transfer/TransferSafety.h"

#include <optional>
#include <string>
#include <sys/stat.h>

namespace pylune {
namespace {

constexpr std::string_view replacementCharacter = "\uFFFD";

// The name in `folder` that is not UTF-8 and that Qt would show as `shown`.
std::optional<std::string> lostName(const std::filesystem::path& folder, std::string_view shown) {
    try {
        for (auto& name : directoryNames(folder))
            if (!text::isValidUTF8(name) && text::repaired(name) == shown) return name;
    } catch (const std::exception&) {
        // A folder that cannot be listed is reported by the step that needs it.
    }
    return std::nullopt;
}

} // namespace

void requireTransferablePath(const std::filesystem::path& path) {
    TransferSafety::validateLocalPath(path.native());
    if (path.native().find(replacementCharacter) == std::string::npos) return;
    std::filesystem::path reached = path.root_path();
    for (const auto& piece : path.relative_path()) {
        const auto next = reached / piece;
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) {
            if (const auto name = lostName(reached, piece.native()))
                TransferSafety::validateLocalPath((reached / *name).native());
            return;
        }
        reached = next;
    }
}

} // namespace pylune
