// The count of a tree's images: files of a known ending in every folder below it, a
// shard's own with a shard, a link back up the tree walked once.
#include "ImageCount.h"
#include "TemporaryTree.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using Korin::ImageCount;
using Korin::ImageTransformer;
using Korin::Shard;

TEST(ImageCount, CountsTheImagesTheWalkMeets) {
    TemporaryTree tree;
    const std::vector<std::string> images = {
        "a.jpg", "B.PNG", "sub/c.gif", "sub/deep/d.tif", ".hidden/e.bmp", "folder.png/f.jpeg"};
    for (const std::string& image : images) {
        tree.write("images/" + image, "not decoded");
    }
    tree.write("images/notes.txt", "");
    tree.write("images/sub/noending", "");
    tree.makeFolder("images/empty");
    std::filesystem::create_directory_symlink("..", tree.root() / "images/sub/deep/up");
    tree.write("elsewhere/g.png", "not decoded");
    std::filesystem::create_directory_symlink(tree.root() / "elsewhere",
                                              tree.root() / "images/linked.jpg");
    const ImageTransformer formats;
    const std::string folder = tree.folder() + "images/";
    const std::wstring wide(folder.begin(), folder.end());

    // linked.jpg is a folder (a link to one), and up leads back up the tree.
    EXPECT_EQ(ImageCount::count(formats, wide.c_str(), std::nullopt), 7);

    const Shard shard(1, 2);
    int owned = 0;
    for (const std::string& image : images) {
        owned += shard.owns(std::wstring(image.begin(), image.end())) ? 1 : 0;
    }
    owned += shard.owns(L"linked.jpg/g.png") ? 1 : 0;
    EXPECT_EQ(ImageCount::count(formats, wide.c_str(), shard), owned);

    EXPECT_EQ(ImageCount::count(formats, (wide + L"missing/").c_str(), std::nullopt), 0);
}
