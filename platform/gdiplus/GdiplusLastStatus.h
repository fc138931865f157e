// The status of a wrapper object's last failing call: a creating call stores its status
// whatever it is, later calls store theirs only when not Ok, and taking it hands it out
// and resets it to Ok. Throws nothing.
#pragma once

#include "GdiplusTypes.h"

namespace Gdiplus {

class LastStatus {
public:
    void created(Status status) { last = status; }

    Status kept(Status status) const {
        if (status != Ok) {
            last = status;
        }
        return status;
    }

    Status take() const {
        const Status status = last;
        last = Ok;
        return status;
    }

private:
    mutable Status last = Ok;
};

} // namespace Gdiplus
