/*
 * Changes a mono signal from one sample rate to another with libswresample. channel rounds both
 * rates to whole hertz, copies the input when they agree, and otherwise feeds it through drain
 * block by block before emptying the filter. Either way the result is cut or padded to outCount.
 * lengthAt works apart from it and gives callers a fitting outCount.
 */
#include "analysis/Resample.h"
#include <algorithm>
#include <cmath>
#include <memory>

extern "C"
{
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace ombrex::Resample
{
size_t lengthAt (size_t length, double fromRate, double toRate)
{
    // The negated comparisons also turn away NaN, which a test for <= 0 would let through.
    if (! (fromRate > 0.0) || ! (toRate > 0.0))
        return 0;
    // With room for rounding, so 48000 samples at 48 kHz give 44100 at 44.1 kHz.
    return (size_t) std::floor ((double) length * toRate / fromRate + 1e-9);
}

std::optional<std::vector<float>> channel (const float* input, size_t length, double fromRate, double toRate, size_t outCount,
                                           const std::atomic<bool>* cancel)
{
    const auto from = (int) std::lround (fromRate), to = (int) std::lround (toRate);
    if (from <= 0 || to <= 0)
        return std::nullopt;

    std::vector<float> out;
    out.reserve (outCount);
    // Rates that round to the same whole number, such as 44100.3 and 44100, need no filter.
    if (from == to)
    {
        out.assign (input, input + std::min (length, outCount));
        out.resize (outCount, 0.0f);
        return out;
    }

    SwrContext* raw = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    if (swr_alloc_set_opts2 (&raw, &mono, AV_SAMPLE_FMT_FLT, to, &mono, AV_SAMPLE_FMT_FLT, from, 0, nullptr) < 0
        || raw == nullptr)
        return std::nullopt;
    std::unique_ptr<SwrContext, void (*) (SwrContext*)> swr (raw, [] (SwrContext* s) { swr_free (&s); });
    if (swr_init (swr.get()) < 0)
        return std::nullopt;

    constexpr size_t block = 65536;
    std::vector<float> chunk;
    auto drain = [&] (const float* in, int count) {
        const auto room = swr_get_out_samples (swr.get(), count);
        if (room < 0)
            return false;
        chunk.resize ((size_t) room + 16);
        auto* outPtr = reinterpret_cast<uint8_t*> (chunk.data());
        const auto* inPtr = reinterpret_cast<const uint8_t*> (in);
        const auto made = swr_convert (swr.get(), &outPtr, (int) chunk.size(), in != nullptr ? &inPtr : nullptr, count);
        if (made < 0)
            return false;
        // The subtraction cannot wrap, because both loops below test out.size() < outCount before
        // each call.
        const auto keep = std::min ((size_t) made, outCount - out.size());
        out.insert (out.end(), chunk.begin(), chunk.begin() + (std::ptrdiff_t) keep);
        // With input, no output is still success, since the filter may be filling up. Without
        // input, no output means the filter is empty and ends the flushing loop.
        return made > 0 || in != nullptr;
    };

    for (size_t start = 0; start < length && out.size() < outCount; start += block)
    {
        if (cancel != nullptr && cancel->load (std::memory_order_relaxed))
            return std::nullopt;
        if (! drain (input + start, (int) std::min (block, length - start)))
            return std::nullopt;
    }
    // The filter's tail: what it still holds once the input has ended.
    while (out.size() < outCount && drain (nullptr, 0))
    {
    }
    out.resize (outCount, 0.0f);
    return out;
}
}
