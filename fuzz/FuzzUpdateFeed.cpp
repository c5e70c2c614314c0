// The update feed read at start. Whatever the text, reading must not fail, and a version
// it offers is newer than this one, with an https download page.
#include "core/TextBytes.h"
#include "app/UpdateChecker.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = ombrex::TextBytes::fromUTF8 (data, size);
    if (const auto latest = UpdateChecker::readFeed (text, "0.2.12"))
        if (! latest->url.startsWith ("https://") || ! UpdateChecker::isNewer (latest->version, "0.2.12"))
            __builtin_trap();
    return 0;
}
