/*
 * Checks a directory search: getFirst opens or restarts it, getNext moves on until it fails, and a
 * finder with no open search leaves the caller's record alone. The tests fill the record with a
 * known byte before a call, which tells an untouched record from one that was cleared. Every
 * fixture test gets its own small photo tree, and whole searches are compared as ordered lists.
 */
#include "WFileFinder.h"
#include "TemporaryTree.h"
#include "TextCodec.h"
#include "WFileFindData.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

using Korin::WFileFindData;
using Korin::WFileFinder;

namespace {

// Checks the raw bytes rather than the fields, so the unused tail of the name buffers must be zero
// too.
bool isZeroed(const WIN32_FIND_DATAW& data) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&data);
    for (std::size_t i = 0; i < sizeof data; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

WIN32_FIND_DATAW marked() {
    WIN32_FIND_DATAW data;
    // The fill byte is not zero, so a marked record can never pass as a cleared one.
    std::memset(&data, 0x5A, sizeof data);
    return data;
}

bool isMarked(const WIN32_FIND_DATAW& data) {
    const WIN32_FIND_DATAW mark = marked();
    return std::memcmp(&data, &mark, sizeof data) == 0;
}

struct Entry {
    std::wstring name;
    bool directory;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> listFrom(WFileFinder& finder) {
    std::vector<Entry> entries;
    WIN32_FIND_DATAW data;
    if (finder.getFirst(data)) {
        // getFirst already delivers an entry, so it is stored before getNext is asked. A search
        // that cannot open gives an empty list.
        do {
            entries.push_back({data.cFileName, WFileFindData(data).isDirectory()});
        } while (finder.getNext(data));
    }
    return entries;
}

// Opens the search and moves on by `more` entries; the name of the entry reached.
std::wstring nameAfter(WFileFinder& finder, WIN32_FIND_DATAW& data, int more) {
    if (!finder.getFirst(data)) {
        return L"<no search>";
    }
    // With more = 0 the first entry is returned; with 2 the search passes "." and ".." and returns
    // the third.
    for (int i = 0; i < more; ++i) {
        if (!finder.getNext(data)) {
            return L"<ended>";
        }
    }
    return data.cFileName;
}

// photos/ holds a folder whose name has dots and a file.
class FinderTree : public ::testing::Test {
protected:
    void SetUp() override {
        tree.makeFolder("photos/my.photos.v2");
        tree.write("photos/x.jpg", "x");
        tree.write("photos/my.photos.v2/inner.png", "x");
        photos = TextCodec::decodeUtf8(tree.root().string()) + L"/photos/";
    }

    TemporaryTree tree;
    std::wstring photos;
    // The order matters in the comparison: the two dot entries first, then the names.
    const std::vector<Entry> photosEntries = {
        {L".", true}, {L"..", true}, {L"my.photos.v2", true}, {L"x.jpg", false}};
};

} // namespace

TEST(WFileFindData, DirectoryIsTheAttributeBit0x10) {
    struct BitCase {
        DWORD attributes;
        bool directory;
    };
    // The bit is masked, not compared as a whole: 0x430 is a directory, while every bit except
    // 0x10 is not.
    const BitCase cases[] = {{0x10, true},  {0x10 | 0x20 | 0x400, true},
                             {0x80, false}, {0x20, false},
                             {0, false},    {~DWORD{0x10}, false}};
    for (const BitCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        WIN32_FIND_DATAW data{};
        data.dwFileAttributes = c.attributes;
        EXPECT_EQ(WFileFindData(data).isDirectory(), c.directory);
    }
}

TEST_F(FinderTree, PatternThatMatchesNothingLeavesTheFinderClosed) {
    WFileFinder finder((photos + L"missing/*.*").c_str());
    WIN32_FIND_DATAW data = marked();
    EXPECT_FALSE(finder.getFirst(data));
    EXPECT_TRUE(isZeroed(data));
    // Marked again because the failed getFirst cleared the record; getNext must now leave it
    // alone.
    data = marked();
    EXPECT_FALSE(finder.getNext(data));
    EXPECT_TRUE(isMarked(data)) << "a closed finder asked the system for an entry";

    // Constructing a finder does not open the search, so getNext fails here just as after a failed
    // getFirst.
    WFileFinder neverOpened((photos + L"*.*").c_str());
    EXPECT_FALSE(neverOpened.getNext(data));
    EXPECT_TRUE(isMarked(data));
}

TEST_F(FinderTree, ListsEveryEntryOfItsOwnCopyOfThePattern) {
    std::wstring pattern = photos + L"*.*";
    WFileFinder finder(pattern.c_str());
    // Overwrites the caller's text at the same length. A finder that had kept the pointer would
    // now search for question marks.
    pattern.assign(pattern.size(), L'?');
    EXPECT_EQ(listFrom(finder), photosEntries);
}

TEST_F(FinderTree, AfterTheLastEntryGetNextFailsOnceAndThenStaysClosed) {
    WFileFinder finder((photos + L"my.photos.v2/*").c_str());
    WIN32_FIND_DATAW data;
    ASSERT_EQ(nameAfter(finder, data, 2), L"inner.png");
    EXPECT_FALSE(WFileFindData(data).isDirectory());
    // The call that runs off the end clears the record and closes the search; the one after it no
    // longer touches the record.
    data = marked();
    EXPECT_FALSE(finder.getNext(data));
    EXPECT_TRUE(isZeroed(data));
    data = marked();
    EXPECT_FALSE(finder.getNext(data));
    EXPECT_TRUE(isMarked(data));
}

TEST_F(FinderTree, GetFirstRestartsAnOpenOrFinishedSearch) {
    WFileFinder finder((photos + L"*.*").c_str());
    WIN32_FIND_DATAW data;
    ASSERT_EQ(nameAfter(finder, data, 2), L"my.photos.v2");
    // The search stands at its third entry here, yet the list begins at "." again. The second
    // listing restarts one that has run to its end.
    EXPECT_EQ(listFrom(finder), photosEntries);
    EXPECT_EQ(listFrom(finder), photosEntries);
}

TEST_F(FinderTree, DirectoryWithDotsInItsNameIsListedAsDirectory) {
    WFileFinder finder((photos + L"my.photos.v2/*.*").c_str());
    EXPECT_EQ(listFrom(finder),
              (std::vector<Entry>{{L".", true}, {L"..", true}, {L"inner.png", false}}));
}

TEST_F(FinderTree, MovingHandsOverTheOpenSearch) {
    WFileFinder first((photos + L"*.*").c_str());
    WIN32_FIND_DATAW data;
    ASSERT_TRUE(first.getFirst(data));
    WFileFinder second(std::move(first));
    // The moved-from finder is closed, and the new owner continues after ".", which was already
    // delivered.
    EXPECT_FALSE(first.getNext(data));
    ASSERT_TRUE(second.getNext(data));
    EXPECT_EQ(std::wstring(data.cFileName), L"..");

    WFileFinder third((photos + L"my.photos.v2/*.*").c_str());
    ASSERT_TRUE(third.getFirst(data));
    // The target has a search of its own open in the inner folder. It gives that up and takes over
    // the position in photos, where the third entry comes next.
    third = std::move(second);
    ASSERT_TRUE(third.getNext(data));
    EXPECT_EQ(std::wstring(data.cFileName), L"my.photos.v2");
    EXPECT_FALSE(second.getNext(data));
    // The pattern moves along with the search: a restart lists photos, not the inner folder.
    EXPECT_EQ(listFrom(third), photosEntries);
}
