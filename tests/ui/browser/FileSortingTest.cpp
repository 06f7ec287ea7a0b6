/*
 * Checks how FileSorting orders remote file listings: the display order that sorted gives for a
 * SortOrder, the starting order, how a header click rewrites the order, the index permutation, and
 * a name check that differs by whether a listing is all ASCII. The table tests build RemoteFile
 * values with the file and folder helpers, pass them through FileSorting and compare only their
 * names through names(). Each case carries a label that is streamed into its expectation, so a
 * failure reports which case broke.
 */
#include "ui/browser/FileSorting.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pylune {
namespace {

using Column = SortComparator::Column;
using Comparison = SortComparator::Comparison;

// Builds a non-folder entry whose path is the name with a leading slash. The date defaults to a
// fixed timestamp, so the date cases only differ where a date is given.
RemoteFile file(std::string name, std::int64_t size = 0, std::string date = "2024-01-01T00:00:00Z") {
    return RemoteFile(name, "/" + name, size, false, 1, std::move(date));
}

// Builds a folder entry with size 0. The folder flag alone puts it ahead of files in every order
// tested below.
RemoteFile folder(std::string name, std::string date = "2024-01-01T00:00:00Z") {
    return RemoteFile(name, "/" + name, 0, true, 1, std::move(date));
}

// Keeps only the names, in result order, so each expectation reads as a list of names.
std::vector<std::string> names(const std::vector<RemoteFile>& files) {
    std::vector<std::string> result;
    for (const auto& f : files)
        result.push_back(f.name);
    return result;
}

struct OrderCase {
    const char* what;
    std::vector<RemoteFile> files;
    SortOrder order;
    std::vector<std::string> expected;
};

// Builds a one-comparator order with plain comparison. Name, size, date and kind cases use it to
// test each column without natural name handling.
SortOrder by(Column column, bool ascending) {
    return {SortComparator{column, Comparison::plain, ascending}};
}

TEST(FileSorting, DisplayOrders) {
    const SortOrder initial = FileSorting::initialOrder();
    // Natural order compares digit runs by value: file1, file9, file10 rather than file1, file10,
    // file9. Plain name order puts B and Z before a and b, as uppercase comes first when names are
    // compared as they stand. With ascending dates the empty date comes first, and with descending
    // dates it comes last. In the tie-break case, size descending gives a and b at 5 ahead of c at
    // 1, and natural name order then places a before b.
    const OrderCase cases[] = {
        {"numbers by value",
         {file("file10"), file("file9"), file("file1")},
         initial,
         {"file1", "file9", "file10"}},
        {"case-insensitive",
         {file("beta"), file("Alpha"), file("alpha2")},
         initial,
         {"Alpha", "alpha2", "beta"}},
        {"folders first",
         {file("a.txt"), file("b.txt"), folder("zeta")},
         initial,
         {"zeta", "a.txt", "b.txt"}},
        {"folders first, descending size",
         {folder("Music", ""), file("small", 1), file("big", 900), folder("DCIM")},
         by(Column::size, false),
         {"Music", "DCIM", "big", "small"}},
        {"folders first, ascending size",
         {file("big", 900), folder("DCIM"), file("small", 1)},
         by(Column::size, true),
         {"DCIM", "small", "big"}},
        {"plain name order is case-sensitive",
         {file("b"), file("B"), file("a"), file("Z")},
         by(Column::name, true),
         {"B", "Z", "a", "b"}},
        {"plain name order composes first",
         {file("e\xCC\x81x"),
          file("\xC3\xA9"
               "a"),
          file("f")},
         by(Column::name, true),
         {"f",
          "\xC3\xA9"
          "a",
          "e\xCC\x81x"}},
        {"sizes as numbers",
         {file("a", 10), file("b", 9), file("c", 100)},
         by(Column::size, true),
         {"b", "a", "c"}},
        {"dates by raw text, empty first",
         {file("late", 0, "2025-03-01T00:00:00Z"), file("none", 0, ""),
          file("early", 0, "2023-12-31 23:59:59")},
         by(Column::dateModified, true),
         {"none", "early", "late"}},
        {"dates descending",
         {file("none", 0, ""), file("late", 0, "2025-03-01T00:00:00Z")},
         by(Column::dateModified, false),
         {"late", "none"}},
        {"kinds by plain text",
         {file("a.txt"), file("b.JPG"), file("c"), file("d.jpg")},
         by(Column::kind, true),
         {"c", "b.JPG", "d.jpg", "a.txt"}},
        {"ties keep the listing order",
         {file("b", 5), file("a", 5), file("c", 5)},
         by(Column::size, true),
         {"b", "a", "c"}},
        {"a later comparator breaks ties",
         {file("b", 5), file("a", 5), file("c", 1)},
         SortOrder{{Column::size, Comparison::plain, false}, {Column::name, Comparison::natural, true}},
         {"a", "b", "c"}},
        {"empty listing", {}, initial, {}},
    };
    // An empty listing must come back empty and not fail.
    for (const auto& c : cases)
        EXPECT_EQ(names(FileSorting::sorted(c.files, c.order)), c.expected) << c.what;
}

TEST(FileSorting, InitialOrderIsNaturalNameAscending) {
    // The starting order is a single natural, ascending name comparator. The ASCII test below
    // relies on this when it flips front().
    EXPECT_EQ(FileSorting::initialOrder(), (SortOrder{{Column::name, Comparison::natural, true}}));
}

struct ClickCase {
    const char* what;
    SortOrder before;
    Column column;
    bool ascending;
    SortOrder after;
};

// A click puts the clicked column first with the given direction and keeps the previous
// comparators behind it, so they still break ties. Clicking name while name is already first keeps
// the natural comparison. Clicking name after size gives a plain name comparator and drops the
// older natural one, so name appears only once.
TEST(FileSorting, AHeaderClickPutsItsColumnFirst) {
    const SortComparator natural{Column::name, Comparison::natural, true};
    const ClickCase cases[] = {
        {"name again keeps the natural order, reversed",
         {natural},
         Column::name,
         false,
         {{Column::name, Comparison::natural, false}}},
        {"size goes first, name stays behind",
         {natural},
         Column::size,
         true,
         {{Column::size, Comparison::plain, true}, natural}},
        {"size reversed",
         {{Column::size, Comparison::plain, true}, natural},
         Column::size,
         false,
         {{Column::size, Comparison::plain, false}, natural}},
        {"name after size compares plainly and appears once",
         {{Column::size, Comparison::plain, true}, natural},
         Column::name,
         true,
         {{Column::name, Comparison::plain, true}, {Column::size, Comparison::plain, true}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileSorting::sortedBy(c.before, c.column, c.ascending), c.after) << c.what;
}

// The result holds indexes into the listing as given. Folder x (index 1) comes first, then a (2),
// then b (0), which gives 1, 2, 0.
TEST(FileSorting, PermutationIndexesTheListing) {
    const std::vector<RemoteFile> files{file("b"), folder("x"), file("a")};
    EXPECT_EQ(FileSorting::permutation(files, FileSorting::initialOrder()),
              (std::vector<std::size_t>{1, 2, 0}));
}

// Names with bytes that are not valid UTF-8 must still sort and keep every entry. Under natural
// order the name starting with a comes first.
TEST(FileSorting, InvalidUTF8NamesSortWithoutFailing) {
    const std::vector<RemoteFile> files{file("b\xFF"), file("a\xC3")};
    EXPECT_EQ(FileSorting::sorted(files, by(Column::name, true)).size(), 2u);
    EXPECT_EQ(FileSorting::sorted(files, FileSorting::initialOrder()).front().name, "a\xC3");
}

TEST(FileSorting, ASCIINamesSortByValueAsTheirNaturalKeysDo) {
    // Every pair of these compares in one of the ways digit runs, case and lengths can differ.
    const std::vector<std::string> ascii{"file10",
                                         "file9",
                                         "File9",
                                         "file09",
                                         "file009x",
                                         "file9x",
                                         "a01",
                                         "a1",
                                         "a001b",
                                         "A",
                                         "a",
                                         "",
                                         "10",
                                         "9",
                                         "0",
                                         "00",
                                         "z",
                                         "Z1",
                                         "z01",
                                         "x-1",
                                         "x_1",
                                         "x1y2",
                                         "x1y10",
                                         "x01y2",
                                         "~",
                                         "readme",
                                         "README.md",
                                         "IMG_20240101_000123.jpg",
                                         "IMG_20240101_123.jpg",
                                         "img_2024",
                                         "12345678901234567890",
                                         "12345678901234567891"};
    // The ASCII-only listing is sorted on its own. The keyed copy adds one non-ASCII name, and
    // that name is removed after sorting, so both results must match name for name.
    std::vector<RemoteFile> files;
    for (const auto& name : ascii)
        files.push_back(file(name));
    // One name past ASCII puts the whole listing through the natural keys.
    auto keyed = files;
    keyed.push_back(file("\u00e9t\u00e9"));
    // Both directions are checked, so reversing must agree as well. Ties such as A and a or file9
    // and File9 must fall the same way in both.
    for (const bool ascending : {true, false}) {
        SortOrder order = FileSorting::initialOrder();
        order.front().ascending = ascending;
        auto withKeys = names(FileSorting::sorted(keyed, order));
        // The added name is known to be present, so find never returns end() and erase stays
        // valid.
        withKeys.erase(std::find(withKeys.begin(), withKeys.end(), "\u00e9t\u00e9"));
        EXPECT_EQ(names(FileSorting::sorted(files, order)), withKeys)
            << (ascending ? "ascending" : "descending");
    }
}

} // namespace
} // namespace pylune
