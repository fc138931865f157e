// A fresh temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

class TemporaryTree {
public:
    TemporaryTree();
    ~TemporaryTree();
    TemporaryTree(const TemporaryTree&) = delete;
    TemporaryTree& operator=(const TemporaryTree&) = delete;

    const std::filesystem::path& root() const { return rootPath; }
    // The root as text with a trailing '/', for use as a folder argument.
    std::string folder() const { return rootPath.string() + "/"; }

    // Writes a file (making its parent folders) and returns its path.
    std::filesystem::path write(std::string_view relative, std::string_view bytes) const;
    std::filesystem::path makeFolder(std::string_view relative) const;

private:
    std::filesystem::path rootPath;
};

std::string readFile(const std::filesystem::path& path);

// Every regular file below root, by path relative to root, with its bytes.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root);
// Every entry below root by relative path, folders marked with a trailing '/'.
std::set<std::string> entriesBelow(const std::filesystem::path& root);
