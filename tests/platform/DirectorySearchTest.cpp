#include "FileServices.h"
#include "TemporaryTree.h"
#include "TextCodec.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::wstring wide(const fs::path& path) {
    return TextCodec::decodeUtf8(path.string());
}

struct Listed {
    std::wstring name;
    bool directory;
};

// Every entry that one search delivers, in order; empty when the search cannot start.
std::vector<Listed> listAll(const std::wstring& pattern) {
    std::vector<Listed> entries;
    WIN32_FIND_DATAW data;
    const HANDLE handle = FindFirstFileW(pattern.c_str(), &data);
    if (handle == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        entries.push_back(
            {data.cFileName, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileW(handle, &data));
    EXPECT_EQ(FindClose(handle), TRUE);
    return entries;
}

std::vector<std::wstring> namesOf(const std::vector<Listed>& entries) {
    std::vector<std::wstring> names;
    for (const Listed& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

enum class Kind { Missing, File, Directory };

Kind kindOf(DWORD attributes) {
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return Kind::Missing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Directory : Kind::File;
}

// dir/, file.txt, dirlink -> dir, filelink -> file.txt, dangling -> nowhere.
class FileServices : public ::testing::Test {
protected:
    void SetUp() override {
        tree.makeFolder("dir");
        tree.write("file.txt", "12345");
        fs::create_directory_symlink(tree.root() / "dir", tree.root() / "dirlink");
        fs::create_symlink(tree.root() / "file.txt", tree.root() / "filelink");
        fs::create_symlink(tree.root() / "nowhere", tree.root() / "dangling");
    }
    std::wstring path(const wchar_t* relative) const {
        return wide(tree.root()) + PATH_SEPARATOR + relative;
    }

    TemporaryTree tree;
};

struct AttributeCase {
    const wchar_t* relative;
    Kind kind;
};

const AttributeCase kAttributeCases[] = {
    {L"dir", Kind::Directory},      {L"dir/", Kind::Directory},    {L"file.txt", Kind::File},
    {L"dirlink", Kind::Directory},  {L"filelink", Kind::File},     {L"dangling", Kind::File},
    {L"missing", Kind::Missing},    {L"missing/x", Kind::Missing}, {L"file.txt/", Kind::Missing},
    {L"file.txt/x", Kind::Missing},
};

} // namespace

TEST_F(FileServices, AttributesTellDirectoriesFromFilesAndMissingNames) {
    for (const AttributeCase& c : kAttributeCases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(kindOf(GetFileAttributesW(path(c.relative).c_str())), c.kind);
    }
    EXPECT_EQ(GetFileAttributesW(L""), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
}

struct CreateCase {
    const wchar_t* relative;
    BOOL created;
};

const CreateCase kCreateCases[] = {
    {L"new", TRUE},       {L"trailing/", TRUE},    {L"dir", FALSE},        {L"file.txt", FALSE},
    {L"dangling", FALSE}, {L"missing/new", FALSE}, {L"file.txt/x", FALSE},
};

TEST_F(FileServices, CreatesOneDirectoryOnlyWhereTheNameIsFree) {
    for (const CreateCase& c : kCreateCases) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(CreateDirectoryW(path(c.relative).c_str(), nullptr), c.created);
        if (c.created) {
            EXPECT_TRUE(fs::is_directory(TextCodec::encodeUtf8(path(c.relative))));
        }
    }
    EXPECT_FALSE(fs::exists(tree.root() / "missing"));
    EXPECT_TRUE(fs::is_regular_file(tree.root() / "file.txt"));

    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    EXPECT_EQ(CreateDirectoryW(path(L"secured").c_str(), &attributes), TRUE);
    EXPECT_TRUE(fs::is_directory(tree.root() / "secured"));
    EXPECT_EQ(CreateDirectoryW(L"", nullptr), FALSE);
    EXPECT_EQ(CreateDirectoryW(nullptr, nullptr), FALSE);
}

TEST_F(FileServices, ListsEveryEntryWithLinksFollowed) {
    const std::vector<Listed> entries = listAll(path(L"*.*"));
    ASSERT_EQ(entries.size(), 7u);
    const Listed expected[] = {{L".", true},        {L"..", true},      {L"dangling", false},
                               {L"dir", true},      {L"dirlink", true}, {L"file.txt", false},
                               {L"filelink", false}};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].directory, expected[i].directory);
    }
    EXPECT_EQ(namesOf(listAll(path(L"*"))), namesOf(entries));
}

