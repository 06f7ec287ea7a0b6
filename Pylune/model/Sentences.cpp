/*
 * Joins two texts as sentences, using endsASentence to decide whether the first one needs a full
 * stop of its own.
 */
#include "model/Sentences.h"

#include <array>

namespace pylune {
namespace {

// In UTF-8, as the texts are.
constexpr std::array<std::string_view, 7> closingMarks{")", "]", "\"", "'", "”", "’", "»"};
constexpr std::array<std::string_view, 4> finalMarks{".", "!", "?", "…"};

bool dropEnding(std::string_view& text, std::string_view mark) {
    if (!text.ends_with(mark)) return false;
    text.remove_suffix(mark.size());
    return true;
}

bool endsASentence(std::string_view text) {
    // Closing marks are peeled off repeatedly until none is left. For example, "Done!)" loses ")"
    // and then ends in "!", so no full stop is added.
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (const auto mark : closingMarks)
            dropped = dropped || dropEnding(text, mark);
    }
    for (const auto mark : finalMarks)
        if (text.ends_with(mark)) return true;
    return false;
}

} // namespace

std::string sentences(std::string_view first, std::string_view second) {
    while (first.ends_with(' '))
        first.remove_suffix(1);
    // Trailing spaces are trimmed first, and an empty or all-space first text returns the second
    // one unchanged.
    if (first.empty()) return std::string(second);
    std::string text(first);
    if (!endsASentence(first)) text += '.';
    if (!second.empty()) text += ' ';
    text += second;
    return text;
}

} // namespace pylune
