#include "LanczosReduction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace Gdiplus {
namespace {

constexpr int kLobes = 3;
// Sample positions are kept to 1/64 of a pixel, giving 65 phases of the mask.
constexpr int kPhases = VIPS_TRANSFORM_SCALE + 1;
// libvips' fixed point: coefficients in 1/4096.
constexpr int kShift = VIPS_INTERPOLATE_SHIFT;
// Rows below this many outside the region, times the tile libvips' sequential reading
// keeps, as libvips' vertical reduction sets it.
constexpr int kSequentialTileHeight = 10;

// The Lanczos3 mask of n points for an output sample whose position is phase x (0 to 1)
// past its first input sample, normalised to a sum of 1: libvips' formula, term for term.
void lanczosMask(double* c, int n, double shrink, double x) {
    const double half = x + n / 2.0 - 1;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const double xp = (i - half) / shrink;
        double l;
        if (xp == 0.0) {
            l = 1.0;
        } else if (xp < -kLobes || xp > kLobes) {
            l = 0.0;
        } else {
            l = static_cast<double>(kLobes) * std::sin(VIPS_PI * xp) *
                std::sin(VIPS_PI * xp / static_cast<double>(kLobes)) /
                (VIPS_PI * VIPS_PI * xp * xp);
        }
        c[i] = l;
        sum += l;
    }
    for (int i = 0; i < n; ++i) {
        c[i] /= sum;
    }
}

using Masks = std::array<std::vector<int>, kPhases>;

// The fixed-point masks of every phase for a factor. A run over pictures of one size asks
// for the same one or two factors over and over, and each costs thousands of sines: the last
// two this thread made are kept.
const Masks& masksFor(double shrink, int points) {
    struct Made {
        double shrink = 0.0;
        Masks masks;
    };
    thread_local std::array<Made, 2> made;
    thread_local std::size_t older = 0;
    for (const Made& kept : made) {
        if (kept.shrink == shrink) {
            return kept.masks;
        }
    }
    Made& slot = made[older];
    older = 1 - older;
    std::vector<double> mask(static_cast<std::size_t>(points));
    for (int phase = 0; phase < kPhases; ++phase) {
        lanczosMask(mask.data(), points, shrink, static_cast<float>(phase) / VIPS_TRANSFORM_SCALE);
        slot.masks[phase].resize(mask.size());
        for (int i = 0; i < points; ++i) {
            slot.masks[phase][i] = static_cast<int>(mask[i] * VIPS_INTERPOLATE_SCALE);
        }
    }
    slot.shrink = shrink;
    return slot.masks;
}

// One axis of the reduction. Input samples are numbered as libvips numbers them after
// padding the axis with its edge samples repeated: pad samples before the first.
struct Axis {
    bool reduces = false;
    int inSize = 0;
    int outSize = 0;
    int points = 1;
    int pad = 0;
    double shrink = 1.0;
    double offset = 0.0;
    Masks masks;

    // The output size libvips gives, and whether the factor is one this class takes.
    static bool plan(int inSize, double shrink, int& outSize) {
        outSize = static_cast<int>(inSize / shrink + 0.5);
        if (shrink == 1.0) {
            return true;
        }
        // Positions are multiples of 1/128 only for factors that are multiples of 1/64.
        const double sixtyFourths = shrink * VIPS_TRANSFORM_SCALE;
        return shrink > 1.0 && sixtyFourths == std::floor(sixtyFourths) && outSize >= 1 &&
               std::floor(static_cast<double>(inSize) / outSize / LanczosReduction::kGap) <= 1.0;
    }

    void set(int size, double factor) {
        inSize = size;
        shrink = factor;
        plan(size, factor, outSize);
        reduces = factor != 1.0;
        if (!reduces) {
            return;
        }
        points = static_cast<int>(2 * std::rint(kLobes * shrink) + 1);
        pad = static_cast<int>(std::ceil(points / 2.0)) - 1;
        const double extra = outSize * shrink - inSize;
        offset = (1 + extra) / 2.0 - 1;
        masks = masksFor(shrink, points);
    }

    // The first padded input sample of output sample i and the phase of its mask. Every
    // value here is exact, as plan() requires.
    void position(int i, int& first, int& phase) const {
        const double at = (i + 0.5) * shrink - 0.5 - offset;
        first = static_cast<int>(at);
        const int fine = static_cast<int>(at * VIPS_TRANSFORM_SCALE * 2);
        phase = ((fine & (VIPS_TRANSFORM_SCALE * 2 - 1)) + 1) >> 1;
    }

    // The input sample a padded one repeats.
    int source(int padded) const { return std::clamp(padded - pad, 0, inSize - 1); }

