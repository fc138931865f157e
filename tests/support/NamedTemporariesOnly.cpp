// Linked with the program's own main into a second program that writes every copy as a
// named temporary first, as on a file system without unnamed files (such as NFS).
#include "ReplacingFile.h"

namespace {

const bool namedTemporariesOnly = [] {
    Gdiplus::ReplacingFile::useNamedTemporariesOnly(true);
    return true;
}();

} // namespace
