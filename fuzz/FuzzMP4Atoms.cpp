// MP4 atoms: the input follows an "ftyp" atom so every run walks the atom tree.
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const uint8_t ftyp[] = { 0, 0, 0, 16, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ', 0, 0, 0, 0 };
    readAsFile (ftyp, sizeof (ftyp), data, size);
    return 0;
}
