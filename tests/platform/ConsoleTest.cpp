/*
 * Prints wide and narrow text through the console while a scoped capture collects the bytes, then
 * compares them exactly. Order, encoding, long lines and nested captures are covered.
 */
#include "Console.h"
#include "ConsoleCapture.h"

#include <gtest/gtest.h>
#include <string>

TEST(Console, WideAndNarrowPrintsShareOneStreamInOrder) {
    ConsoleCapture capture;
    Console::wprintf(L"SourceFileNames=%ls\n", L"dir/*.*");
    Console::printf("Exception{\nMessage:%s\n", "x");
    Console::wprintf(L"%d%%\n", 50);
    EXPECT_EQ(capture.text(), "SourceFileNames=dir/*.*\nException{\nMessage:x\n50%\n");
}

TEST(Console, EscapedBytesAreWrittenBackAndLongLinesKeptWhole) {
    ConsoleCapture capture;
    // The lone surrogate 0xDCFF stands for the raw byte 0xFF, while U+00FC becomes the two bytes
    // C3 BC.
    const std::wstring name = std::wstring(L"a") + wchar_t(0xDCFF) + L"\u00FC";
    Console::wprintf(L"[%ls]", name.c_str());
    EXPECT_EQ(capture.take(), "[a\xFF\xC3\xBC]"); // tests run under a UTF-8 locale
    const std::wstring longText(100000, L'x');
    Console::wprintf(L"%ls\n", longText.c_str());
    // The six bytes handed out by take() must not be counted again.
    EXPECT_EQ(capture.text().size(), 100001u);
}

TEST(Console, CapturesNest) {
    ConsoleCapture outer;
    {
        ConsoleCapture inner;
        Console::printf("inner");
        EXPECT_EQ(inner.text(), "inner");
    }
    Console::printf("outer");
    EXPECT_EQ(outer.text(), "outer");
}
