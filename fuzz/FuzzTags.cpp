// ID3v2 tags at the start of a file and in RIFF/AIFF chunks, Ogg and RIFF INFO comments.
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    readAsFile (nullptr, 0, data, size);
    return 0;
}
