// The store catalogue: server and API addresses, the search address, the track list
// reader, genre names and prices. Pure but for reading OMBREX_STORE_SERVER; any thread.
#include "online/CatalogueJson.h"
#include <cstdlib>

namespace ombrex::OnlineMusic
{
using namespace detail;

namespace
{
// The store back end's public address, used when OMBREX_STORE_SERVER is not set.
const char* const defaultStoreServer = "https://store.tamberlo.app";

juce::String withoutTrailingSlashes (juce::String text)
{
    // Removes every slash at the end, so "host//" becomes "host" and a path starting with "/" can
    // be added without doubling it. An empty text ends the loop at once.
    while (text.endsWithChar ('/'))
        text = text.dropLastCharacters (1);
    return text;
}

juce::String licenceFromCode (const juce::String& code)
{
    // A track without a code counts as having the store's own licence. A code not listed here is
    // shown as it came, so it stays visible instead of turning into a wrong name.
    if (code.isEmpty() || code == "ombrex_dj")
        return "DJ licence";
    if (code == "cc_by")
        return "CC BY";
    if (code == "cc_by_nc")
        return "CC BY-NC";
    if (code == "promo")
        return "Promo only";
    return code;
}
}

juce::String ombrexServer()
{
    juce::String server;
    // getenv() gives null for an unset variable, which must not reach fromUTF8. The variable is
    // read anew on each call.
    if (const char* value = std::getenv ("OMBREX_STORE_SERVER"))
        server = juce::String::fromUTF8 (value).trim();
    // A variable holding only spaces is empty after the trim and counts as not set.
    if (server.isEmpty())
        server = defaultStoreServer;
    return withoutTrailingSlashes (server);
}

juce::String ombrexAPI (const juce::String& server)
{
    // Trims again, because the server may be passed in by a caller that did not get it from
    // ombrexServer(); a second trim changes nothing.
    return withoutTrailingSlashes (server) + "/api/tmbo";
}

// A filter at its empty or zero value is left out of the address altogether. withParameter()
// returns a new URL, so each result has to be assigned back.
juce::URL ombrexSearchURL (const juce::String& apiBase, const juce::String& query, const OmbrexFilters& filters, int page)
{
    juce::URL url (apiBase + "/tracks");
    if (query.trim().isNotEmpty())
        url = url.withParameter ("q", query.trim());
    if (filters.genre.isNotEmpty())
        url = url.withParameter ("genre", filters.genre);
    if (filters.bpmMin > 0)
        url = url.withParameter ("bpm_min", juce::String (filters.bpmMin));
    if (filters.bpmMax > 0)
        url = url.withParameter ("bpm_max", juce::String (filters.bpmMax));
    if (filters.key.isNotEmpty())
        url = url.withParameter ("key", filters.key.toUpperCase());
    // Any other price text is dropped and means no price filter, while genre and sort are sent as
    // given.
    if (filters.price == "free" || filters.price == "paid")
        url = url.withParameter ("price", filters.price);
    if (filters.sort.isNotEmpty())
        url = url.withParameter ("sort", filters.sort);
    // A page below 1 becomes 1. The page size must stay equal to the 24 that search() hands to its
    // page check.
    return url.withParameter ("page", juce::String (page > 0 ? page : 1)).withParameter ("page_size", "24");
}

std::vector<OnlineTrack> parseOmbrex (const juce::String& reply, const GenreNames& genres)
{
    const auto json = parseJSON (reply);
    const auto code = text (json, "error_code");
    // An error reply is recognised by its code before the items are looked for, so the store's
    // message is shown rather than "no items"; the code itself is the fallback.
    if (code.isNotEmpty())
    {
        const auto message = text (member (json, "error"), "message");
        bad (message.isNotEmpty() ? message : code);
    }
    const auto items = member (json, "items");
    if (! items.isArray())
        bad ("no items");

    std::vector<OnlineTrack> tracks;
    for (const auto& item : *items.getArray())
    {
        auto track = parseOmbrexTrack (item, genres);
        // parseOmbrexTrack refuses nothing, so items without an id are dropped here.
        if (track.storeId.isNotEmpty())
            tracks.push_back (std::move (track));
    }
    return tracks;
}

// Always returns a track, even for an item with no usable members. A caller must test storeId, not
// id, since id holds at least the prefix.
OnlineTrack parseOmbrexTrack (const juce::var& item, const GenreNames& genres)
{
    OnlineTrack t;
    t.storeId = text (item, "id");
    t.id = "ombrex:" + t.storeId;
    t.source = OnlineTrack::Source::store;
    t.slug = text (item, "slug");
    t.title = text (item, "title");
    // The mix becomes part of the title: "Night" with the mix "Dub" reads "Night (Dub)". A blank
    // mix adds no empty brackets.
    if (const auto mix = text (item, "mix_name").trim(); mix.isNotEmpty())
        t.title << " (" << mix << ")";
    t.artist = text (member (item, "artist"), "name");
    const auto genreId = text (item, "genre");
    const auto named = genres.find (genreId);
    // A name supplied by the caller wins; only an id missing from that map gets a name made from
    // its own words.
    t.genre = named != genres.end() ? named->second : ombrexGenreName (genreId);
    if (const auto bpm = number (member (item, "bpm")); bpm && *bpm >= 0)
        t.bpm = *bpm;
    t.key = text (item, "key").toUpperCase();
    if (const auto duration = number (member (item, "duration_sec")); duration && *duration > 0)
        t.duration = *duration;
    t.year = yearOf (text (item, "release_date"));
    // Reduced to one spelling, so codes written with and without separators compare equal:
    // "us-ab1-23-45678" becomes "USAB12345678".
    t.isrc = text (item, "isrc").removeCharacters ("- ").toUpperCase();
    t.licenceCode = text (item, "licence");
    t.licence = licenceFromCode (t.licenceCode);

    const auto isFree = member (item, "is_free");
    const bool markedFree = isFree.isBool() && (bool) isFree;
    if (const auto cents = number (member (item, "price_cents")))
        t.priceCents = clampToInt (*cents);
    // Must come after the cents are read, so that a track marked free stays free even when the
    // reply also gives a price.
    if (markedFree)
        t.priceCents = 0;
    // The text is set for a positive price only; a free track is told by priceCents, and the
    // "Free" of formatCents is not used here.
    if (t.priceCents > 0)
        t.price = formatCents (t.priceCents);

    t.artworkURL = webAddress (text (item, "artwork_url"));
    // Zero is a valid start, the beginning of the track, whereas a duration of zero above is
    // ignored.
    if (const auto start = number (member (item, "preview_start_sec")); start && *start >= 0)
        t.previewStart = *start;
    t.pageURL = webAddress (text (item, "page_url"));
    // Taken over only from a real boolean, so a reply that says nothing leaves the default in
    // place.
    if (const auto owned = member (item, "owned"); owned.isBool())
        t.owned = (bool) owned;
    t.format = "wav";
    return t;
}

juce::StringArray ombrexGenreIds()
{
    // Ids are lower-case words joined by hyphens, the shape ombrexGenreName splits. A new id whose
    // name doesn't follow that rule also needs a case of its own there.
    return { "house",    "deep-house",     "melodic-house", "progressive-house", "tech-house", "afro-house",
             "techno",   "melodic-techno", "trance",        "drum-and-bass",     "dubstep",    "garage",
             "breaks",   "disco",          "hip-hop",       "r-and-b",           "pop",        "latin",
             "amapiano", "ambient",        "other" };
}

juce::String ombrexGenreName (const juce::String& genreId)
{
    // These two don't fit the general rule, which would give "R and B" and "Hip Hop".
    if (genreId == "r-and-b")
        return "R&B";
    if (genreId == "hip-hop")
        return "Hip-Hop";
    auto pieces = juce::StringArray::fromTokens (genreId, "-", "");
    // Without this, a doubled or leading hyphen would leave extra spaces in the joined name.
    pieces.removeEmptyStrings();
    // Changes the pieces in place: "drum-and-bass" becomes "Drum and Bass", with "and" left in
    // lower case.
    for (auto& piece : pieces)
        if (piece != "and")
            piece = piece.substring (0, 1).toUpperCase() + piece.substring (1);
    return pieces.joinIntoString (" ");
}

juce::String formatCents (int cents)
{
    if (cents <= 0)
        return "Free";
    // Whole-number arithmetic avoids rounding: 1205 splits into 12 and 5, and the padding makes it
    // "$12.05" rather than "$12.5". The test above also keeps a negative remainder out.
    return "$" + juce::String (cents / 100) + "." + juce::String (cents % 100).paddedLeft ('0', 2);
}
}
