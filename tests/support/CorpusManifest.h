// The shared image corpus's manifest: one row for each file, with the format, whether the
// file must load, must be refused or may do either, and its size where the row gives one.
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
