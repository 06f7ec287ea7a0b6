#include "transfer/TransferSafety.h"

#include "error/MTPError.h"
#include "text/Unicode.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace pylune {
namespace {

// A local path as a message shows it: readable text, with a NUL as the symbol for one
// rather than an invisible character that ends the text wherever it is read as a C string.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text::repaired(text)) {
        if (c == '\0')
            out += "␀";
        else
            out += c;
    }
    return out;
}

} // namespace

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

void TransferSafety::validateLocalPath(std::string_view path) {
    for (std::size_t start = 0; start <= path.size();) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        const auto piece = path.substr(start, end - start);
        // The path as far as the piece at fault: the folder or item the user can find and rename.
        const auto named = "“" + shown(path.substr(0, end)) + "”";
        if (piece.find('\0') != std::string_view::npos)
            throw MTPError(code::General,
                           named + " has a NUL character in its name, which no file name can hold.");
        if (!text::isValidUTF8(piece))
            throw MTPError(code::General, named +
                                              " has a name that isn’t UTF-8 text, which Pylune can’t pass on "
                                              "safely. Rename it and try again.");
        start = end + 1;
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
    // Composed again: lower-casing can leave a letter and a mark that compose, as J + U+030C
    // becomes j + U+030C, whose composition is U+01F0, the lower case of nothing.
    return text::composed(text::lowercased(text::composed(name)));
}

bool TransferSafety::collides(std::string_view name, std::string_view listed, bool listedCut) {
    const auto key = collisionKey(name);
    const auto listedKey = collisionKey(listed);
    if (key == listedKey) return true;
    if (!listedCut || !text::isValidUTF8(name) || !text::isValidUTF8(listed)) return false;
    // The phone kept only the start of the listed name: any name it would cut to that start,
    // and any name that begins with it however spelt, may be that very object.
    const auto kept = text::utf16Length(listed);
    return collisionKey(text::utf16Prefix(name, kept)) == listedKey || key.starts_with(listedKey);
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

void TransferSafety::rejectListedCollisions(const std::vector<std::string>& names,
                                            const RemoteListing& listed) {
    std::vector<std::string> existing;
    std::vector<std::string_view> cut;
    existing.reserve(listed.size());
    for (std::size_t index = 0; index < listed.size(); ++index) {
        existing.emplace_back(listed.name(index));
        if (listed.nameCut(index)) cut.push_back(listed.name(index));
    }
    rejectCollisions(names, existing);
    for (const auto& name : names)
        for (const auto listedName : cut)
            if (collides(name, listedName, true)) throw MTPError(code::Collision, name);
}

} // namespace pylune
