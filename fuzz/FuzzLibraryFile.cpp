// library.json: the checked parse, the lenient records and the writer. Whatever the
// bytes, a read that fails says why, what was read writes a file that reads whole,
// and after a few rounds writing what was read gives the same text again.
#include "library/LibraryFile.h"
#include <cmath>
#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Time text is local time; a zone without daylight saving reads back exactly.
    ::setenv ("TZ", "UTC0", 1);
    ::tzset();
    return 0;
}

namespace
{
ombrex::LibraryFile::Contents readWritten (const ombrex::LibraryFile::Contents& contents, std::string& text)
{
    text = ombrex::LibraryFile::text (contents.tracks, contents.mixes);
    auto again = ombrex::LibraryFile::parse (text.data(), text.size());
    if (again.damaged || again.tracks.size() != contents.tracks.size() || again.mixes.size() != contents.mixes.size())
        __builtin_trap();
    return again;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto first = ombrex::LibraryFile::parse (data, size);
    if (first.damaged && first.problem.isEmpty())
        __builtin_trap();

    // The clamps the rest of the program relies on.
    for (const auto& t : first.tracks)
        if (t.rating < 0 || t.rating > 5)
            __builtin_trap();
    for (const auto& m : first.mixes)
    {
        if (! std::isfinite (m.masterBPM) || m.masterBPM <= 0.0)
            __builtin_trap();
        for (const auto& e : m.entries)
        {
            if (e.transition.bars < 1)
                __builtin_trap();
            for (const auto* curves : { &e.transition.outgoing, &e.transition.incoming })
                for (const auto& [stem, curve] : *curves)
                    if (curve.points.size() < 2)
                        __builtin_trap();
        }
    }

    // A number beyond range reads as infinity, is written as null and then reads as
    // 0: three rounds reach the stable text.
    std::string text1, text2, text3, text4;
    const auto second = readWritten (first, text1);
    const auto third = readWritten (second, text2);
    const auto fourth = readWritten (third, text3);
    readWritten (fourth, text4);
    if (text3 != text4)
        __builtin_trap();
    return 0;
}
