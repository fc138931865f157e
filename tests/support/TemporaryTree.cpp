/*
 * Gives a test its own folder on disk and reads folders back as maps and sets that can be compared
 * whole. The constructor makes the folder, write and makeFolder fill it, and the destructor takes
 * it away, so paths into it are good only while the object lives.
 */
#include "TemporaryTree.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

TemporaryTree::TemporaryTree() {
    // mkdtemp replaces the X's in place, so it needs this writable string, which holds the real
    // name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    rootPath = pattern;
}

TemporaryTree::~TemporaryTree() {
    std::error_code ignored;
    // Tests may leave read-only folders behind; make them writable so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(rootPath, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(rootPath, ignored);
}

std::filesystem::path TemporaryTree::write(std::string_view relative,
                                           std::string_view bytes) const {
    const std::filesystem::path path = rootPath / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::filesystem::path TemporaryTree::makeFolder(std::string_view relative) const {
    const std::filesystem::path path = rootPath / relative;
    std::filesystem::create_directories(path);
    return path;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    if (std::filesystem::exists(root)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                files[std::filesystem::relative(entry.path(), root).string()] =
                    readFile(entry.path());
            }
        }
    }
    return files;
}

// Unlike filesBelow, this throws when root does not exist. A link to a folder gets the '/' too,
// but is not entered.
std::set<std::string> entriesBelow(const std::filesystem::path& root) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        names.insert(std::filesystem::relative(entry.path(), root).string() +
                     (entry.is_directory() ? "/" : ""));
    }
    return names;
}
