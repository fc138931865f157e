// A quick count of the images a resize walk of a tree meets: the files of a known ending
// in every folder below it (of one shard's, when given), read through the folders'
// handles and printing nothing. It is the total a status line shows, so a folder it cannot
// read is passed over rather than reported. Throws OutOfMemoryException only.
#pragma once

#include "ImageTransformer.h"
#include "Object.h"
#include "Shard.h"

#include <optional>

namespace Korin {

class ImageCount : public Object {
public:
    // imageFolder ends with the separator, as the walk is given it.
    static int count(const ImageTransformer& formats, const wchar_t* imageFolder,
                     const std::optional<Shard>& shard);
};

} // namespace Korin
