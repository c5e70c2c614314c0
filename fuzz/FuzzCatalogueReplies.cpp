// Online catalogue replies: the first byte picks the reader (archive, Jamendo, Apple Music,
// Deezer, BBC, store, archive item), the rest is the reply body as a server would send it.
#include "online/OnlineMusic.h"
#include <cmath>

namespace
{
void check (bool condition)
{
    // Trapping ends the process at once, also in builds where assert is compiled out, so the
    // fuzzer keeps the input.
    if (! condition)
        __builtin_trap();
}

bool webOrEmpty (const juce::String& address)
{
    // Empty stands for no link; any other address must come back from webAddress unchanged.
    return address.isEmpty() || ombrex::OnlineMusic::webAddress (address) == address;
}
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The reader byte must exist before data[0] is read; a single byte leaves size - 1 = 0, an
    // empty reply.
    if (size == 0)
        return 0;
    using namespace ombrex;
    // This number also indexes sources and prefixes below, so the cases and both arrays must keep
    // one order: byte 9 gives 2, parseAppleMusic and "apple:".
    const int reader = data[0] % 7;
    const auto reply = OnlineMusic::replyText (data + 1, size - 1);
    std::vector<OnlineTrack> tracks;
    try
    {
        switch (reader)
        {
            case 0:
                tracks = OnlineMusic::parseArchiveSearch (reply).tracks;
                break;
            case 1:
                tracks = OnlineMusic::parseJamendo (reply).tracks;
                break;
            case 2:
                tracks = OnlineMusic::parseAppleMusic (reply).tracks;
                break;
            case 3:
                tracks = OnlineMusic::parseDeezer (reply).tracks;
                break;
            case 4:
                tracks = OnlineMusic::parseBBC (reply).tracks;
                break;
            case 5:
                tracks = OnlineMusic::parseOmbrex (reply, { { "house", "House" } });
                break;
            default:
            {
                OnlineTrack item;
                item.id = "item";
                item.licenceURL = "https://creativecommons.org/licenses/by/4.0/";
                item.isItem = true;
                tracks = OnlineMusic::parseArchiveItem (reply, item);
                break;
            }
        }
    }
    catch (const OnlineMusicError& e)
    {
        // A reader may refuse a reply only with this exception and a message; any other type
        // escapes and ends the run as a crash.
        check (e.message().isNotEmpty());
        return 0;
    }

    const OnlineTrack::Source sources[] = { OnlineTrack::Source::internetArchive, OnlineTrack::Source::jamendo,
                                            OnlineTrack::Source::appleMusic,      OnlineTrack::Source::deezer,
                                            OnlineTrack::Source::bbcSoundEffects, OnlineTrack::Source::store,
                                            OnlineTrack::Source::internetArchive };
    const char* prefixes[] = { "", "", "apple:", "deezer:", "bbc:", "ombrex:", "item/" };
    for (const auto& t : tracks)
    {
        check (t.source == sources[reader]);
        check (t.id.startsWith (prefixes[reader]));
        // Something must follow the prefix, so a bare "deezer:" (7 characters) traps; reader 1 may
        // leave the id empty.
        check (reader == 1 || t.id.length() > (int) strlen (prefixes[reader]));
        if (reader == 4)
            check (t.id.substring (4).containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
        for (const auto* address : { &t.pageURL, &t.previewURL, &t.downloadURL, &t.artworkURL, &t.licenceURL })
            check (webOrEmpty (*address));
        // A missing duration passes. Infinity would satisfy >= 0 alone, hence isfinite.
        check (! t.duration || (std::isfinite (*t.duration) && *t.duration >= 0));
        check (std::isfinite (t.bpm) && t.bpm >= 0 && std::isfinite (t.previewStart) && t.previewStart >= 0);
        check (t.year >= 0 && t.year <= 9999);
        check (t.format.isNotEmpty());
        // A price text needs a positive priceCents, except from reader 2, whose text may stand
        // without one.
        check (t.price.isEmpty() || t.priceCents > 0 || reader == 2);
        // A result's file name is always usable.
        check (OnlineMusic::downloadBaseName (t).isNotEmpty());
    }
    // Both results are dropped: these calls only run the helpers on arbitrary text, and only for
    // replies the reader accepted.
    OnlineMusic::licenseName (reply);
    OnlineMusic::encodePath (reply.substring (0, 256));
    return 0;
}
