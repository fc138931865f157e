/*
 * Turns a tab-separated manifest into CorpusFile rows and decides which folder and suites a test
 * reads: "codecs" belongs to the committed fixtures, every other suite to the folder
 * TAVRO_CORPUS_DIR. The paths in the rows stay as the manifest gives them, so a caller joins them
 * to the folder it passed in.
 */
#include "CorpusManifest.h"

#include <cstdio>
#include <fstream>
#include <sstream>

std::vector<CorpusFile> readCorpusManifest(const std::filesystem::path& corpus,
                                           const std::string& suite) {
    std::vector<CorpusFile> files;
    std::ifstream manifest(corpus / "MANIFEST.tsv");
    std::string line;
    std::getline(manifest, line); // the column names
    while (std::getline(manifest, line)) {
        std::vector<std::string> columns;
        std::stringstream row(line);
        for (std::string column; std::getline(row, column, '\t');) {
            columns.push_back(column);
        }
        // The slash makes this a whole-folder match: suite "gif" takes "gif/a.gif" but not
        // "gif2/a.gif". Blank and short rows are dropped before columns[0] to columns[4] are used.
        if (columns.size() < 5 || (!suite.empty() && columns[0].rfind(suite + "/", 0) != 0)) {
            continue;
        }
        CorpusFile file{columns[0], columns[1], columns[2]};
        // Width and height count only as a pair: with either one empty, both stay 0. Text that is
        // no number makes stoi throw.
        if (!columns[3].empty() && !columns[4].empty()) {
            file.width = std::stoi(columns[3]);
            file.height = std::stoi(columns[4]);
        }
        files.push_back(file);
    }
    return files;
}

const std::filesystem::path& committedFixtures() {
    static const std::filesystem::path folder =
        std::filesystem::path(TAVRO_SOURCE_DIR) / "tests" / "fixtures";
    return folder;
}

std::filesystem::path suiteFolder(const std::string& suite) {
    return suite == "codecs" ? committedFixtures() : std::filesystem::path(TAVRO_CORPUS_DIR);
}

bool corpusPresent() {
    return std::filesystem::exists(std::filesystem::path(TAVRO_CORPUS_DIR) / "MANIFEST.tsv");
}

std::vector<const char*> suitesPresent(std::vector<const char*> corpusSuites) {
    std::vector<const char*> suites = {"codecs"};
    if (corpusPresent()) {
        suites.insert(suites.end(), corpusSuites.begin(), corpusSuites.end());
    } else {
        // Initialising a static local runs the lambda on the first pass only, so the notice
        // appears once per process.
        static const bool said = [] {
            std::printf("[ INFO     ] corpus not found at %s: its suites are left out, the "
                        "committed fixtures read\n",
                        TAVRO_CORPUS_DIR);
            return true;
        }();
        (void)said;
    }
    return suites;
}
