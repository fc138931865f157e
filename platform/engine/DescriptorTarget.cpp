#include "DescriptorTarget.h"

#include "RetryOnInterrupt.h"

#include <cerrno>
#include <dlfcn.h>
#include <unistd.h>

namespace Gdiplus {
namespace {

// libvips encodes on the thread that writes the target, and the GIF quantiser there starts
// an OpenMP team of one thread per core on every call. Files are already worked on one per
// core, so such a team only spins: it cost a tenth of all CPU time of a run. The team size
// is per thread, and libvips reuses its writing threads, so it is set once on each.
void oneOpenMpThreadHere() {
    thread_local const bool set = [] {
        using SetThreads = void (*)(int);
        if (auto setThreads =
                reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) {
            setThreads(1);
        }
        return true;
    }();
    (void)set;
}

} // namespace

DescriptorTarget::DescriptorTarget(int descriptor)
    : fd(descriptor), target(vips_target_custom_new()) {
    if (target) {
        g_signal_connect(target.get(), "write", G_CALLBACK(onWrite), this);
        // TIFF is written with seeks and read-backs.
        g_signal_connect(target.get(), "read", G_CALLBACK(onRead), this);
        g_signal_connect(target.get(), "seek", G_CALLBACK(onSeek), this);
        g_signal_connect(target.get(), "end", G_CALLBACK(onEnd), this);
    }
}

gint64 DescriptorTarget::onWrite(VipsTargetCustom*, const void* data, gint64 length, void* self) {
    oneOpenMpThreadHere();
    auto* owner = static_cast<DescriptorTarget*>(self);
    gint64 done = 0;
    while (done < length) {
        const ssize_t wrote = retryOnInterrupt([&] {
            return ::write(owner->fd, static_cast<const char*>(data) + done,
                           static_cast<std::size_t>(length - done));
        });
        if (wrote <= 0) {
            if (owner->error == 0) {
                owner->error = wrote < 0 ? errno : ENOSPC;
            }
            return -1;
        }
        done += wrote;
    }
    return done;
}

gint64 DescriptorTarget::onRead(VipsTargetCustom*, void* data, gint64 length, void* self) {
    auto* owner = static_cast<DescriptorTarget*>(self);
    const ssize_t got =
        retryOnInterrupt([&] { return ::read(owner->fd, data, static_cast<std::size_t>(length)); });
    if (got < 0 && owner->error == 0) {
        owner->error = errno;
    }
    return got;
}

gint64 DescriptorTarget::onSeek(VipsTargetCustom*, gint64 offset, int whence, void* self) {
    auto* owner = static_cast<DescriptorTarget*>(self);
    const off_t position = ::lseek(owner->fd, static_cast<off_t>(offset), whence);
    if (position < 0 && owner->error == 0) {
        owner->error = errno;
    }
    return position;
}

int DescriptorTarget::onEnd(VipsTargetCustom*, void*) {
    // The descriptor belongs to the file being written, which closes it.
    return 0;
}

} // namespace Gdiplus
