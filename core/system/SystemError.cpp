/*
 * Builds error messages for local file-system failures and trims paths for reuse. The path is
 * repaired before it goes into the message, so invalid UTF-8 bytes in a name show as replacement
 * characters. The two path helpers share one trimming step that leaves a lone root slash in place.
 */
#include "system/SystemError.h"

#include "text/Unicode.h"

namespace pylune {

std::system_error systemError(int error, std::string_view action, const std::filesystem::path& path) {
    // The generic category turns the errno value into its standard message, which
    // std::system_error adds after this text.
    return std::system_error(error, std::generic_category(),
                             "Couldn’t " + std::string(action) + " “" + text::repaired(path.native()) + "”");
}

namespace {

std::string_view trimmedText(const std::filesystem::path& path) {
    std::string_view text = path.native();
    // The size check keeps one character, so "///" trims to "/" and never to empty.
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::filesystem::path withoutTrailingSeparators(const std::filesystem::path& path) {
    return std::filesystem::path(trimmedText(path));
}

std::string lastComponent(const std::filesystem::path& path) {
    const std::string_view text = trimmedText(path);
    const auto slash = text.rfind('/');
    // A path with no slash, such as "name", is its own last component, and the root stays "/".
    if (slash == std::string_view::npos || text == "/") return std::string(text);
    return std::string(text.substr(slash + 1));
}

} // namespace pylune
