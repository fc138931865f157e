// A libvips target that writes to a descriptor it does not own and remembers the errno of
// the first failed write, so that a full disk is told apart from an encoder failure
// (libvips' own descriptor target keeps only a message). Owns its VipsTarget reference.
// Throws nothing.
#pragma once

#include "GObjectRef.h"

#include <vips/vips.h>

namespace Gdiplus {

class DescriptorTarget {
public:
    explicit DescriptorTarget(int descriptor);
    DescriptorTarget(const DescriptorTarget&) = delete;
    DescriptorTarget& operator=(const DescriptorTarget&) = delete;

    // Null when libvips could not make the target.
    VipsTarget* get() const { return VIPS_TARGET(target.get()); }
    // 0 while every write succeeded.
    int writeError() const { return error; }

private:
    static gint64 onWrite(VipsTargetCustom*, const void* data, gint64 length, void* self);
    static gint64 onRead(VipsTargetCustom*, void* data, gint64 length, void* self);
    static gint64 onSeek(VipsTargetCustom*, gint64 offset, int whence, void* self);
    static int onEnd(VipsTargetCustom*, void* self);

    int fd;
    int error = 0;
    GObjectRef<VipsTargetCustom> target;
};

} // namespace Gdiplus
