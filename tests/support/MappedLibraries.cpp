// Linked into a build of the program for the tests of what a run loads: as the process
// ends, the libvips and GLib files it has mapped are appended to the file that
// TAVRO_TEST_MAPS names.
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace {

struct MapsAtExit {
    ~MapsAtExit() {
        const char* report = std::getenv("TAVRO_TEST_MAPS");
        if (report == nullptr) {
            return;
        }
        std::ifstream maps("/proc/self/maps");
        std::set<std::string> files;
        for (std::string line; std::getline(maps, line);) {
            const std::size_t slash = line.find('/');
            if (slash != std::string::npos && (line.find("libvips") != std::string::npos ||
                                               line.find("libglib") != std::string::npos)) {
                files.insert(line.substr(slash));
            }
        }
        std::ofstream out(report, std::ios::app);
        for (const std::string& file : files) {
            out << file << '\n';
        }
    }
};

const MapsAtExit mapsAtExit;

} // namespace
