#pragma once
#include <cstddef>
#include <vector>

namespace ombrex
{
/** A float array of a whole track or segment (tens of megabytes), mapped straight
    from the kernel: zero from the start without a pass of its own, its start aligned
    to a page, and in huge pages where the kernel has them (faulting such a buffer in
    4 KB pages costs more than decoding or transforming the audio in it). Move-only;
    any thread. */
class LargeBuffer
{
public:
    /// count zeros. Throws std::bad_alloc when the memory cannot be mapped.
    explicit LargeBuffer (size_t count);
    ~LargeBuffer();
    LargeBuffer (LargeBuffer&& other) noexcept;
    LargeBuffer& operator= (LargeBuffer&& other) noexcept;

    float* data() noexcept { return values; }
    const float* data() const noexcept { return values; }
    size_t size() const noexcept { return count; }
    float* begin() noexcept { return values; }
    float* end() noexcept { return values + count; }
    float& operator[] (size_t i) noexcept { return values[i]; }
    float operator[] (size_t i) const noexcept { return values[i]; }

    /// An empty vector with room for count floats that asks for huge pages the same
    /// way, for a buffer that must be a vector and is filled by appending.
    static std::vector<float> vectorWithRoomFor (size_t count);

private:
    float* values = nullptr;
    size_t count = 0;

    LargeBuffer (const LargeBuffer&) = delete;
    LargeBuffer& operator= (const LargeBuffer&) = delete;
};
}
