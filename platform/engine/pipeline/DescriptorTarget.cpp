/*
 * Hands libvips' output to a plain descriptor through signal handlers, each of which gets the
 * owning object back as its user data. A failure is reported to libvips at once, and its errno
 * stays in one shared field that is read after the save.
 */
#include "DescriptorTarget.h"

#include "DescriptorIo.h"

#include <cerrno>

namespace Gdiplus {

DescriptorTarget::DescriptorTarget(int descriptor)
    : fd(descriptor), target(vips_target_custom_new()) {
    // The handlers hold this object's address, so it must stay in place and outlive any use of the
    // target.
    if (target) {
        g_signal_connect(target.get(), "write", G_CALLBACK(onWrite), this);
        // TIFF is written with seeks and read-backs.
        g_signal_connect(target.get(), "read", G_CALLBACK(onRead), this);
        g_signal_connect(target.get(), "seek", G_CALLBACK(onSeek), this);
        g_signal_connect(target.get(), "end", G_CALLBACK(onEnd), this);
    }
}

gint64 DescriptorTarget::onWrite(VipsTargetCustom*, const void* data, gint64 length, void* self) {
    auto* owner = static_cast<DescriptorTarget*>(self);
    const int error = writeAll(owner->fd, data, static_cast<std::size_t>(length));
    if (error != 0) {
        // The first error wins: ENOSPC here, then EINVAL from a later seek, still leaves ENOSPC.
        if (owner->error == 0) {
            owner->error = error;
        }
        return -1;
    }
    return length;
}

gint64 DescriptorTarget::onRead(VipsTargetCustom*, void* data, gint64 length, void* self) {
    auto* owner = static_cast<DescriptorTarget*>(self);
    const gint64 got = readSome(owner->fd, data, static_cast<std::size_t>(length));
    // Read and seek failures fill the same field as writes, taken from errno before another call
    // can change it.
    if (got < 0 && owner->error == 0) {
        owner->error = errno;
    }
    return got;
}

gint64 DescriptorTarget::onSeek(VipsTargetCustom*, gint64 offset, int whence, void* self) {
    auto* owner = static_cast<DescriptorTarget*>(self);
    const gint64 position = seek(owner->fd, offset, whence);
    if (position < 0 && owner->error == 0) {
        owner->error = errno;
    }
    return position;
}

// Zero reports success even after a failed write, whose error remains in writeError().
int DescriptorTarget::onEnd(VipsTargetCustom*, void*) {
    // The descriptor belongs to the file being written, which closes it.
    return 0;
}

} // namespace Gdiplus
