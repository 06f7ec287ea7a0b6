#include "wire/JSONText.h"

#include "wire/JSONCoding.h"

#include <gtest/gtest.h>
#include <limits>

namespace pylune {
namespace {

// What the JSON writer gives for the string, or its error.
std::string dumped(const std::string& text) {
    try {
        return json::dump(json::Json(text));
    } catch (const JSONError& error) {
        return std::string("error: ") + error.what();
    }
}

std::string appended(const std::string& text) {
    std::string out = "[";
    try {
        json::appendString(out, text);
    } catch (const JSONError& error) {
        EXPECT_EQ(out, "[") << "nothing is appended";
        return std::string("error: ") + error.what();
    }
    return out.substr(1);
}

TEST(JSONText, StringsAreWrittenAsTheJSONWriterWritesThem) {
    std::vector<std::string> texts{
        "",
        "IMG_000001.jpg",
        "/DCIM/Camera/say \"hi\" \\ back",
        "/slash/ and \x7F delete",
        "caf\u00e9 \u6771\u4eac \U0001F600 \uFFFF",
        "tab\tline\nreturn\rform\fback\bend",
        // Not UTF-8: a lone continuation byte, an overlong form, a surrogate, a code point
        // beyond U+10FFFF, a sequence cut short, and a byte no UTF-8 holds.
        "a\x80",
        "\xC0\xAF",
        "\xED\xA0\x80",
        "\xF4\x90\x80\x80",
        "\xE2\x82",
        "\xFF",
    };
    // Every control character, alone and between other text; and every character that needs
    // an escape, or is not ASCII, at every place of a text long enough to be read in blocks.
    for (char c = 0; c < 0x20; ++c) {
        texts.push_back(std::string(1, c));
        texts.push_back("x" + std::string(1, c) + "y");
    }
    for (const std::string odd : {"\"", "\\", "\x01", "\x1F", "\u00e9", "\xFF", "!", "#", "[", "]"})
        for (std::size_t at = 0; at <= 17; ++at)
            texts.push_back(std::string(at, 'a') + odd + std::string(17 - at, '~'));
    for (const auto& text : texts)
        EXPECT_EQ(appended(text), dumped(text)) << ::testing::PrintToString(text);
}

TEST(JSONText, IntegersAreWrittenAsTheJSONWriterWritesThem) {
    for (const std::int64_t value :
         {std::int64_t{0}, std::int64_t{-1}, std::int64_t{4'294'967'295},
          std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        std::string out;
        json::appendInteger(out, value);
        EXPECT_EQ(out, json::dump(json::Json(value)));
    }
}

} // namespace
} // namespace pylune
