// One counted reference to a GLib object (a VipsImage, VipsSource or VipsTarget), dropped
// when the holder goes. Moving hands the reference on; copying takes a new one.
#pragma once

// The system types first: glib defines TRUE and FALSE as macros, which must not reach them.
#include "WinTypes.h"

#include <glib-object.h>
#include <utility>

namespace Gdiplus {

template <typename T> class GObjectRef {
public:
    GObjectRef() = default;
    // Adopts a reference the caller already owns, as libvips hands them out.
    explicit GObjectRef(T* adopted) : object(adopted) {}
    ~GObjectRef() { reset(); }

    GObjectRef(const GObjectRef& other) : object(other.object) {
        if (object != nullptr) {
            g_object_ref(object);
        }
    }
    GObjectRef& operator=(const GObjectRef& other) {
        GObjectRef copy(other);
        swap(copy);
        return *this;
    }
    GObjectRef(GObjectRef&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept {
        GObjectRef taken(std::move(other));
        swap(taken);
        return *this;
    }

    T* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }

    // For libvips' output arguments: drops the current object and receives a new one.
    T** out() {
        reset();
        return &object;
    }

    void reset() {
        if (object != nullptr) {
            g_object_unref(std::exchange(object, nullptr));
        }
    }

    void swap(GObjectRef& other) noexcept { std::swap(object, other.object); }

private:
    T* object = nullptr;
};

} // namespace Gdiplus
