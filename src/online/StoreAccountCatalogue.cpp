// The store account's read requests (genres, search, previews, owned tracks) and its one
// report: the deck play, whose once-a-day de-duplication lives only here.
#include "online/StoreAccount.h"
#include "core/JsonVar.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "online/StoreHttp.h"

// Fetches run through one pattern: a method builds the URL, copies the token under the lock if the
// request uses it, and gives run() one lambda that makes the call and another that takes the
// reply. Replies fill genreNames, ownedTracks and ownedIds, and later calls read them: the track
// parsers take the genre names, and a search marks its results from the owned ids. The deck-play
// report sends data the other way. It first looks in the settings for the same track on the same
// day, then posts the track id with a hash of the stored client id.
extern "C"
{
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

namespace
{
// Hashes the UTF-8 bytes, without the terminating zero, and returns 64 hex characters: 32 digest
// bytes at two each, with group size 0 so that no spaces come between them. If libavutil can't
// allocate or set up the context the result is empty, and callers must treat that as "no hash".
juce::String sha256Hex (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*> (text.toRawUTF8());
    const auto size = text.getNumBytesAsUTF8();
    uint8_t digest[32] = {};
    auto* sha = av_sha_alloc();
    if (sha == nullptr || av_sha_init (sha, 256) != 0)
    {
        // av_free() accepts null, so this one exit serves both a failed allocation and a failed
        // init.
        av_free (sha);
        return {};
    }
    av_sha_update (sha, bytes, size);
    av_sha_final (sha, digest);
    av_free (sha);
    return juce::String::toHexString (digest, (int) sizeof (digest), 0);
}

/// The catalogue client's sentence for a reply it can't read.
juce::String unexpected (const juce::String& detail)
{
    return "The catalogue returned an unexpected response (" + detail + ").";
}
}

// Asks for the genre names once. The flag is set before the request starts, so a second call while
// it is under way does nothing. A failed reply or an empty list clears the flag again, which lets
// a later call retry; after a success it stays set.
void StoreAccount::loadGenres()
{
    if (genresAsked)
        return;
    genresAsked = true;
    const auto url = api ("/genres");
    run ([url, limits = exchangeLimits] (const ombrex::web::Stop& stop) { return call ("GET", url, {}, {}, limits, &stop); },
         [this] (Reply reply) {
             if (! reply.ok())
             {
                 genresAsked = false;
                 return;
             }
             std::map<juce::String, juce::String> fresh;
             if (const auto* list = reply.json["genres"].getArray())
                 for (const auto& item : *list)
                 {
                     // An entry without an id can't be looked up, so it is dropped. One without a
                     // name keeps its id and takes the built-in name, and a repeated id keeps its
                     // last entry.
                     const auto id = item["id"].toString();
                     if (id.isEmpty())
                         continue;
                     const auto name = item["name"].toString();
                     fresh[id] = name.isNotEmpty() ? name : ombrex::OnlineMusic::ombrexGenreName (id);
                 }
             // A missing list, a value that isn't an array and a list with no usable ids all end
             // here, so the names already held are not replaced by nothing.
             if (fresh.empty())
             {
                 genresAsked = false;
                 return;
             }
             genreNames = std::move (fresh);
             sendChangeMessage();
         });
}

// The built-in ids come first in their own order, then the ids the store added, in the map's key
// order. An id present in both appears once.
juce::StringArray StoreAccount::genreIds() const
{
    auto ids = ombrex::OnlineMusic::ombrexGenreIds();
    for (const auto& [id, name] : genreNames)
        ids.addIfNotAlreadyThere (id);
    return ids;
}

// Hands done the tracks and an error text, which is empty when the reply could be parsed. The
// token goes along even if it is empty, so a search doesn't require a sign-in on this side.
void StoreAccount::search (const juce::String& query, const ombrex::OnlineMusic::OmbrexFilters& filters, int page,
                           std::function<void (std::vector<ombrex::OnlineTrack>, juce::String)> done)
{
    const auto url = ombrex::OnlineMusic::ombrexSearchURL (ombrex::OnlineMusic::ombrexAPI (ombrex::OnlineMusic::ombrexServer()),
                                                           query, filters, page);
    // The lock is held just for the copy. The request lambda captures its values and not the
    // account, so it needs neither the lock nor this method's locals.
    juce::String bearer;
    {
        const juce::ScopedLock guard (lock);
        bearer = token;
    }
    run ([url, bearer,
          limits = exchangeLimits] (const ombrex::web::Stop& stop) { return call ("GET", url, {}, bearer, limits, &stop); },
         [this, done] (Reply reply) {
             if (expired (reply))
                 return done ({}, noticeText);
             if (! reply.ok())
                 return done ({}, reply.message);
             std::vector<ombrex::OnlineTrack> tracks;
             juce::String error;
             try
             {
                 // The parser takes text, so the JSON already read is written out again for it. It
                 // reports a bad reply by throwing; the catch turns that into an error text with
                 // an empty track list.
                 tracks = ombrex::OnlineMusic::parseOmbrex (juce::JSON::toString (reply.json, true), genreNames);
             }
             catch (const ombrex::OnlineMusicError& e)
             {
                 tracks.clear();
                 error = e.message();
             }
             // Ownership is filled in from ownedIds as it stands when the reply arrives, so a
             // track bought while the search was running is marked too.
             for (auto& t : tracks)
                 if (ownedIds.count (t.storeId) > 0)
                     t.owned = true;
             done (std::move (tracks), error);
         });
}

// Hands done an address and an empty error, or an empty address and a message. Neither a token nor
// an install hash is required: the hash is left off when there is none.
void StoreAccount::previewURL (const juce::String& storeId, std::function<void (juce::String, juce::String)> done)
{
    auto url = api ("/tracks/" + escapeId (storeId) + "/preview");
    const auto hash = installHash();
    // The query is appended by hand, which relies on the preview address having no query of its
    // own. The hash is plain hex and needs no escaping.
    if (hash.isNotEmpty())
        url = juce::URL::createWithoutParsing (url.toString (true) + "?install=" + hash);
    juce::String bearer;
    {
        const juce::ScopedLock guard (lock);
        bearer = token;
    }
    run ([url, bearer,
          limits = exchangeLimits] (const ombrex::web::Stop& stop) { return call ("GET", url, {}, bearer, limits, &stop); },
         [done] (Reply reply) {
             if (! reply.ok())
                 return done ({}, reply.message);
             const auto address = reply.json["url"].toString();
             if (address.isNotEmpty())
                 return done (address, {});
             done ({}, "The store didn't send a preview.");
         });
}

// Replaces the owned tracks with the store's list. done may be empty, as it is when accept() and
// checkout() call this, so it is tested before each use. Without a token no request is made.
void StoreAccount::refreshLibrary (std::function<void (juce::String)> done)
{
    juce::String bearer;
    {
        const juce::ScopedLock guard (lock);
        bearer = token;
    }
    if (bearer.isEmpty())
    {
        if (done)
            done ("Sign in to see your purchases.");
        return;
    }
    const auto url = api ("/me/library");
    run ([url, bearer,
          limits = exchangeLimits] (const ombrex::web::Stop& stop) { return call ("GET", url, {}, bearer, limits, &stop); },
         [this, done] (Reply reply) {
             if (expired (reply))
             {
                 if (done)
                     done (noticeText);
                 return;
             }
             if (! reply.ok())
             {
                 sendChangeMessage();
                 if (done)
                     done (reply.message);
                 return;
             }
             juce::String error;
             std::vector<ombrex::OnlineTrack> tracks;
             // A reply that passed ok() can still carry an error code in its body. The nested
             // message is preferred and the bare code is the fallback: a code "x" alone gives "...
             // unexpected response (x)."
             const auto code = reply.json["error_code"].toString();
             if (code.isNotEmpty())
             {
                 const auto message = reply.json["error"]["message"].toString();
                 error = unexpected (message.isNotEmpty() ? message : code);
             }
             else if (const auto* items = reply.json["items"].getArray())
             {
                 for (const auto& item : *items)
                 {
                     auto t = ombrex::OnlineMusic::parseOmbrexTrack (item["track"], genreNames);
                     if (t.storeId.isEmpty())
                         continue;
                     t.owned = true;
                     tracks.push_back (std::move (t));
                 }
             }
             else
                 error = unexpected ("no items");

             // The list and the id set change together and just on success, so a failed refresh
             // leaves the earlier library in place. An empty items array counts as success and
             // empties the library.
             if (error.isEmpty())
             {
                 ownedTracks = std::move (tracks);
                 ownedIds.clear();
                 for (const auto& t : ownedTracks)
                     ownedIds.insert (t.storeId);
                 ownedLoaded = true;
                 ombrex::log ("store", "library: " + juce::String ((int) ownedTracks.size()) + " tracks");
             }
             sendChangeMessage();
             if (done)
                 done (error);
         });
}

// Empty when there are no settings, no client id or no digest. previewURL() then omits the
// parameter and reportDeckPlay() sends nothing.
juce::String StoreAccount::installHash() const
{
    const auto id = settings != nullptr ? settings->getValue ("analytics.clientId") : juce::String();
    return id.isEmpty() ? juce::String() : sha256Hex (id);
}

// Reports a track's first play of the day. Without settings there is no record to check, but
// installHash() is empty then as well, so nothing is sent.
void StoreAccount::reportDeckPlay (const juce::String& storeId)
{
    if (storeId.isEmpty() || ! Analytics::sendingAllowed())
        return;

    // The day is taken in local time, so the record starts afresh at the user's own midnight.
    const auto today = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    bool reportedToday = false;
    if (settings != nullptr)
    {
        // Just today's entries are copied over, which keeps the setting from growing. If it holds
        // A from yesterday and B from today, a play of B keeps B, drops A and counts as already
        // reported. keptVar holds the reference that keeps the object alive.
        auto* kept = new juce::DynamicObject();
        const juce::var keptVar (kept);
        const auto stored = ombrex::json::settingValue (*settings, "storeDeckPlays");
        if (auto* object = stored.getDynamicObject())
            for (auto& entry : object->getProperties())
                if (entry.value.toString() == today)
                    kept->setProperty (entry.name, entry.value);
        // This must be read before the next line adds the track, or every play would look like a
        // repeat.
        reportedToday = kept->hasProperty (storeId);
        kept->setProperty (storeId, today);
        settings->setValue ("storeDeckPlays", juce::JSON::toString (keptVar, true));
    }
    if (reportedToday)
        return;

    const auto hash = installHash();
    if (hash.isEmpty())
        return;

    ombrex::log ("store", "deck play reported");
    const auto url = api ("/events");
    const auto body = ombrex::storehttp::object ({ { "kind", "deck_play" }, { "track_id", storeId }, { "install", hash } });
    juce::String bearer;
    {
        const juce::ScopedLock guard (lock);
        bearer = token;
    }
    // The empty reply handler means the outcome is ignored. The day's mark is already stored, so a
    // failed request is not repeated by later plays that day.
    run ([url, body, bearer,
          limits = exchangeLimits] (const ombrex::web::Stop& stop) { return call ("POST", url, body, bearer, limits, &stop); },
         {});
}
