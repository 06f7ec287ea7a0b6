// The display order of one large folder: 20,000 entries as a phone's camera folder holds them
// (numbered photos and videos, some folders), sorted by each kind of comparator. Target: at most
// 50 ms per sort on the main thread.
#include "ui/browser/FileSorting.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <vector>

namespace {

using pylune::FileSorting;
using pylune::RemoteFile;
using pylune::SortComparator;

// Seed 7 makes every run sort the same entries. Every 97th index (0, 97, 194, ...) is an "Album"
// folder of size 0; of the other indices, those not divisible by 3 get the IMG_ prefix and the
// rest the Screenshot prefix, e.g. index 3 becomes a screenshot. The index appended to each path
// keeps paths distinct even when random names repeat.
std::vector<RemoteFile> cameraFolder(std::size_t count, bool unicode = false) {
    std::mt19937 random(7);
    std::vector<RemoteFile> files;
    files.reserve(count);
    const char* kinds[] = {".jpg", ".JPG", ".mp4", ".heic", ".dng", ".png"};
    for (std::size_t i = 0; i < count; ++i) {
        const bool folder = i % 97 == 0;
        const std::string prefix = unicode ? "Фото_été_" : "";
        const std::string name =
            prefix + (folder ? "Album " + std::to_string(random() % 5000)
                             : (i % 3 ? "IMG_" : "Screenshot_2026-10-0") + std::to_string(random() % 100000) +
                                   kinds[random() % 6]);
        const std::string date =
            "2026-" + std::to_string(1 + random() % 12) + "-05T10:" + std::to_string(random() % 60) + ":00Z";
        files.emplace_back(name, "/DCIM/Camera/" + name + std::to_string(i),
                           folder ? 0 : static_cast<std::int64_t>(random() % 50'000'000), folder,
                           static_cast<std::uint32_t>(i), date);
    }
    return files;
}

void sortBy(benchmark::State& state, pylune::SortOrder order, bool unicode = false) {
    // The folder is built once, outside the timed loop, so each iteration times only the
    // permutation.
    const auto files = cameraFolder(20'000, unicode);
    for (auto _ : state)
        benchmark::DoNotOptimize(FileSorting::permutation(files, order));
    // Items processed is iterations × 20,000, so the report also shows entries sorted per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

void naturalName(benchmark::State& state) {
    sortBy(state, FileSorting::initialOrder());
}
// Names outside ASCII take the Unicode tables for every key.
void naturalUnicodeName(benchmark::State& state) {
    sortBy(state, FileSorting::initialOrder(), true);
}
void plainName(benchmark::State& state) {
    sortBy(state, {{SortComparator::Column::name, SortComparator::Comparison::plain, true}});
}
void sizeThenName(benchmark::State& state) {
    // Size becomes the leading key with the initial order behind it.
    sortBy(state, FileSorting::sortedBy(FileSorting::initialOrder(), SortComparator::Column::size, false));
}
void kind(benchmark::State& state) {
    sortBy(state, {{SortComparator::Column::kind, SortComparator::Comparison::plain, true}});
}
void date(benchmark::State& state) {
    sortBy(state, {{SortComparator::Column::dateModified, SortComparator::Comparison::plain, true}});
}

// All six report in milliseconds, the unit of the 50 ms target.
BENCHMARK(naturalName)->Unit(benchmark::kMillisecond);
BENCHMARK(naturalUnicodeName)->Unit(benchmark::kMillisecond);
BENCHMARK(plainName)->Unit(benchmark::kMillisecond);
BENCHMARK(sizeThenName)->Unit(benchmark::kMillisecond);
BENCHMARK(kind)->Unit(benchmark::kMillisecond);
BENCHMARK(date)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
