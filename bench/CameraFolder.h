#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>

namespace pylune::bench {

// The entries of a big camera folder, the same every time: numbered photos and videos of many
// sizes and dates over three years, an album folder in a hundred and a hidden file in 250.
class CameraFolder {
public:
    struct Entry {
        std::string name;
        bool isFolder = false;
        std::uint64_t size = 0;
        std::time_t modified = 0;
    };

    Entry next() {
        const std::size_t index = index_++;
        Entry entry;
        char name[64];
        if (index % 100 == 0) {
            std::snprintf(name, sizeof name, "Album %zu", index / 100);
            entry.isFolder = true;
        } else if (index % 250 == 1) {
            std::snprintf(name, sizeof name, ".trashed-%zu-IMG_%06zu.jpg", 1'700'000'000 + index, index);
        } else {
            static const char* kinds[] = {"jpg", "jpg", "jpg", "JPG", "mp4", "heic", "dng", "png"};
            const char* kind = kinds[random_() % 8];
            std::snprintf(name, sizeof name, "%s_2024%02u%02u_%06zu.%s", kind[0] == 'm' ? "VID" : "IMG",
                          static_cast<unsigned>(1 + random_() % 12),
                          static_cast<unsigned>(1 + random_() % 28), index, kind);
        }
        entry.name = name;
        if (!entry.isFolder) entry.size = 1'000 + random_() % 8'000'000;
        entry.modified = newest - static_cast<std::time_t>(random_() % (3 * 365 * 86'400));
        return entry;
    }

private:
    static constexpr std::time_t newest = 1'730'000'000; // late 2024
    std::mt19937 random_{7};
    std::size_t index_ = 0;
};

} // namespace pylune::bench
