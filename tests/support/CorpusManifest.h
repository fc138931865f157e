// The shared image corpus's manifest, and the committed fixtures' in the same layout: one
// row for each file, with the format, whether the file must load, must be refused or may do
// either, and its size where the row gives one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct CorpusFile {
    std::string path; // relative to the corpus folder
    std::string format;
    std::string expected; // load, refuse or either
    int width = 0;        // 0 when the manifest gives none
    int height = 0;
};

// The rows of corpus/MANIFEST.tsv in file order; with a suite, only the files below that
// folder. Empty when there is no manifest.
std::vector<CorpusFile> readCorpusManifest(const std::filesystem::path& corpus,
                                           const std::string& suite = "");

// The committed codec fixtures (tests/fixtures), listed under the suite "codecs".
const std::filesystem::path& committedFixtures();

// The folder whose manifest lists suite: the committed fixtures for "codecs", else the
// shared corpus.
std::filesystem::path suiteFolder(const std::string& suite);

// Whether the shared corpus is present (its manifest can be read).
bool corpusPresent();

// "codecs" and then, where the shared corpus is present, the corpus suites given; without
// the corpus, says once that only the committed fixtures are read.
std::vector<const char*> suitesPresent(std::vector<const char*> corpusSuites);
