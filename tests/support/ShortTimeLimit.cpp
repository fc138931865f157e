// Linked into a build of the program for the tests that must see a file pass its time
// limit: a floor of two seconds and an allowance of 10 ms a megapixel, set before main.
#include "FileTimeLimit.h"

namespace {

const bool shortLimit = [] {
    FileTimeLimit::setForTests(std::chrono::seconds(2), std::chrono::milliseconds(10));
    return true;
}();

} // namespace