    // The padded samples output samples start to start + count - 1 read.
    void padded(int start, int count, int& first, int& last) const {
        if (!reduces) {
            first = start + pad;
            last = start + count - 1 + pad;
            return;
        }
        int phase = 0;
        position(start, first, phase);
        position(start + count - 1, last, phase);
        last += points - 1;
    }
};

struct Reduction {
    VipsImage* in = nullptr;
    int bands = 0;
    Axis across;
    Axis down;
};

unsigned char fixedToSample(int sum) {
    return static_cast<unsigned char>(std::clamp((sum + (1 << (kShift - 1))) >> kShift, 0, 255));
}

// sums[k] += a[k] * wa + b[k] * wb for n samples. Samples and weights (at most 4096 in size)
// fit 16 bits, so that the products can be formed in 16-bit lanes, two rows at once.
void addRows(int* __restrict sums, const unsigned char* __restrict a,
             const unsigned char* __restrict b, std::int16_t wa, std::int16_t wb, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        sums[k] += static_cast<std::int16_t>(a[k]) * wa + static_cast<std::int16_t>(b[k]) * wb;
    }
}

// Copies the row of input columns from left into padded, the samples firstColumn to lastColumn
// as the horizontal pass numbers them: the edge pixels repeated where the numbers lie outside.
void padRow(const Axis& across, const unsigned char* row, int left, int firstColumn, int lastColumn,
            int bands, unsigned char* padded) {
    const auto pixel = [&](int column) {
        return row + static_cast<std::size_t>(across.source(column) - left) * bands;
    };
    const auto bytes = [&](int columns) { return static_cast<std::size_t>(columns) * bands; };
    const int inside = across.pad;
    const int beyond = across.pad + across.inSize;
    int column = firstColumn;
    for (; column <= lastColumn && column < inside; ++column) {
        std::memcpy(padded + bytes(column - firstColumn), pixel(column), bytes(1));
    }
    const int through = std::min(lastColumn + 1, beyond);
    if (column < through) {
        std::memcpy(padded + bytes(column - firstColumn), pixel(column), bytes(through - column));
        column = through;
    }
    for (; column <= lastColumn; ++column) {
        std::memcpy(padded + bytes(column - firstColumn), pixel(column), bytes(1));
    }
}

// The horizontal pass over one row, padded as the pass numbers its samples from firstColumn:
// the output samples of region r's columns. The bands of a pixel are summed side by side, up to
// four at once, a compile-time Bands of them (0: bands, known only at run time).
template <int Bands>
void reduceAcross(const Axis& across, const unsigned char* padded, int firstColumn,
                  const VipsRect& r, int bands, unsigned char* out) {
    constexpr int kGroup = 4;
    const int stride = Bands > 0 ? Bands : bands;
    for (int x = r.left; x < r.left + r.width; ++x) {
        int first = 0;
        int phase = 0;
        across.position(x, first, phase);
        const int* mask = across.masks[phase].data();
        const unsigned char* from = padded + static_cast<std::size_t>(first - firstColumn) * stride;
        for (int group = 0; group < stride; group += kGroup) {
            const int count = std::min(kGroup, stride - group);
            std::array<int, kGroup> sums{};
            for (int i = 0; i < across.points; ++i) {
                const int weight = mask[i];
                const unsigned char* sample = from + static_cast<std::size_t>(i) * stride + group;
                for (int band = 0; band < count; ++band) {
                    sums[band] += weight * sample[band];
                }
            }
            for (int band = 0; band < count; ++band) {
                out[group + band] = fixedToSample(sums[band]);
            }
        }
        out += stride;
    }
}

using AcrossPass = void (*)(const Axis&, const unsigned char*, int, const VipsRect&, int,
                            unsigned char*);
// The horizontal pass for each number of bands up to four; 0 for any other.
constexpr std::array<AcrossPass, 5> kAcrossPasses = {
    reduceAcross<0>, reduceAcross<1>, reduceAcross<2>, reduceAcross<3>, reduceAcross<4>};

