// libjpeg's error handling for one decompression or compression. libjpeg leaves a failing
// call through longjmp; guard() is where it lands, with the library's message kept, and
// warnings fail the step, or only those of lost pixels, or none, as the codec asks.
// Throws nothing.
#pragma once

#include <csetjmp>
#include <cstdio>
// After cstdio, whose FILE it uses.
#include <jpeglib.h>

namespace Gdiplus {

class JpegErrors {
public:
    enum class Warnings {
        Fail,           // any warning fails the step
        FailLostPixels, // a warning of lost pixels, or a flood of any, fails the step
        Ignore,
    };

    explicit JpegErrors(Warnings warnings);
    JpegErrors(const JpegErrors&) = delete;
    JpegErrors& operator=(const JpegErrors&) = delete;

    // For the err field of libjpeg's decompression or compression.
    jpeg_error_mgr* manager() { return &errors; }

    // Runs step, calls into libjpeg; false when libjpeg failed inside it, and message()
    // says why. longjmp skips every destructor between libjpeg and here, so step and what
    // it calls own nothing that has one.
    template <typename Step> bool guard(const Step& step) {
        if (setjmp(landing) != 0) {
            return false;
        }
        step();
        return true;
    }

    // libjpeg's message for the last failure; empty before one.
    const char* message() const { return text; }

private:
    static void fail(j_common_ptr cinfo);
    static void note(j_common_ptr cinfo, int level);

    // First, so that the pointer libjpeg holds to it is one to this object.
    jpeg_error_mgr errors{};
    std::jmp_buf landing{};
    Warnings warnings;
    char text[JMSG_LENGTH_MAX] = {};
};

} // namespace Gdiplus