TEST(DirectorySearch, SortsNamesWithOnlyAsciiLettersFolded) {
    TemporaryTree tree;
    const std::vector<std::wstring> sorted = {
        L".",     L"..",     L"_x",      L"A.png", L"a_b.png",    L"ab.png",    L"B.jpg",
        L"b.jpg", L"b.JPG0", L"Sub.dir", L"zeta",  L"\u00C9.png", L"\u00E9.png"};
    for (auto name = sorted.rbegin(); name != sorted.rend(); ++name) {
        if (*name != L"." && *name != L"..") {
            tree.write(TextCodec::encodeUtf8(*name), "x");
        }
    }
    EXPECT_EQ(namesOf(listAll(wide(tree.root()) + L"/*.*")), sorted);
}

TEST(DirectorySearch, DeliversTheRecordOfEachEntry) {
    TemporaryTree tree;
    tree.write("six.txt", "123456");
    WIN32_FIND_DATAW data;
    std::memset(&data, 0x5A, sizeof data);
    const HANDLE handle = FindFirstFileW((wide(tree.root()) + L"/*.*").c_str(), &data);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(data.cFileName), L".");
    EXPECT_EQ(data.cAlternateFileName[0], L'\0');
    ASSERT_EQ(FindNextFileW(handle, &data), TRUE);
    ASSERT_EQ(FindNextFileW(handle, &data), TRUE);
    EXPECT_EQ(std::wstring(data.cFileName), L"six.txt");
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.nFileSizeLow, 6u);
    EXPECT_EQ(FindClose(handle), TRUE);
}

TEST(DirectorySearch, EndsAfterTheLastEntryAndRefusesClosedHandles) {
    TemporaryTree tree;
    WIN32_FIND_DATAW data;
    const HANDLE handle = FindFirstFileW((wide(tree.root()) + L"/*.*").c_str(), &data);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindNextFileW(handle, &data), TRUE);
    EXPECT_EQ(std::wstring(data.cFileName), L"..");
    EXPECT_EQ(FindNextFileW(handle, &data), FALSE);
    EXPECT_EQ(FindNextFileW(handle, &data), FALSE);
    EXPECT_EQ(FindNextFileW(handle, nullptr), FALSE);
    EXPECT_EQ(FindClose(handle), TRUE);
    EXPECT_EQ(FindClose(handle), FALSE);
    EXPECT_EQ(FindNextFileW(handle, &data), FALSE);
    EXPECT_EQ(FindNextFileW(INVALID_HANDLE_VALUE, &data), FALSE);
    EXPECT_EQ(FindClose(INVALID_HANDLE_VALUE), FALSE);
    EXPECT_EQ(FindClose(nullptr), FALSE);
}

TEST_F(FileServices, FindsNothingInMissingFoldersFilesAndForUnmatchedPatterns) {
    const std::wstring patterns[] = {path(L"missing/*.*"), path(L"file.txt/*.*"),
                                     path(L"dangling/*"), path(L"*.png"), L""};
    for (const std::wstring& pattern : patterns) {
        SCOPED_TRACE(TextCodec::encodeUtf8(pattern));
        WIN32_FIND_DATAW data;
        EXPECT_EQ(FindFirstFileW(pattern.c_str(), &data), INVALID_HANDLE_VALUE);
    }
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFileW(path(L"*.*").c_str(), nullptr), INVALID_HANDLE_VALUE);
}

