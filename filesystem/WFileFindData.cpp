/*
 * Masks out the directory bit alone, so other attributes set beside it do not affect the answer.
 */
#include "WFileFindData.h"

namespace Korin {

WFileFindData::WFileFindData(const WIN32_FIND_DATAW& data) : data(data) {}

bool WFileFindData::isDirectory() const {
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace Korin