int generate(VipsRegion* outRegion, void* sequence, void* /*a*/, void* b, gboolean* /*stop*/) {
    auto* input = static_cast<VipsRegion*>(sequence);
    const auto* reduction = static_cast<const Reduction*>(b);
    const Axis& across = reduction->across;
    const Axis& down = reduction->down;
    const int bands = reduction->bands;
    const VipsRect& r = outRegion->valid;

    int firstColumn = 0;
    int lastColumn = 0;
    across.padded(r.left, r.width, firstColumn, lastColumn);
    int firstRow = 0;
    int lastRow = 0;
    down.padded(r.top, r.height, firstRow, lastRow);
    const int left = across.source(firstColumn);
    const int right = across.source(lastColumn);
    VipsRect need = {left, down.source(firstRow), right - left + 1,
                     down.source(lastRow) - down.source(firstRow) + 1};
    if (vips_region_prepare(input, &need) != 0) {
        return -1;
    }

    const std::size_t samples = static_cast<std::size_t>(need.width) * bands;
    std::vector<int> sums(samples);
    std::vector<unsigned char> reduced(samples);
    // The row after the vertical pass, padded as the horizontal pass numbers it.
    std::vector<unsigned char> padded(static_cast<std::size_t>(lastColumn - firstColumn + 1) *
                                      bands);
    const AcrossPass reduceAcrossRow =
        kAcrossPasses[bands < static_cast<int>(kAcrossPasses.size()) ? bands : 0];
    for (int y = r.top; y < r.top + r.height; ++y) {
        const unsigned char* row = nullptr;
        if (down.reduces) {
            int first = 0;
            int phase = 0;
            down.position(y, first, phase);
            const int* mask = down.masks[phase].data();
            std::fill(sums.begin(), sums.end(), 0);
            int i = 0;
            for (; i + 1 < down.points; i += 2) {
                addRows(sums.data(), VIPS_REGION_ADDR(input, left, down.source(first + i)),
                        VIPS_REGION_ADDR(input, left, down.source(first + i + 1)),
                        static_cast<std::int16_t>(mask[i]), static_cast<std::int16_t>(mask[i + 1]),
                        samples);
            }
            if (i < down.points) {
                const unsigned char* last = VIPS_REGION_ADDR(input, left, down.source(first + i));
                addRows(sums.data(), last, last, static_cast<std::int16_t>(mask[i]), 0, samples);
            }
            for (std::size_t k = 0; k < samples; ++k) {
                reduced[k] = fixedToSample(sums[k]);
            }
            row = reduced.data();
        } else {
            row = VIPS_REGION_ADDR(input, left, y);
        }
        unsigned char* out = VIPS_REGION_ADDR(outRegion, r.left, y);
        if (!across.reduces) {
            std::memcpy(out, row, static_cast<std::size_t>(r.width) * bands);
            continue;
        }
        padRow(across, row, left, firstColumn, lastColumn, bands, padded.data());
        reduceAcrossRow(across, padded.data(), firstColumn, r, bands, out);
    }
    return 0;
}

void onClose(VipsImage* /*image*/, void* data) {
    auto* reduction = static_cast<Reduction*>(data);
    g_object_unref(reduction->in);
    delete reduction;
}

} // namespace

bool LanczosReduction::takes(const VipsImage* image, double hshrink, double vshrink) {
    int width = 0;
    int height = 0;
    return image->BandFmt == VIPS_FORMAT_UCHAR && image->Coding == VIPS_CODING_NONE &&
           (hshrink != 1.0 || vshrink != 1.0) && Axis::plan(image->Xsize, hshrink, width) &&
           Axis::plan(image->Ysize, vshrink, height);
}

int LanczosReduction::reduce(VipsImage* image, double hshrink, double vshrink, VipsImage** out) {
    auto* reduction = new (std::nothrow) Reduction;
    if (reduction == nullptr) {
        vips_error("LanczosReduction", "out of memory");
        return -1;
    }
    reduction->in = image;
    g_object_ref(image);
    reduction->bands = image->Bands;
    reduction->across.set(image->Xsize, hshrink);
    reduction->down.set(image->Ysize, vshrink);
    const bool reducesDown = reduction->down.reduces;
    const int width = reduction->across.outSize;
    const int height = reduction->down.outSize;

    VipsImage* reduced = vips_image_new();
    g_signal_connect(reduced, "close", G_CALLBACK(onClose), reduction);
    if (vips_image_pipelinev(reduced, VIPS_DEMAND_STYLE_THINSTRIP, image, nullptr) != 0) {
        g_object_unref(reduced);
        return -1;
    }
    reduced->Xsize = width;
    reduced->Ysize = height;
    if (vips_image_generate(reduced, vips_start_one, generate, vips_stop_one, image, reduction) !=
        0) {
        g_object_unref(reduced);
        return -1;
    }
    // A vertical reduction reads rows above those it writes; from a picture read in order,
    // libvips puts its rows through a cache of their own, and so does this.
    if (reducesDown && vips_image_get_typeof(image, VIPS_META_SEQUENTIAL) != 0) {
        VipsImage* cached = nullptr;
        const int result =
            vips_sequential(reduced, &cached, "tile_height", kSequentialTileHeight, nullptr);
        g_object_unref(reduced);
        if (result != 0) {
            return -1;
        }
        reduced = cached;
    }
    *out = reduced;
    return 0;
}

} // namespace Gdiplus