// The folder can be passed through but not read. Root reads every folder, so as root the
// check runs in a child process that has given up root.
TEST(DirectorySearch, RefusesAFolderThatCannotBeRead) {
    TemporaryTree tree;
    fs::permissions(tree.root(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path locked = tree.makeFolder("locked");
    tree.write("locked/inside.png", "x");
    ASSERT_EQ(chmod(locked.c_str(), 0311), 0);
    const std::wstring folder = wide(locked);
    const auto refused = [&folder] {
        WIN32_FIND_DATAW data;
        return GetFileAttributesW(folder.c_str()) == FILE_ATTRIBUTE_DIRECTORY &&
               FindFirstFileW((folder + L"/*.*").c_str(), &data) == INVALID_HANDLE_VALUE;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(refused());
        return;
    }
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        const unsigned nobody = 65534;
        if (setgid(nobody) != 0 || setuid(nobody) != 0) {
            _exit(2);
        }
        _exit(refused() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "cannot give up root here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(DirectorySearch, ListsTheRootAndTheCurrentFolder) {
    const std::vector<std::wstring> root = namesOf(listAll(L"/*"));
    EXPECT_NE(std::find(root.begin(), root.end(), L"."), root.end());
    EXPECT_NE(std::find(root.begin(), root.end(), L".."), root.end());

    TemporaryTree tree;
    tree.write("here.png", "x");
    const std::string saved = fs::current_path();
    ASSERT_EQ(chdir(tree.root().c_str()), 0);
    const std::vector<std::wstring> current = namesOf(listAll(L"*.*"));
    ASSERT_EQ(chdir(saved.c_str()), 0);
    EXPECT_EQ(current, (std::vector<std::wstring>{L".", L"..", L"here.png"}));
}

// a/b/d holds links to itself, to each folder above it, to a folder beside the chain and
// through a second link back into the chain.
TEST(DirectorySearch, ALinkBackUpTheListedPathIsNoDirectory) {
    TemporaryTree tree;
    const fs::path a = tree.makeFolder("a");
    tree.makeFolder("a/b/d");
    tree.makeFolder("a/x/y");
    const fs::path d = a / "b/d";
    fs::create_directory_symlink(d, d / "self");
    fs::create_directory_symlink(a / "b", d / "parent");
    fs::create_directory_symlink(a, d / "top");
    fs::create_directory_symlink(tree.root(), d / "root");
    fs::create_directory_symlink(a / "x", d / "beside");
    fs::create_directory_symlink(d / "parent", a / "x/hop");
    fs::create_directory_symlink(a / "x/hop", d / "twice");

    const std::vector<Listed> entries = listAll(wide(d) + L"/*.*");
    const Listed expected[] = {{L".", true},       {L"..", true},    {L"beside", true},
                               {L"parent", false}, {L"root", false}, {L"self", false},
                               {L"top", false},    {L"twice", false}};
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].name, expected[i].name);
        EXPECT_EQ(entries[i].directory, expected[i].directory);
    }

    // A walk down every reported directory ends, whichever links it passes through.
    int folders = 0;
    std::function<void(const std::wstring&, int)> walk = [&](const std::wstring& folder,
                                                             int depth) {
        ASSERT_LT(depth, 32) << TextCodec::encodeUtf8(folder);
        ++folders;
        for (const Listed& entry : listAll(folder + L"*.*")) {
            if (entry.directory && entry.name != L"." && entry.name != L"..") {
                walk(folder + entry.name + L"/", depth + 1);
            }
        }
    };
    walk(wide(a) + L"/", 0);
    EXPECT_GT(folders, 5);
}

TEST(DirectorySearch, HandsBackNamesThatAreNotUtf8) {
    TemporaryTree tree;
    tree.write("bad\xFF\xFE.png", "pixels");
    tree.write("M\xC3\xBCll.png", "other");
    const std::wstring badName = std::wstring(L"bad") + wchar_t(0xDCFF) + wchar_t(0xDCFE) + L".png";
    const std::wstring folder = wide(tree.root()) + PATH_SEPARATOR;

    const std::vector<std::wstring> names = namesOf(listAll(folder + L"*.*"));
    ASSERT_EQ(names, (std::vector<std::wstring>{L".", L"..", badName, L"M\u00FCll.png"}));
    const std::wstring listedPath = folder + names[2];
    EXPECT_EQ(kindOf(GetFileAttributesW(listedPath.c_str())), Kind::File);
    EXPECT_EQ(readFile(TextCodec::encodeUtf8(listedPath)), "pixels");
}

TEST(DirectorySearch, HandlesAreIndependentAcrossSearchesAndThreads) {
    TemporaryTree tree;
    tree.write("one/a.png", "x");
    tree.write("two/b.png", "x");
    tree.write("two/c.png", "x");
    const std::wstring root = wide(tree.root());

    WIN32_FIND_DATAW first;
    WIN32_FIND_DATAW second;
    const HANDLE one = FindFirstFileW((root + L"/one/*").c_str(), &first);
    const HANDLE two = FindFirstFileW((root + L"/two/*").c_str(), &second);
    ASSERT_NE(one, INVALID_HANDLE_VALUE);
    ASSERT_NE(two, INVALID_HANDLE_VALUE);
    EXPECT_NE(one, two);
    std::vector<std::wstring> fromOne;
    std::vector<std::wstring> fromTwo;
    bool moreOne = true;
    bool moreTwo = true;
    while (moreOne || moreTwo) {
        if (moreOne) {
            fromOne.push_back(first.cFileName);
            moreOne = FindNextFileW(one, &first) == TRUE;
        }
        if (moreTwo) {
            fromTwo.push_back(second.cFileName);
            moreTwo = FindNextFileW(two, &second) == TRUE;
        }
    }
    EXPECT_EQ(FindClose(one), TRUE);
    EXPECT_EQ(FindClose(two), TRUE);
    EXPECT_EQ(fromOne, (std::vector<std::wstring>{L".", L"..", L"a.png"}));
    EXPECT_EQ(fromTwo, (std::vector<std::wstring>{L".", L"..", L"b.png", L"c.png"}));

    const std::vector<std::wstring> expected = namesOf(listAll(root + L"/two/*.*"));
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                if (namesOf(listAll(root + L"/two/*.*")) != expected) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}
