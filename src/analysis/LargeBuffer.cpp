/*
 * Owns anonymous private memory mappings used as float arrays, and asks the kernel to back them
 * with huge pages. A mapping has one owner: moves leave the source null and empty, so its
 * destructor unmaps nothing. The huge-page request is a hint whose result is ignored.
 */
#include "analysis/LargeBuffer.h"
#include <cstdint>
#include <new>
#include <utility>
#include <sys/mman.h>

namespace ombrex
{
namespace
{
/// Asks for huge pages over the whole 2 MB pages inside [start, start + bytes).
void adviseHugePages (const void* start, size_t bytes)
{
    constexpr std::uintptr_t huge = 2u << 20;
    // Rounds the start up and the end down: 4 MB starting at address 3 MB leaves 4 to 6 MB, one
    // huge page.
    const auto begin = ((std::uintptr_t) start + huge - 1) & ~(huge - 1);
    const auto end = ((std::uintptr_t) start + bytes) & ~(huge - 1);
    if (end > begin)
        ::madvise ((void*) begin, end - begin, MADV_HUGEPAGE);
}
}

LargeBuffer::LargeBuffer (size_t n) : count (n)
{
    // mmap rejects a zero length, so an empty buffer keeps a null pointer.
    if (count == 0)
        return;
    void* mapped = ::mmap (nullptr, count * sizeof (float), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    adviseHugePages (mapped, count * sizeof (float));
    values = static_cast<float*> (mapped);
}

LargeBuffer::~LargeBuffer()
{
    if (values != nullptr)
        ::munmap (values, count * sizeof (float));
}

LargeBuffer::LargeBuffer (LargeBuffer&& other) noexcept
    : values (std::exchange (other.values, nullptr)), count (std::exchange (other.count, 0))
{
}

LargeBuffer& LargeBuffer::operator= (LargeBuffer&& other) noexcept
{
    if (this != &other)
    {
        if (values != nullptr)
            ::munmap (values, count * sizeof (float));
        values = std::exchange (other.values, nullptr);
        count = std::exchange (other.count, 0);
    }
    return *this;
}

std::vector<float> LargeBuffer::vectorWithRoomFor (size_t n)
{
    std::vector<float> v;
    v.reserve (n);
    // The advice covers this allocation only; growing past n moves the elements to memory without
    // it.
    adviseHugePages (v.data(), n * sizeof (float));
    return v;
}
}
