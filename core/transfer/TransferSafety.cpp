#include "transfer/TransferSafety.h"

#include "error/MTPError.h"
#include "text/Unicode.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace pylune {

bool TransferSafety::isMetadataName(std::string_view name) {
    return std::find(metadataNames.begin(), metadataNames.end(), name) != metadataNames.end();
}

namespace {

// Whether a name holds a control or format character. ASCII (most names, checked once per
// item of a listing) has no format characters and its controls are the C0 ones and DEL, so it
// needs no Unicode tables; nothing when the name is not UTF-8.
std::optional<bool> holdsControlOrFormat(std::string_view name) {
    if (text::isASCII(name))
        return std::any_of(name.begin(), name.end(), [](char c) { return c < 0x20 || c == 0x7F; });
    const auto codePoints = text::decode(name);
    if (!codePoints) return std::nullopt;
    return std::any_of(codePoints->begin(), codePoints->end(), text::isControlOrFormat);
}

} // namespace

void TransferSafety::validateName(std::string_view name) {
    const auto controls = holdsControlOrFormat(name);
    const bool unsafe = !controls || *controls || name.empty() || name == "." || name == ".." ||
                        name.find('/') != std::string_view::npos ||
                        name.find(':') != std::string_view::npos || name.size() > 255;
    if (unsafe)
        throw MTPError(code::General, "“" + text::repaired(name) +
                                          "” isn’t a safe filename. Use a name without slashes, colons, or "
                                          "control characters.");
}

void TransferSafety::validateRemotePath(std::string_view path) {
    if (path.empty() || path.front() != '/')
        throw MTPError(code::General, "The device returned a relative path.");
    if (path == "/") return;
    std::string_view rest = path.substr(1);
    for (;;) {
        const auto slash = rest.find('/');
        validateName(rest.substr(0, slash));
        if (slash == std::string_view::npos) return;
        rest.remove_prefix(slash + 1);
    }
}

std::string TransferSafety::child(std::string_view name, std::string_view parent) {
    validateName(name);
    validateRemotePath(parent);
    std::string out(parent == "/" ? "" : parent);
    out += '/';
    out += name;
    return out;
}

std::string TransferSafety::collisionKey(std::string_view name) {
    // Most names are ASCII, which composition leaves alone: a folder of thousands is checked
    // on every new name, so those skip the Unicode tables.
    if (text::isASCII(name)) {
        std::string key(name);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    }
    // Names that are not UTF-8 never pass validateName; they keep their bytes as key.
    if (!text::isValidUTF8(name)) return std::string(name);
    return text::lowercased(text::composed(name));
}

void TransferSafety::requireUnique(const std::vector<std::string>& names) {
    std::unordered_set<std::string> keys;
    for (const auto& name : names) {
        validateName(name);
        if (!keys.insert(collisionKey(name)).second) throw MTPError(code::Collision, name);
    }
}

void TransferSafety::rejectCollisions(const std::vector<std::string>& names,
                                      const std::vector<std::string>& existing) {
    requireUnique(names);
    std::unordered_set<std::string> keys;
    keys.reserve(existing.size());
    for (const auto& name : existing)
        keys.insert(collisionKey(name));
    for (const auto& name : names)
        if (keys.contains(collisionKey(name))) throw MTPError(code::Collision, name);
}

} // namespace pylune
