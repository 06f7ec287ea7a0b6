// Makes a folder of many entries for with-phone's --storage, as a phone's camera folder holds
// them (CameraFolder.h). Every file is sparse (its size is a hole), so a hundred thousand of them cost the
// disk next to nothing and the virtual phone serves them as patterned objects. Run by hand:
//   build/bench/pylune-make-big-folder DIR [COUNT]
// makes DIR/Big with COUNT entries (100,000 unless given).

#include "CameraFolder.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: pylune-make-big-folder DIR [COUNT]\n";
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "Big";
    const std::size_t count = argc > 2 ? std::stoul(argv[2]) : 100'000;
    std::filesystem::create_directories(folder);
    pylune::bench::CameraFolder camera;
    for (std::size_t index = 0; index < count; ++index) {
        const auto entry = camera.next();
        const std::filesystem::path path = folder / entry.name;
        const timespec times[2] = {{entry.modified, 0}, {entry.modified, 0}};
        if (entry.isFolder) {
            std::filesystem::create_directory(path);
        } else {
            const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (descriptor < 0 || ::ftruncate(descriptor, static_cast<off_t>(entry.size)) != 0) {
                std::perror(path.c_str());
                return 1;
            }
            ::close(descriptor);
        }
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    std::cout << folder.string() << ": " << count << " entries\n";
    return 0;
}
