#pragma once
#include "core/StemFile.h"
#include <functional>
#include <optional>
#include <vector>

/** The mix renderer's process-wide stem hook, known to its users as
    MixRenderer::stemLookup. It sits apart from the renderer so that the stem
    service, which sits below the renderer, can install it.

    Given a track's audio file it answers the stem files cached for that track, or
    nothing. Empty until the stem service is built; written once on the message
    thread before any renderer exists, then called from whichever thread builds a
    renderer. */
struct MixRendererStemHook
{
    using Lookup = std::function<std::optional<std::vector<ombrex::StemFile>> (const juce::File&)>;
    static inline Lookup stemLookup;
};
