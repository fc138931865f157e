// End-to-end: the settings that libvips, its codecs and GLib read from the environment
// change nothing the program prints or writes, and no run writes outside its save folder.
#include "ProgramRun.h"
#include "TemporaryTree.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::string out;
    int exitStatus = -1;
    std::map<std::string, std::string> written;
    std::set<std::string> leftInWorkingFolder;
};

class Environment : public ::testing::Test {
protected:
    void SetUp() override {
        work = tree.makeFolder("work");
        // A truncated JPEG makes libvips warn while it decodes.
        const std::string jpeg = readFile(samples + "holiday/2025/sunset.jpeg");
        tree.write("damaged/cut.jpg", jpeg.substr(0, jpeg.size() / 3));
    }

    // The size query and the resize of samples/, and the resize of the damaged image, each
    // from the empty working folder, with these entries added to the environment.
    std::vector<Outcome> runAll(const std::vector<std::string>& environment) const {
        const std::string save = tree.folder() + "save/";
        const std::vector<std::string> commands[] = {
            {samples},
            {samples, save, "50%"},
            {tree.folder() + "damaged/", save, "50%"},
        };
        std::vector<Outcome> outcomes;
        for (const auto& arguments : commands) {
            fs::remove_all(save);
            fs::remove_all(work);
            fs::create_directory(work);
            ProgramRun run;
            run.arguments = arguments;
            run.workingFolder = work.string();
            run.environment = environment;
            const ProgramResult result = run.run();
            outcomes.push_back({result.out, result.exitStatus,
                                fs::exists(save) ? filesBelow(save) : decltype(Outcome::written)(),
                                entriesBelow(work)});
        }
        return outcomes;
    }

    const std::string samples = TAVRO_SOURCE_DIR "/samples/";
    TemporaryTree tree;
    fs::path work;
};

} // namespace

TEST_F(Environment, LibrarySettingsChangeNothing) {
    const std::vector<Outcome> plain = runAll({});
    // samples/scans/fake.png is no image.
    ASSERT_EQ(plain[1].exitStatus, 3) << plain[1].out;
    ASSERT_NE(plain[1].written.count("holiday/stamp.bmp"), 0u) << plain[1].out;
    // What libvips, its BMP codec or GLib would do with each.
    const char* const settings[] = {
        "VIPS_BLOCK_UNTRUSTED=1", // skip every BMP
        "VIPS_CONCURRENCY=7",     // threads per image
        "VIPS_NOVECTOR=1",        // vector code
        "VIPS_MAX_THREADS=1",     // starve the parallel walk: files fail
        "VIPS_INFO=1",            // info lines on standard output
        "VIPS_PROFILE=1",         // vips-profile.txt in the working folder
        "VIPS_PROGRESS=1",        // progress lines on standard output
        "VIPS_TRACE=1",           // operation trace on standard output
        "VIPS_STALL=1",           // a stall message on standard output
        "VIPS_WARNING=1",         // warning output
        "VIPS_DISC_THRESHOLD=1",  // decode pictures into temporary files
        "VIPSHOME=/nonexistent",  // find no modules: no BMP codec
        "MAGICK_WIDTH_LIMIT=10",  // refuse BMPs wider than 10 pixels
        "G_MESSAGES_DEBUG=all",   // GLib's info and debug lines on standard output
        "G_DEBUG=fatal-warnings", // end the run at the first decoder warning
        "OMP_NUM_THREADS=1",      // the GIF quantiser's team, which shapes its palette
        "OMP_NUM_THREADS=4,2",    // a larger team
        "OMP_THREAD_LIMIT=3",     // a larger limit
    };
    for (const char* setting : settings) {
        SCOPED_TRACE(setting);
        const std::vector<Outcome> outcomes = runAll({setting});
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            SCOPED_TRACE("command " + std::to_string(i));
            EXPECT_EQ(outcomes[i].out, plain[i].out);
            EXPECT_EQ(outcomes[i].exitStatus, plain[i].exitStatus);
            EXPECT_EQ(outcomes[i].written, plain[i].written);
            EXPECT_EQ(outcomes[i].leftInWorkingFolder, std::set<std::string>());
        }
    }
}
