/*
 * Pushes chunks through a real pipe from a writer thread and checks how RequestReader splits them
 * into lines. A line ends at a line feed wherever a chunk boundary falls, and a carriage return
 * just before that feed is dropped. Bytes that are not UTF-8 are replaced and flagged. Lines
 * reaching RequestReader::limit come back as tooLarge with their text discarded. next() returns an
 * empty optional at end of input, which is what ends the helper's loop.
 */
#include "host/RequestReader.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace pylune {
namespace {

// Reads every line from what a writer thread pushes through a real pipe.
std::vector<RequestReader::Line> linesOf(const std::vector<std::string>& chunks) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
        for (const auto& chunk : chunks) {
            std::string_view rest = chunk;
            while (!rest.empty()) {
                // A write may take only part of a chunk, so the rest is resent; a failed write
                // abandons this chunk.
                const auto wrote = ::write(ends[1], rest.data(), rest.size());
                if (wrote <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(wrote));
            }
        }
        ::close(ends[1]);
    });
    RequestReader reader(ends[0]);
    std::vector<RequestReader::Line> lines;
    while (auto line = reader.next())
        lines.push_back(*line);
    writer.join();
    ::close(ends[0]);
    return lines;
}

TEST(RequestReader, SplitsLinesWhereverChunksEnd) {
    // These chunks make "first", "second", two empty lines, and a last line ended by end of input
    // rather than a feed.
    const auto lines = linesOf({"first\r\nsec", "ond\n", "\n", "\r\n", "last without feed"});
    ASSERT_EQ(lines.size(), 5u);
    const char* expected[] = {"first", "second", "", "", "last without feed"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i]);
        EXPECT_FALSE(lines[i].tooLarge);
    }
    EXPECT_TRUE(linesOf({}).empty());
    // A carriage return is removed only with the line feed after it.
    const auto unterminated = linesOf({"a\r\n", "b\r"});
    ASSERT_EQ(unterminated.size(), 2u);
    EXPECT_EQ(unterminated[0].text, "a");
    EXPECT_EQ(unterminated[1].text, "b\r");
}

TEST(RequestReader, RepairsBytesThatAreNotUTF8AndSaysSo) {
    // Each invalid byte here becomes its own replacement character: the \xFF and the \xC3 cut off
    // by the feed give two, and \xC0\xAF gives two.
    const auto lines = linesOf({"caf\xC3\xA9 \xFF\xC3\n", "\xC0\xAF\n", "caf\xC3\xA9 \uFFFD"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "caf\u00E9 \uFFFD\uFFFD");
    EXPECT_EQ(lines[1].text, "\uFFFD\uFFFD");
    EXPECT_FALSE(lines[0].wasUTF8);
    EXPECT_FALSE(lines[1].wasUTF8);
    // A replacement character that came as one is text like any other.
    EXPECT_EQ(lines[2].text, "caf\u00E9 \uFFFD");
    EXPECT_TRUE(lines[2].wasUTF8);
}

TEST(RequestReader, RefusesLinesAtTheLimitWithoutKeepingThem) {
    const auto limit = RequestReader::limit;
    // limit - 1 characters pass with or without a carriage return before the feed, while limit
    // characters are refused, so the limit counts text after the line ending is removed. The 3 *
    // limit line spans many reads and still ends at its feed.
    const auto lines =
        linesOf({std::string(limit - 1, 'a') + "\n", std::string(limit, 'b') + "\n",
                 std::string(limit - 1, 'c') + "\r\n", std::string(3 * limit, 'd'), "\nnext\n"});
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_FALSE(lines[0].tooLarge);
    EXPECT_EQ(lines[0].text.size(), limit - 1);
    EXPECT_TRUE(lines[1].tooLarge);
    EXPECT_TRUE(lines[1].text.empty());
    EXPECT_FALSE(lines[2].tooLarge);
    EXPECT_EQ(lines[2].text.size(), limit - 1);
    EXPECT_TRUE(lines[3].tooLarge);
    // A capacity of at most limit shows the oversized line's bytes were not gathered.
    EXPECT_LE(lines[3].text.capacity(), limit);
    EXPECT_EQ(lines[4].text, "next");
}

TEST(RequestReader, CountsTheLimitInRepairedText) {
    const auto limit = RequestReader::limit;
    // Each invalid byte becomes a three-byte replacement character; a carriage return without
    // a line feed after it stays part of the line.
    const auto lines = linesOf({std::string(limit - 4, 'a') + "\xFF\n",
                                std::string(limit - 3, 'b') + "\xFF\n", std::string(limit - 1, 'c') + "\r"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_FALSE(lines[0].tooLarge);
    EXPECT_TRUE(lines[0].text == std::string(limit - 4, 'a') + "\uFFFD");
    EXPECT_TRUE(lines[1].tooLarge);
    EXPECT_TRUE(lines[1].text.empty());
    EXPECT_TRUE(lines[2].tooLarge);
}

} // namespace
} // namespace pylune
