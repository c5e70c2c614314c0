// FLAC metadata blocks: the input follows the stream marker.
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    readAsFile ("fLaC", 4, data, size);
    return 0;
}
