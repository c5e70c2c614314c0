#pragma once
#include "online/OnlineTrack.h"
#include <juce_core/juce_core.h>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ombrex
{
namespace web
{
class Stop;
}

/** A failure of the online catalogue client; its message is a sentence the interface shows unchanged. */
class OnlineMusicError : public std::runtime_error
{
public:
    explicit OnlineMusicError (const juce::String& message) : std::runtime_error (message.toStdString()) {}
    juce::String message() const { return juce::String::fromUTF8 (what()); }
};

/** The online catalogue client: requests, the readers of every catalogue's replies, the
    store catalogue and downloads. It keeps no state but its address configuration.
    Requests block their caller and run on worker threads only; the readers and text
    functions are pure and run on any thread. Every failure is an OnlineMusicError. */
namespace OnlineMusic
{
/// The "User-Agent" value sent with every catalogue request.
extern const juce::String userAgent;

/// The licence of the BBC sound-effects catalogue, as results and chips name it.
inline const juce::String bbcLicenceName { "RemArc" };
/// The licence page of the BBC sound-effects site.
inline const juce::String bbcLicenceURL { "https://sound-effects.bbcrewind.co.uk/licensing" };

/** Where the public catalogues are: scheme and host (and port), no trailing "/".
    The defaults are the services' public HTTPS hosts; at start each can be replaced by an
    environment variable (OMBREX_ARCHIVE_SERVER, OMBREX_JAMENDO_SERVER, OMBREX_ITUNES_SERVER,
    OMBREX_DEEZER_SERVER, OMBREX_BBC_SERVER, OMBREX_BBC_SITE, OMBREX_BBC_MEDIA), and tests
    point them at a local server. */
struct Hosts
{
    juce::String archive { "https://archive.org" }; ///< search, item pages, covers
    juce::String jamendo { "https://api.jamendo.com" };
    juce::String itunes { "https://itunes.apple.com" };
    juce::String deezer { "https://api.deezer.com" };
    juce::String bbcSearch { "https://sound-effects-api.bbcrewind.co.uk" };
    juce::String bbcSite { "https://sound-effects.bbcrewind.co.uk" };
    juce::String bbcMedia { "https://sound-effects-media.bbcrewind.co.uk" };
    juce::String creativeCommons { "creativecommons.org" }; ///< the licence domain searched for
};

/// A copy of the current hosts; any thread.
Hosts hosts();
/// Replaces the hosts; any thread. Searches already running keep the hosts they started with.
void setHosts (const Hosts&);

/// The display name of a source, also the name of its downloads folder; empty for an unknown value.
juce::String sourceName (OnlineTrack::Source);

/// Percent-encodes the UTF-8 bytes of a path; letters, digits and "-._~!$&'()*+,;=:@/" stay.
juce::String encodePath (const juce::String& path);

/// A licence's display name from its address ("CC BY-NC-SA 4.0", "CC0", "Public domain" ...).
juce::String licenseName (const juce::String& licenceAddress);

/// The address when it is an absolute http or https address with a host, else empty. Addresses
/// taken from replies pass through this, so a reply can never name a local file or another scheme.
juce::String webAddress (const juce::String& address);

/// Reply bytes as text: UTF-16 with a byte-order mark, else UTF-8 (malformed sequences replaced).
juce::String replyText (const void* data, size_t size);

/** What one reply to a catalogue search holds: the results read from it, how many entries it
    listed (results or skipped), and what it says of the rest, when it says anything. */
struct CatalogueReply
{
    std::vector<OnlineTrack> tracks;
    int listed = 0;
    std::optional<juce::int64> total; ///< the entries the query matched in all
    std::optional<bool> nextPage;     ///< whether a next page exists (the reply links to one, or says none)

    /// Whether a page follows this one, which began at entry `offset` of pages of `pageSize`:
    /// as the reply says, else when the page came back full. A page of nothing ends the list.
    bool more (juce::int64 offset, int pageSize) const;
};

/** One page of a catalogue's results, and whether the catalogue has another after it. */
struct ResultPage
{
    std::vector<OnlineTrack> tracks;
    bool more = false;
};

// ---- Readers of the public catalogues' replies (throw OnlineMusicError) ----
CatalogueReply parseArchiveSearch (const juce::String& reply);
CatalogueReply parseJamendo (const juce::String& reply);
CatalogueReply parseAppleMusic (const juce::String& reply);
CatalogueReply parseDeezer (const juce::String& reply);
CatalogueReply parseBBC (const juce::String& reply);

/// The playable files of an Internet Archive item from its metadata reply: one per base name in
/// the best format (its best MP3 as the preview), in track-number then title order.
std::vector<OnlineTrack> parseArchiveItem (const juce::String& reply, const OnlineTrack& item);

/// The iTunes price text: "£0.99", "¥250", "10.00 SEK".
juce::String formatPrice (double amount, const juce::String& currencyCode);

/// The user's two-letter country (upper case) from the locale's address settings, else "US".
juce::String userCountry();

// ---- The store catalogue ----
/** The store search filters; empty texts and bounds of 0 or less mean "all". */
struct OmbrexFilters
{
    juce::String genre;
    int bpmMin = 0;
    int bpmMax = 0;
    juce::String key;
    juce::String price; ///< "free" or "paid"; anything else = all prices
    juce::String sort;  ///< empty = the store's default order
};

/// Store genre id to display name, as the store account learns it.
using GenreNames = std::map<juce::String, juce::String>;

/// The store server: OMBREX_STORE_SERVER when set, else the built-in address; no trailing "/".
juce::String ombrexServer();
/// The API base below a server address: the address without trailing "/" + "/api/tmbo".
juce::String ombrexAPI (const juce::String& server);
/// The store search address: apiBase + "/tracks" with the query, the filters and the page.
juce::URL ombrexSearchURL (const juce::String& apiBase, const juce::String& query, const OmbrexFilters&, int page);
/// The tracks of a store track list reply; throws OnlineMusicError.
std::vector<OnlineTrack> parseOmbrex (const juce::String& reply, const GenreNames&);
/// One store track object; never throws.
OnlineTrack parseOmbrexTrack (const juce::var& item, const GenreNames&);
/// The 21 built-in genre ids in menu order.
juce::StringArray ombrexGenreIds();
/// "deep-house" -> "Deep House", "r-and-b" -> "R&B".
juce::String ombrexGenreName (const juce::String& genreId);
/// "Free" for 0 or less, else "$19.99".
juce::String formatCents (int cents);
/// An amount of data as a download shows it: "1 byte", "15 bytes" below a kilobyte, "640 KB"
/// (rounded) below a megabyte, "3.2 MB" from there.
juce::String byteCountText (juce::int64 bytes);

// ---- Requests (blocking: worker threads only) ----
// Each takes the stop of its owner (core/WebDeadline.h; null for none): once it is asked
// for, the exchange's stream is cut and the request ends with "Cancelled" (fetchData with
// nothing) within a moment, whatever the server does.

/// One page (1 = first) of one catalogue's results. The client id is used for Jamendo only.
ResultPage search (OnlineTrack::Source, const juce::String& query, int page, const juce::String& jamendoClientId,
                   const web::Stop* stop = nullptr);

/// Fetches an Internet Archive item's metadata and reads its playable files.
std::vector<OnlineTrack> archiveItemFiles (const OnlineTrack& item, const web::Stop* stop = nullptr);

/// Milliseconds on a steady clock (juce::Time::getMillisecondCounterHiRes when empty); tests step it.
using Clock = std::function<double()>;

/// A download that receives fewer than stallBytes in stallMs (nothing, or a trickle) has
/// stalled: it fails with stalledText.
constexpr double stallMs = 30000;
constexpr juce::int64 stallBytes = 3000;
/// "<host> stopped sending after <N bytes or KB>, so the download was stopped."
juce::String stalledText (const juce::String& host, juce::int64 received);

/// Streams an address into a file through target + ".part"; a byte limit of 0 or less is none.
/// The target holds the data on return; nothing is left under its name on a failure or a stop.
/// A body announced larger than the disk's free space is refused before anything is written,
/// and one that stalls (by `clock`) fails with stalledText.
void download (const juce::String& url, const juce::File& target, juce::int64 byteLimit, const web::Stop* stop = nullptr,
               int timeoutMs = 30000, const Clock& clock = {});

/// The largest track a download takes: far above any song, and a bound for a body without end.
constexpr juce::int64 maxTrackBytes = juce::int64 (2) << 30;

/// How far a download is: the bytes received so far and the length the reply announced
/// (-1 when none). Called on the download's thread after every block written, so it only
/// records the figures; whoever shows them reads them at its own pace.
using Progress = std::function<void (juce::int64 received, juce::int64 announced)>;

/// Downloads a result's file into the folder as "artist - title.format" under a free name
/// (" 2", " 3" ... added) and returns it. A file longer than maxBytes fails and is removed;
/// one announced longer, or longer than the disk's free space, is refused before anything
/// is written. Stalls end as for download.
juce::File downloadTrack (const OnlineTrack&, const juce::File& folder, const web::Stop* stop = nullptr,
                          juce::int64 maxBytes = maxTrackBytes, const Clock& clock = {}, const Progress& progress = {});

/// The file name a result is saved under before a free one is looked for: never empty.
juce::String downloadBaseName (const OnlineTrack&);

/// The body of a GET request (at most 8 MiB), or an empty block on any failure or a stop.
juce::MemoryBlock fetchData (const juce::String& url, int timeoutMs, const web::Stop* stop = nullptr);
}
}
