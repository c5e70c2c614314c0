#pragma once
#include <juce_core/juce_core.h>
#include <cstdint>
#include <optional>

namespace ombrex
{
/** One result of an online catalogue or of the store: a plain value that worker
    jobs copy in and hand back to the message thread. */
struct OnlineTrack
{
    /** The catalogue a result comes from; the display names are OnlineMusic::sourceName's. */
    enum class Source : int32_t
    {
        internetArchive = 0,
        jamendo = 1,
        appleMusic = 2,
        bbcSoundEffects = 3,
        deezer = 4,
        store = 5
    };

    juce::String id; ///< with the source's prefix ("apple:", "bbc:", "deezer:", "ombrex:"), none for the archive and Jamendo
    Source source = Source::internetArchive;
    juce::String title;
    juce::String artist;
    juce::String album;
    std::optional<double> duration; ///< seconds; absent when the catalogue gave none
    int year = 0;
    juce::String genre;
    juce::String licence;
    juce::String licenceURL;
    juce::String pageURL;
    juce::String previewURL;
    juce::String downloadURL; ///< empty: the track cannot be downloaded
    juce::String artworkURL;
    bool isItem = false;           ///< an archive item: a folder of files listed on demand
    juce::String format { "mp3" }; ///< file extension without the dot
    juce::String price;            ///< as shown, currency sign included; empty when free or unpriced

    // Store results only.
    juce::String storeId;
    juce::String slug;
    int priceCents = 0;
    std::optional<bool> owned;
    double bpm = 0;
    juce::String key;
    double previewStart = 0;
    juce::String licenceCode;
    juce::String isrc;
};
}
