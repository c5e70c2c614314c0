// Readers of the public catalogues' replies. Pure, any thread; juce_core only (fuzzed).
// An entry that cannot become a result is skipped; odd member kinds give empty texts.
#include "online/CatalogueJson.h"
#include <algorithm>
#include <map>

namespace ombrex::OnlineMusic
{
using namespace detail;

namespace
{
// The reference points into the array that the var shares, so it stays good only while some var
// still holds that array; the parsers keep their parsed json alive through the loop for this. A
// missing or odd list ends in bad(), which must not return, because getArray() gives null for
// anything but an array.
const juce::Array<juce::var>& resultArray (const juce::var& list, const char* missingDetail)
{
    if (! list.isArray())
        bad (missingDetail);
    return *list.getArray();
}

juce::String firstString (const juce::var& list)
{
    // The size test keeps list[0] in range; an empty list gives an empty text just as a value of
    // another kind does.
    if (list.isArray() && list.size() > 0)
        return str (list[0]);
    return {};
}

/// A count a reply gives, as a number or as decimal text; nothing for anything else.
std::optional<juce::int64> countOf (const juce::var& value)
{
    auto n = number (value);
    if (! n && value.isString())
        n = decimal (value.toString());
    // A negative count is treated as not told rather than as zero, so more() goes on to its other
    // evidence instead of ending the paging.
    if (! n || *n < 0)
        return std::nullopt;
    // Capped before the cast, because converting a double beyond the int64 range is undefined;
    // 1.0e15 fits both types exactly.
    return (juce::int64) std::min (*n, 1.0e15);
}

/// Whether a next page exists as a reply's link to it says: a link, or an empty one; nothing
/// when the reply carries no such text.
std::optional<bool> nextLink (const juce::var& value)
{
    // The three outcomes matter to more(): a text with a link says yes, an empty text says no, and
    // a missing or non-text value leaves the decision to the total.
    if (! value.isString())
        return std::nullopt;
    return value.toString().trim().isNotEmpty();
}
}

// Weighs the evidence from strongest to weakest: an empty page, the reply's own link, its total,
// then whether the page was full. offset is the number of entries before this page, and listed
// counts the entries as the reply gave them, before any were skipped.
bool CatalogueReply::more (juce::int64 offset, int pageSize) const
{
    // Comes first so that an empty page ends the paging even when a link or a total promises more;
    // a caller that pages on while this is true would otherwise keep asking for nothing.
    if (listed <= 0)
        return false;
    if (nextPage)
        return *nextPage;
    // With offset 80, 13 listed and a total of 93, 93 < 93 is false and this was the last page;
    // with a total of 94 one more page follows.
    if (total)
        return offset + listed < *total;
    // Without a link or total, a last page that happens to be exactly full still answers true, and
    // the empty page after it then ends the paging.
    return listed >= pageSize;
}

CatalogueReply parseArchiveSearch (const juce::String& reply)
{
    const auto json = parseJSON (reply);
    const auto& docs = resultArray (member (member (json, "response"), "docs"), "no docs");
    const auto web = hosts().archive;

    CatalogueReply page;
    // Counts the raw entries, not the kept tracks. If one of 40 is skipped below, the page must
    // still count as 40, or the sums in more() would come out short.
    page.listed = docs.size();
    page.total = countOf (member (member (json, "response"), "numFound"));
    auto& tracks = page.tracks;
    for (const auto& doc : docs)
    {
        const auto identifier = text (doc, "identifier");
        // The identifier is the id, the fallback title and the base of both addresses, so an entry
        // without one is of no use.
        if (identifier.isEmpty())
            continue;
        OnlineTrack t;
        t.id = identifier;
        t.source = OnlineTrack::Source::internetArchive;
        t.title = text (doc, "title");
        if (t.title.isEmpty())
            t.title = identifier;
        t.artist = text (doc, "creator");
        t.year = yearOf (text (doc, "year"));
        const auto subject = member (doc, "subject");
        // The subject may come as a list or as a single text; only the first of a list becomes the
        // genre.
        t.genre = subject.isArray() ? firstString (subject) : str (subject);
        const auto licence = text (doc, "licenseurl");
        t.licenceURL = webAddress (licence);
        t.licence = licenseName (licence);
        // The identifier goes into addresses: escaped, so it can only ever name a path on the archive.
        const auto path = encodePath (identifier);
        t.pageURL = web + "/details/" + path;
        t.artworkURL = web + "/services/img/" + path;
        // A search entry names an item and no audio file, so previewURL and downloadURL are left
        // alone here, unlike in the other catalogue readers of this file.
        t.isItem = true;
        tracks.push_back (std::move (t));
    }
    return page;
}

CatalogueReply parseJamendo (const juce::String& reply)
{
    const auto json = parseJSON (reply);
    const auto headers = member (json, "headers");
    // A reply without a headers object is not refused here; it goes on to the results check, which
    // decides. The service's own error text is preferred, with the bare status as fallback.
    if (headers.isObject() && text (headers, "status") != "success")
    {
        const auto message = text (headers, "error_message");
        bad (message.isNotEmpty() ? message : text (headers, "status"));
    }
    const auto& results = resultArray (member (json, "results"), "no results");

    CatalogueReply page;
    page.listed = results.size();
    page.total = countOf (member (headers, "results_fullcount"));
    page.nextPage = nextLink (member (headers, "next"));
    auto& tracks = page.tracks;
    for (const auto& entry : results)
    {
        OnlineTrack t;
        t.id = text (entry, "id");
        t.source = OnlineTrack::Source::jamendo;
        t.title = text (entry, "name");
        t.artist = text (entry, "artist_name");
        t.album = text (entry, "album_name");
        // The length is read by way of text, and one that doesn't parse leaves the duration unset
        // rather than zero.
        if (const auto duration = decimal (text (entry, "duration")))
            t.duration = seconds (*duration);
        t.year = yearOf (text (entry, "releasedate"));
        t.genre = firstString (member (member (member (entry, "musicinfo"), "tags"), "genres"));
        t.licenceURL = webAddress (text (entry, "license_ccurl"));
        t.licence = licenseName (text (entry, "license_ccurl"));
        t.pageURL = webAddress (text (entry, "shareurl"));
        t.previewURL = webAddress (text (entry, "audio"));
        const auto allowed = member (entry, "audiodownload_allowed");
        // Only an explicit false withholds the download address. A missing flag, or one that is
        // not a boolean, lets it through.
        if (! (allowed.isBool() && ! (bool) allowed))
            t.downloadURL = webAddress (text (entry, "audiodownload"));
        const auto albumImage = text (entry, "album_image");
        t.artworkURL = webAddress (albumImage.isNotEmpty() ? albumImage : text (entry, "image"));
        tracks.push_back (std::move (t));
    }
    return page;
}

// The sign goes before the figure and an unlisted code after it: 1.29 with "gbp" gives "£1.29",
// and 1.5 with "SEK" gives "1.50 SEK".
juce::String formatPrice (double amount, const juce::String& currencyCode)
{
    // Signs outside ASCII are spelled as UTF-8 bytes and go through fromUTF8, because
    // juce::String's plain char constructor expects ASCII. Keys are upper case to match the code
    // looked up below.
    static const std::map<juce::String, juce::String> signs { { "USD", "$" },
                                                              { "GBP", juce::String::fromUTF8 ("\xc2\xa3") },
                                                              { "EUR", juce::String::fromUTF8 ("\xe2\x82\xac") },
                                                              { "JPY", juce::String::fromUTF8 ("\xc2\xa5") },
                                                              { "AUD", "A$" },
                                                              { "CAD", "CA$" },
                                                              { "NZD", "NZ$" },
                                                              { "INR", juce::String::fromUTF8 ("\xe2\x82\xb9") },
                                                              { "KRW", juce::String::fromUTF8 ("\xe2\x82\xa9") } };
    const auto code = currencyCode.isEmpty() ? juce::String ("USD") : currencyCode.toUpperCase();
    // Yen and won are written without decimals, so 150 JPY reads "¥150" and not "¥150.00".
    const int decimals = (code == "JPY" || code == "KRW") ? 0 : 2;
    const auto figure = juce::String (amount, decimals, false);
    if (auto found = signs.find (code); found != signs.end())
        return found->second + figure;
    return figure + " " + code;
}

CatalogueReply parseAppleMusic (const juce::String& reply)
{
    const auto json = parseJSON (reply);
    const auto& results = resultArray (member (json, "results"), "no results");

    // The search tells no total: a full page is all that says more may follow.
    CatalogueReply page;
    // Since neither total nor nextPage is set, more() compares this raw count with the page size;
    // counting kept tracks instead would end the paging at the first skipped entry.
    page.listed = results.size();
    auto& tracks = page.tracks;
    for (const auto& entry : results)
    {
        const auto trackId = text (entry, "trackId");
        if (text (entry, "kind") != "song" || trackId.isEmpty())
            continue;
        OnlineTrack t;
        // The prefix keeps a numeric id from matching that of another catalogue; Jamendo and
        // archive ids are stored bare.
        t.id = "apple:" + trackId;
        t.source = OnlineTrack::Source::appleMusic;
        t.title = text (entry, "trackName");
        t.artist = text (entry, "artistName");
        t.album = text (entry, "collectionName");
        if (const auto millis = number (member (entry, "trackTimeMillis")))
            t.duration = seconds (*millis / 1000.0);
        t.year = yearOf (text (entry, "releaseDate"));
        t.genre = text (entry, "primaryGenreName");
        const auto view = webAddress (text (entry, "trackViewUrl"));
        // The extra parameter joins an existing query with "&" or starts one with "?". An empty
        // address stays empty instead of turning into a lone "?app=itunes".
        if (view.isNotEmpty())
            t.pageURL = view + (view.contains ("?") ? "&" : "?") + "app=itunes";
        t.previewURL = webAddress (text (entry, "previewUrl"));
        // Asks for a larger cover by rewriting the size in the address; an address without that
        // text passes unchanged.
        t.artworkURL = webAddress (text (entry, "artworkUrl100")).replace ("100x100bb", "200x200bb");
        t.format = "m4a";
        // A zero or negative price leaves the price text unset, so no "$0.00" is shown.
        if (const auto price = number (member (entry, "trackPrice")); price && *price > 0)
            t.price = formatPrice (*price, text (entry, "currency"));
        tracks.push_back (std::move (t));
    }
    return page;
}

CatalogueReply parseDeezer (const juce::String& reply)
{
    const auto json = parseJSON (reply);
    const auto error = member (json, "error");
    // The error is looked for before the data, so its own message is reported rather than "no
    // data".
    if (error.isObject())
    {
        const auto message = text (error, "message");
        bad (message.isNotEmpty() ? message : text (error, "type"));
    }
    const auto& data = resultArray (member (json, "data"), "no data");

    CatalogueReply page;
    page.listed = data.size();
    page.total = countOf (member (json, "total"));
    page.nextPage = nextLink (member (json, "next"));
    auto& tracks = page.tracks;
    for (const auto& entry : data)
    {
        const auto id = text (entry, "id");
        const auto readable = member (entry, "readable");
        // As with Jamendo's download flag, only an explicit false counts: an entry without
        // readable is kept.
        if (text (entry, "type") != "track" || id.isEmpty() || (readable.isBool() && ! (bool) readable))
            continue;
        OnlineTrack t;
        t.id = "deezer:" + id;
        t.source = OnlineTrack::Source::deezer;
        t.title = text (entry, "title");
        t.artist = text (member (entry, "artist"), "name");
        t.album = text (member (entry, "album"), "title");
        // A length of zero is taken as not known.
        if (const auto duration = decimal (text (entry, "duration")); duration && *duration > 0)
            t.duration = duration;
        t.pageURL = webAddress (text (entry, "link"));
        t.previewURL = webAddress (text (entry, "preview"));
        t.artworkURL = webAddress (text (member (entry, "album"), "cover_medium"));
        t.format = "mp3";
        tracks.push_back (std::move (t));
    }
    return page;
}

CatalogueReply parseBBC (const juce::String& reply)
{
    static const juce::String idCharacters { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" };
    const auto json = parseJSON (reply);
    const auto& results = resultArray (member (json, "results"), "no results");
    const auto where = hosts();

    CatalogueReply page;
    page.listed = results.size();
    page.total = countOf (member (json, "total"));
    auto& tracks = page.tracks;
    for (const auto& entry : results)
    {
        // The id becomes part of media addresses: letters and digits only.
        const auto id = text (entry, "id");
        // The empty test is needed as well, because containsOnly() is true for an empty text. With
        // "/", "?" and "." ruled out, the id can go into the addresses below unescaped.
        if (id.isEmpty() || ! id.containsOnly (idCharacters))
            continue;
        const auto meta = member (entry, "additionalMetadata");
        OnlineTrack t;
        t.id = "bbc:" + id;
        t.source = OnlineTrack::Source::bbcSoundEffects;
        t.title = text (entry, "description").trim();
        if (t.title.isEmpty())
            t.title = id;
        t.artist = text (meta, "recordist");
        if (t.artist.isEmpty())
            t.artist = "BBC";
        t.album = text (meta, "locationText");
        if (const auto millis = number (member (entry, "duration")))
            t.duration = seconds (*millis / 1000.0);
        // Years up to 1900 are not taken over, and the track's year keeps its default.
        if (const int year = yearOf (text (entry, "recordedDate")); year > 1900)
            t.year = year;
        if (const auto categories = member (entry, "categories"); categories.isArray() && categories.size() > 0)
            t.genre = text (categories[0], "className");
        // Name and address of the licence are the same constants for every entry; the reply is not
        // asked.
        t.licence = bbcLicenceName;
        t.licenceURL = bbcLicenceURL;
        t.pageURL = where.bbcSite + "/search?q=" + id;
        // The media addresses are built from the id, not read from the reply: the preview is the
        // mp3, the download the wav, and format describes the download.
        t.previewURL = where.bbcMedia + "/mp3/" + id + ".mp3";
        t.downloadURL = where.bbcMedia + "/wav/" + id + ".wav";
        t.format = "wav";
        tracks.push_back (std::move (t));
    }
    return page;
}
}
