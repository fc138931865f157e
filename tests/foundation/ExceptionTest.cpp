/*
 * Checks how an exception builds, keeps and reports its message. A constructor with the number
 * first formats the text, wide or narrow, while one with the text first copies it as it is; either
 * way getMessage returns narrow text. Reports go to the console, so the tests capture it around
 * dump or display and compare the text.
 */
#include "Exception.h"
#include "ConsoleCapture.h"
#include "OutOfMemoryException.h"

#include <clocale>
#include <gtest/gtest.h>
#include <string>

using Korin::Exception;
using Korin::OutOfMemoryException;

namespace {

std::string reportOf(Exception& exception) {
    // The capture must be in place before dump writes.
    ConsoleCapture capture;
    exception.dump();
    return capture.take();
}

// Sets a locale for one test and restores the previous one.
class ScopedLocale {
public:
    // With a null name setlocale only returns the current setting. It is copied because a later
    // setlocale call may overwrite the returned text.
    explicit ScopedLocale(const char* name) : previous(std::setlocale(LC_ALL, nullptr)) {
        std::setlocale(LC_ALL, name);
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, previous.c_str()); }

private:
    std::string previous;
};

} // namespace

TEST(Exception, ReportHasFiveLinesWithZeroNumbers) {
    Exception exception(0, L"Exception: Not found an imageFolder: %ls", L"../images/");
    EXPECT_EQ(reportOf(exception), "Exception{\nMessage:Exception: Not found an imageFolder: "
                                   "../images/\nErrorNo:0x00000000\nHRESULT:0x00000000\n}\n");
}

TEST(Exception, MessageEndingInALineBreakShowsAnEmptyLine) {
    // The report adds its own line break after the message, so one that already ends in a break
    // leaves an empty line.
    Exception exception(0, L"Invalid SaveFolder: SaveFolder '%ls' must end with '/'\n", L"out");
    EXPECT_EQ(reportOf(exception),
              "Exception{\nMessage:Invalid SaveFolder: SaveFolder 'out' "
              "must end with '/'\n\nErrorNo:0x00000000\nHRESULT:0x00000000\n}\n");
}

TEST(Exception, NarrowAndCopyingConstructorsAndErrorNumber) {
    Exception narrow(0, "Exception: Invalid resizing resizeParameter: %s", "50");
    EXPECT_STREQ(narrow.getMessage(), "Exception: Invalid resizing resizeParameter: 50");
    // With the text first, percent signs are plain characters and no argument is looked for.
    Exception copied("100% as typed %s", 7);
    EXPECT_STREQ(copied.getMessage(), "100% as typed %s");
    EXPECT_EQ(copied.getErrorNo(), 7);
    EXPECT_NE(reportOf(copied).find("ErrorNo:0x00000007\n"), std::string::npos);
    // A null message stays null and does not become an empty text.
    Exception none(nullptr, 0);
    EXPECT_EQ(none.getMessage(), nullptr);
}

TEST(Exception, NonAsciiTextFollowsTheLocale) {
    {
        // The exception is built while the locale is set, as wide text is converted by it: "ü"
        // becomes the two bytes C3 BC here and a single "?" in the "C" locale below.
        ScopedLocale locale("C.UTF-8");
        Exception exception(0, L"Invalid folderName: '%ls' isn't directory,", L"Fotos/Müll/");
        EXPECT_STREQ(exception.getMessage(),
                     "Invalid folderName: 'Fotos/M\xC3\xBCll/' isn't directory,");
    }
    {
        ScopedLocale locale("C");
        Exception exception(0, L"Invalid folderName: '%ls' isn't directory,", L"Fotos/Müll/");
        EXPECT_STREQ(exception.getMessage(), "Invalid folderName: 'Fotos/M?ll/' isn't directory,");
    }
}

TEST(Exception, LongMessagesAreKeptWhole) {
    const std::wstring longName(5000, L'x');
    Exception wide(0, L"Exception: Not found an imageFolder: %ls", longName.c_str());
    // The fixed text before the name has 37 characters, so the whole message has 5037.
    EXPECT_EQ(std::string(wide.getMessage()).size(), 37 + longName.size());
    const std::string narrowName(5000, 'y');
    Exception narrow(0, "%s!", narrowName.c_str());
    EXPECT_EQ(std::string(narrow.getMessage()), narrowName + "!");
}

TEST(Exception, CopiesOwnTheirMessage) {
    Exception original(0, L"message %d", 1);
    Exception copy(original);
    // Different addresses show that each object has its own buffer, so one can be destroyed
    // without harming the other.
    EXPECT_NE(copy.getMessage(), original.getMessage());
    EXPECT_STREQ(copy.getMessage(), "message 1");
    Exception assigned("other", 0);
    assigned = original;
    // Assigning through a second name for the same object checks that the message is not released
    // before it is copied.
    const Exception& sameObject = assigned;
    assigned = sameObject;
    EXPECT_STREQ(assigned.getMessage(), "message 1");
}

TEST(Exception, OutOfMemoryIsCaughtAsException) {
    try {
        throw OutOfMemoryException("String::String,1,Failed to create a string", 0);
    } catch (Exception& caught) {
        EXPECT_STREQ(caught.getMessage(), "String::String,1,Failed to create a string");
        EXPECT_NE(dynamic_cast<OutOfMemoryException*>(&caught), nullptr);
        return;
    }
    FAIL() << "not caught as Exception";
}

TEST(Exception, RootObjectOperations) {
    Exception exception("x", 0);
    Korin::Object& object = exception;
    EXPECT_STREQ(object.getClassName(), L"Object");
    EXPECT_EQ(object.compare(nullptr), 0);
    ConsoleCapture capture;
    // Called through the base class, display still prints the exception's own report.
    object.display();
    // rfind with position 0 can match only at the start, so a result of 0 means the output begins
    // with this text.
    EXPECT_EQ(capture.text().rfind("Exception{\nMessage:x\n", 0), 0u);
}
