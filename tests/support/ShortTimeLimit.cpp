// Linked into a build of the program for the tests that must see a file pass its time
// limit: a floor of four seconds and an allowance of 1 ms a megapixel, set before main.
#include "FileTimeLimit.h"

namespace {

const bool shortLimit = [] {
    FileTimeLimit::setForTests(std::chrono::seconds(4), std::chrono::milliseconds(1));
    return true;
}();

} // namespace
