/*
 * Hands written-out reply bodies to the catalogue readers and checks the tracks, failures and
 * paging answers that come back. The table from readers() puts each reader through the same bad
 * bodies, long lists and odd members in the first two tests, with wrap supplying the reply shape a
 * reader expects; the store's reader is tested only there. The tests after that take one catalogue
 * at a time and follow the members of a reply into the fields of a track. The last one turns to
 * more(), which decides from a reply, the offset and the page size whether another page follows.
 */
#include "online/OnlineMusic.h"
#include "CatalogueTestSupport.h"
#include <gtest/gtest.h>

using namespace ombrex;
using Source = OnlineTrack::Source;

namespace
{
using Parse = std::function<std::vector<OnlineTrack> (const juce::String&)>;

/** One reader with the reply shape around its result array and one good entry. */
struct Reader
{
    const char* name;
    // Gives just the tracks, so that readers with different return types fit one signature; what a
    // reply says about paging is dropped here.
    Parse parse;
    // Puts comma-joined entries into the array where this reader looks for them. An empty string
    // gives a valid reply with an empty list.
    std::function<juce::String (const juce::String& entries)> wrap;
    // One entry the reader accepts. Its title has to be exactly "T", because the test of the
    // enormous field finds the title by that quoted text.
    const char* entry;
    // The words in the brackets of the failure message when the result array is not there.
    const char* missingDetail;
};

// Built once on the first call and handed out by reference. Jamendo's wrap carries a "success"
// status because that reader reports any other status as an error before it looks at the results.
const std::vector<Reader>& readers()
{
    static const std::vector<Reader> all {
        { "archive", [] (const juce::String& r) { return OnlineMusic::parseArchiveSearch (r).tracks; },
          [] (const juce::String& e) { return "{\"response\":{\"numFound\":1,\"docs\":[" + e + "]}}"; },
          R"({"identifier":"item-1","title":"T"})", "no docs" },
        { "jamendo", [] (const juce::String& r) { return OnlineMusic::parseJamendo (r).tracks; },
          [] (const juce::String& e) { return "{\"headers\":{\"status\":\"success\"},\"results\":[" + e + "]}"; },
          R"({"id":"1","name":"T"})", "no results" },
        { "apple", [] (const juce::String& r) { return OnlineMusic::parseAppleMusic (r).tracks; },
          [] (const juce::String& e) { return "{\"results\":[" + e + "]}"; }, R"({"kind":"song","trackId":1,"trackName":"T"})",
          "no results" },
        { "deezer", [] (const juce::String& r) { return OnlineMusic::parseDeezer (r).tracks; },
          [] (const juce::String& e) { return "{\"data\":[" + e + "]}"; }, R"({"type":"track","id":1,"title":"T"})", "no data" },
        { "bbc", [] (const juce::String& r) { return OnlineMusic::parseBBC (r).tracks; },
          [] (const juce::String& e) { return "{\"results\":[" + e + "]}"; }, R"({"id":"A1","description":"T"})", "no results" },
        { "store", [] (const juce::String& r) { return OnlineMusic::parseOmbrex (r, {}); },
          [] (const juce::String& e) { return "{\"items\":[" + e + "]}"; }, R"({"id":"s1","title":"T"})", "no items" },
    };
    return all;
}

const char* const unexpected = "The catalogue returned an unexpected response (";

juce::String unexpectedResponse (const juce::String& detail)
{
    return unexpected + detail + ").";
}

// Gives a blank track in place of an index past the end, so a missing entry shows up as a failed
// comparison and not as a read outside the vector. The blank one is static because a reference to
// it is returned.
const OnlineTrack& at (const std::vector<OnlineTrack>& tracks, size_t i)
{
    static const OnlineTrack none;
    return i < tracks.size() ? tracks[i] : none;
}
}

TEST (CatalogueReaders, EveryReaderReportsRepliesItCannotRead)
{
    // The last three are well-formed JSON, but a reply has to be an object or an array to count as
    // one. An empty array gets past that point and fails on the missing member, as the second list
    // of bodies shows.
    const std::pair<const char*, const char*> notJson[] = {
        { "empty body", "" },
        { "HTML error page sent with status 200", "<!DOCTYPE html><html><head><title>502 Bad Gateway</title></head></html>" },
        { "cut off", "{\"results\": [{\"id\": \"1\"" },
        { "blanks", " \r\n " },
        { "a bare value", "null" },
        { "a bare number", "42" },
        { "a bare string", "\"text\"" },
    };
    // Among the bodies of the wrong shape, one has a number, an object and a string under
    // "results", "data" and "items". A reader that only asked whether its member exists would take
    // these for lists.
    for (const auto& reader : readers())
    {
        for (const auto& [what, body] : notJson)
            EXPECT_EQ (test::failureOf ([&] { reader.parse (body); }), unexpectedResponse ("not JSON"))
                << reader.name << ": " << what;

        // Well-formed JSON of the wrong shape names the missing array.
        for (const auto* body :
             { "{}", "[]", "{\"results\": 5, \"data\": {}, \"items\": \"x\"}", "{\"response\": {\"docs\": {}}}" })
            EXPECT_EQ (test::failureOf ([&] { reader.parse (body); }), unexpectedResponse (reader.missingDetail))
                << reader.name << ": " << body;

        // An empty list is no error.
        EXPECT_TRUE (reader.parse (reader.wrap ("")).empty()) << reader.name;
    }
}

TEST (CatalogueReaders, HugeRepliesAndHostileEntriesAreReadWithoutHarm)
{
    for (const auto& reader : readers())
    {
        // Many entries, in order.
        juce::StringArray entries;
        for (int i = 0; i < 5000; ++i)
            entries.add (reader.entry);
        // The 5000 entries share one id, so this also holds that a reader neither drops repeated
        // ids nor caps the list.
        EXPECT_EQ (reader.parse (reader.wrap (entries.joinIntoString (","))).size(), 5000u) << reader.name;

        // One enormous field.
        const auto longTitle = juce::String::repeatedString ("x", 4 << 20);
        // 4 << 20 is 4194304 characters. The quotes are part of the text searched for, so only the
        // title value is replaced and member names with a T in them stay as they are.
        const auto big = juce::String (reader.entry).replace ("\"T\"", "\"" + longTitle + "\"");
        const auto tracks = reader.parse (reader.wrap (big));
        // An ASSERT, as the next line reads the first element.
        ASSERT_EQ (tracks.size(), 1u) << reader.name;
        EXPECT_EQ (tracks[0].title.length(), longTitle.length()) << reader.name;

        // Entries that are no objects, and members of every kind, give records or are skipped: never a failure.
        const auto odd =
            juce::String ("null, 1, \"text\", [], true, {\"id\": {\"x\": 1}, \"identifier\": [], \"trackId\": null, \"kind\": 5, "
                          "\"type\": [\"track\"], \"duration\": \"x\", \"trackTimeMillis\": 1e308, \"trackPrice\": -1e308, "
                          "\"price_cents\": 1e300, \"bpm\": -5, \"releasedate\": 2019, \"recordedDate\": {}, "
                          "\"additionalMetadata\": [1], \"categories\": {}, \"musicinfo\": 3, \"artist\": \"a\"}");
        // Only the absence of an exception is checked: what is left of the last object depends on
        // which of its members a reader insists on.
        EXPECT_NO_THROW (reader.parse (reader.wrap (odd))) << reader.name;
    }
}

TEST (CatalogueReaders, ArchiveSearchGivesItems)
{
    // Page and artwork addresses are built from the id and a host, so the host is fixed for the
    // comparison. The object needs a name: an unnamed temporary would be gone before the parse.
    const test::ScopedHosts where ("https://archive.example");
    const auto tracks =
        OnlineMusic::parseArchiveSearch (R"({"responseHeader":{"status":0},"response":{"numFound":6,"start":0,"docs":[
        {"identifier":"night-drive-ep","title":"Night Drive EP","creator":["Ana Lee","Bo Kim"],
         "licenseurl":"https://creativecommons.org/licenses/by-nc-sa/4.0/","year":"2017","subject":["electronic","synthwave"],"downloads":1234},
        {"identifier":"untitled-tape","subject":"ambient; drone; field recordings","year":2008},
        {"identifier":"","title":"no id"},
        {"title":"also no id"},
        {"identifier":"empty subjects","subject":[],"year":"c. 1990","creator":"Solo",
         "licenseurl":"http://creativecommons.org/publicdomain/zero/1.0/"},
        {"identifier":12345,"title":{"x":1},"creator":7,"year":true,"subject":[3,"rock"],"licenseurl":"file:///etc/passwd"}]}})")
            .tracks;
    // Of six entries, the one with an empty identifier and the one with none are dropped. The
    // later two move up, so tracks[2] is "empty subjects" and tracks[3] the one with the number as
    // its id.
    ASSERT_EQ (tracks.size(), 4u);

    const auto& first = tracks[0];
    EXPECT_EQ (first.id, "night-drive-ep");
    EXPECT_EQ (first.source, Source::internetArchive);
    EXPECT_EQ (first.title, "Night Drive EP");
    // Several creators are joined into one text.
    EXPECT_EQ (first.artist, "Ana Lee, Bo Kim");
    EXPECT_EQ (first.year, 2017);
    // From a list of subjects the first becomes the genre. A subject sent as one text is kept
    // whole, as tracks[1] shows: it is not split at the semicolons.
    EXPECT_EQ (first.genre, "electronic");
    EXPECT_EQ (first.licenceURL, "https://creativecommons.org/licenses/by-nc-sa/4.0/");
    EXPECT_EQ (first.licence, "CC BY-NC-SA 4.0");
    EXPECT_EQ (first.pageURL, "https://archive.example/ia/details/night-drive-ep");
    EXPECT_EQ (first.artworkURL, "https://archive.example/ia/services/img/night-drive-ep");
    EXPECT_TRUE (first.isItem);
    // An item is a container whose files come from a separate reply, so there is nothing to play
    // or download yet.
    EXPECT_TRUE (first.previewURL.isEmpty() && first.downloadURL.isEmpty());
    EXPECT_EQ (first.format, "mp3");

    // Without a title the identifier takes its place.
    EXPECT_EQ (tracks[1].title, "untitled-tape");
    EXPECT_EQ (tracks[1].genre, "ambient; drone; field recordings");
    EXPECT_EQ (tracks[1].year, 2008);
    EXPECT_EQ (tracks[1].licence, "Unknown licence");

    EXPECT_EQ (tracks[2].genre, "");
    // "c. 1990" gives no year, although "2017" sent as text and 2008 sent as a number both do: the
    // reader does not search a text for digits.
    EXPECT_EQ (tracks[2].year, 0);
    EXPECT_EQ (tracks[2].licence, "CC0");
    // The id is kept as it was sent, and only the address built from it has the space escaped.
    EXPECT_EQ (tracks[2].pageURL, "https://archive.example/ia/details/empty%20subjects");

    // Wrong member kinds: numbers become text, objects nothing; a licence that is no web address is not linked.
    EXPECT_EQ (tracks[3].id, "12345");
    EXPECT_EQ (tracks[3].title, "12345");
    EXPECT_EQ (tracks[3].artist, "7");
    // A true must not turn into the year 1.
    EXPECT_EQ (tracks[3].year, 0);
    EXPECT_EQ (tracks[3].genre, "3");
    EXPECT_EQ (tracks[3].licenceURL, "");
}

TEST (CatalogueReaders, JamendoGivesTracksAndReportsItsOwnErrors)
{
    const auto tracks =
        OnlineMusic::parseJamendo (R"({"headers":{"status":"success","code":0,"error_message":"","results_count":3},"results":[
        {"id":"1532771","name":"Golden Hour","duration":213,"artist_name":"Lumen Drift","album_name":"Coastlines","releasedate":"2018-06-01",
         "license_ccurl":"http://creativecommons.org/licenses/by-sa/3.0/","shareurl":"https://www.jamendo.com/track/1532771",
         "audio":"https://prod-1.storage.jamendo.com/?trackid=1532771&format=mp31",
         "audiodownload":"https://prod-1.storage.jamendo.com/download/track/1532771/mp32/","audiodownload_allowed":true,
         "album_image":"https://usercontent.jamendo.com/album/1/300","image":"https://usercontent.jamendo.com/track/1",
         "musicinfo":{"tags":{"genres":["electronic","chillout"]}}},
        {"id":1532772,"name":"No Download","duration":"95.5","audio":"https://prod/a.mp3","audiodownload":"https://prod/d.mp3",
         "audiodownload_allowed":false,"image":"https://usercontent.jamendo.com/img2","musicinfo":{"tags":{"genres":[]}}},
        {"id":"3","audiodownload":"file:///etc/passwd","audio":"javascript:void 0","shareurl":"smb://host/x","duration":"-4"},
        {"id":"4","duration":"1e99999999999"},{"id":"5","duration":"long"}]})")
            .tracks;
    ASSERT_EQ (tracks.size(), 5u);
    const auto& t = tracks[0];
    EXPECT_EQ (t.id, "1532771");
    EXPECT_EQ (t.source, Source::jamendo);
    EXPECT_EQ (t.title, "Golden Hour");
    EXPECT_EQ (t.artist, "Lumen Drift");
    EXPECT_EQ (t.album, "Coastlines");
    // duration is an optional, and one without a value never equals a number, so this also checks
    // that a length was found.
    EXPECT_EQ (t.duration, 213.0);
    // The year is taken from the front of the full date "2018-06-01".
    EXPECT_EQ (t.year, 2018);
    EXPECT_EQ (t.genre, "electronic");
    EXPECT_EQ (t.licence, "CC BY-SA 3.0");
    EXPECT_EQ (t.licenceURL, "http://creativecommons.org/licenses/by-sa/3.0/");
    EXPECT_EQ (t.pageURL, "https://www.jamendo.com/track/1532771");
    EXPECT_EQ (t.previewURL, "https://prod-1.storage.jamendo.com/?trackid=1532771&format=mp31");
    EXPECT_EQ (t.downloadURL, "https://prod-1.storage.jamendo.com/download/track/1532771/mp32/");
    // The album's picture is preferred to the track's own, which serves only when there is no
    // album picture, as for tracks[1].
    EXPECT_EQ (t.artworkURL, "https://usercontent.jamendo.com/album/1/300");

    EXPECT_EQ (tracks[1].id, "1532772");
    // Jamendo's lengths may arrive as a number or as text, and both are read as seconds.
    EXPECT_EQ (tracks[1].duration, 95.5);
    // The entry has a download address, but audiodownload_allowed is false, so the address is
    // withheld. The preview is not affected.
    EXPECT_EQ (tracks[1].downloadURL, "");
    EXPECT_EQ (tracks[1].previewURL, "https://prod/a.mp3");
    EXPECT_EQ (tracks[1].artworkURL, "https://usercontent.jamendo.com/img2");
    EXPECT_EQ (tracks[1].genre, "");

    // Addresses of other schemes never leave the reader; a negative length is none.
    EXPECT_EQ (tracks[2].downloadURL + tracks[2].previewURL + tracks[2].pageURL, "");
    EXPECT_FALSE (tracks[2].duration.has_value());
    // Too large for a double, where it would become infinity; it is treated as no length, the same
    // as the plain word in the next entry.
    EXPECT_FALSE (tracks[3].duration.has_value());
    EXPECT_FALSE (tracks[4].duration.has_value());

    // The message is used when there is one, else the status itself, and a status of 7 becomes the
    // text "7". The first two bodies hold a valid empty list, so the status has to be looked at
    // before the results or these errors would pass as "nothing found".
    const std::pair<const char*, const char*> errors[] = {
        { R"({"headers":{"status":"failed","error_message":"Your credential is not authorized."},"results":[]})",
          "Your credential is not authorized." },
        { R"({"headers":{"status":"error","error_message":""},"results":[]})", "error" },
        { R"({"headers":{"status":7}})", "7" },
    };
    for (const auto& [body, detail] : errors)
        EXPECT_EQ (test::failureOf ([&] { OnlineMusic::parseJamendo (body); }), unexpectedResponse (detail)) << body;
    // Headers that are no object are not read.
    EXPECT_TRUE (OnlineMusic::parseJamendo (R"({"headers":"oops","results":[]})").tracks.empty());
}

TEST (CatalogueReaders, AppleMusicGivesSongsWithPrices)
{
    const auto tracks = OnlineMusic::parseAppleMusic (R"({"resultCount":9,"results":[
        {"wrapperType":"track","kind":"song","trackId":1440857781,"artistName":"Daft Punk","collectionName":"Discovery",
         "trackName":"One More Time","trackViewUrl":"https://music.apple.com/us/album/one-more-time/1440857595?i=1440857781&uo=4",
         "previewUrl":"https://audio-ssl.itunes.apple.com/a.m4a","artworkUrl100":"https://is1-ssl.mzstatic.com/image/thumb/x/100x100bb.jpg",
         "trackPrice":1.29,"currency":"USD","releaseDate":"2001-03-07T08:00:00Z","trackTimeMillis":320357,"primaryGenreName":"Electronic"},
        {"kind":"music-video","trackId":5,"trackName":"Video"},
        {"kind":"song","trackName":"No id"},
        {"kind":"song","trackId":"77","trackViewUrl":"https://music.apple.com/x","trackPrice":250,"currency":"jpy"},
        {"kind":"song","trackId":78,"trackPrice":0.99,"currency":"GBP"},
        {"kind":"song","trackId":79,"trackPrice":10,"currency":"SEK"},
        {"kind":"song","trackId":80,"trackPrice":0},
        {"kind":"song","trackId":81,"trackPrice":3.5,"currency":""},
        {"kind":"song","trackId":82,"trackPrice":"1.29","trackTimeMillis":"abc","trackViewUrl":"itms://x"}]})")
                            .tracks;
    // Nine entries give seven tracks: the music video and the song without an id are left out, so
    // tracks[1] is the one with the id 77.
    ASSERT_EQ (tracks.size(), 7u);
    const auto& t = tracks[0];
    // The prefix keeps a number from this catalogue apart from the same number in another, such as
    // "deezer:4".
    EXPECT_EQ (t.id, "apple:1440857781");
    EXPECT_EQ (t.source, Source::appleMusic);
    EXPECT_EQ (t.title, "One More Time");
    EXPECT_EQ (t.artist, "Daft Punk");
    EXPECT_EQ (t.album, "Discovery");
    // trackTimeMillis is in milliseconds: 320357 / 1000 = 320.357 seconds.
    EXPECT_DOUBLE_EQ (t.duration.value_or (0), 320.357);
    EXPECT_EQ (t.year, 2001);
    EXPECT_EQ (t.genre, "Electronic");
    // This address already has a query, so the parameter is added with "&". The one of tracks[1]
    // has none and gets "?".
    EXPECT_EQ (t.pageURL, "https://music.apple.com/us/album/one-more-time/1440857595?i=1440857781&uo=4&app=itunes");
    EXPECT_EQ (t.previewURL, "https://audio-ssl.itunes.apple.com/a.m4a");
    // The reply offers a picture of 100 by 100; the size within its address is rewritten to get a
    // larger one.
    EXPECT_EQ (t.artworkURL, "https://is1-ssl.mzstatic.com/image/thumb/x/200x200bb.jpg");
    EXPECT_EQ (t.format, "m4a");
    EXPECT_EQ (t.price, "$1.29");
    EXPECT_EQ (t.downloadURL, "");

    EXPECT_EQ (tracks[1].id, "apple:77");
    EXPECT_EQ (tracks[1].pageURL, "https://music.apple.com/x?app=itunes");
    // The currency code may be in small letters, and yen has no decimals. The literal is in two
    // pieces because a hex escape takes in all the hex digits that follow it: written as one, the
    // 250 would become part of the second byte.
    EXPECT_EQ (tracks[1].price,
               juce::String::fromUTF8 ("\xc2\xa5"
                                       "250"));
    EXPECT_EQ (tracks[2].price,
               juce::String::fromUTF8 ("\xc2\xa3"
                                       "0.99"));
    // A currency without a sign of its own is written after the amount, which still gets two
    // decimals.
    EXPECT_EQ (tracks[3].price, "10.00 SEK");
    // A price of 0 is shown as no price, not as "$0.00".
    EXPECT_EQ (tracks[4].price, "");
    // An empty currency counts as dollars.
    EXPECT_EQ (tracks[5].price, "$3.50");
    // Numbers sent as text are not read as numbers; other schemes are not linked.
    EXPECT_EQ (tracks[6].price, "");
    EXPECT_FALSE (tracks[6].duration.has_value());
    EXPECT_EQ (tracks[6].pageURL, "");

    // Called directly for codes that the songs above do not cover: won goes without decimals like
    // yen, "eur" works in small letters, and Canadian dollars carry a prefix to set them apart
    // from "$".
    EXPECT_EQ (OnlineMusic::formatPrice (1000, "KRW"),
               juce::String::fromUTF8 ("\xe2\x82\xa9"
                                       "1000"));
    EXPECT_EQ (OnlineMusic::formatPrice (2, "eur"),
               juce::String::fromUTF8 ("\xe2\x82\xac"
                                       "2.00"));
    EXPECT_EQ (OnlineMusic::formatPrice (1.5, "CAD"), "CA$1.50");
}

TEST (CatalogueReaders, DeezerGivesReadableTracksAndReportsItsOwnErrors)
{
    const auto tracks = OnlineMusic::parseDeezer (R"({"data":[
        {"id":3135556,"readable":true,"title":"Harder, Better, Faster, Stronger","duration":"224",
         "link":"https://www.deezer.com/track/3135556","preview":"https://cdns-preview-d.dzcdn.net/stream/c-d.mp3",
         "artist":{"name":"Daft Punk"},"album":{"title":"Discovery","cover_medium":"https://e-cdns-images.dzcdn.net/cover/250x250.jpg"},
         "type":"track"},
        {"id":2,"readable":false,"type":"track","title":"Unreadable"},
        {"id":3,"type":"album","title":"An album"},
        {"type":"track","title":"No id"},
        {"id":"4","type":"track","duration":0,"title":"Zero length","readable":1}],"total":5})")
                            .tracks;
    // Two of five remain. The unreadable track, the album and the entry without an id go;
    // "readable":1 is no obstacle, and neither is leaving the member out.
    ASSERT_EQ (tracks.size(), 2u);
    const auto& t = tracks[0];
    EXPECT_EQ (t.id, "deezer:3135556");
    EXPECT_EQ (t.source, Source::deezer);
    EXPECT_EQ (t.title, "Harder, Better, Faster, Stronger");
    EXPECT_EQ (t.artist, "Daft Punk");
    EXPECT_EQ (t.album, "Discovery");
    // Sent as text, yet read as a number of seconds, which the Apple and BBC readers do not do.
    EXPECT_EQ (t.duration, 224.0);
    EXPECT_EQ (t.pageURL, "https://www.deezer.com/track/3135556");
    EXPECT_EQ (t.previewURL, "https://cdns-preview-d.dzcdn.net/stream/c-d.mp3");
    EXPECT_EQ (t.artworkURL, "https://e-cdns-images.dzcdn.net/cover/250x250.jpg");
    // Three fields that have to be empty are joined, so one comparison catches a value in any of
    // them.
    EXPECT_EQ (t.downloadURL + t.licence + t.genre, "");
    EXPECT_EQ (t.year, 0);
    EXPECT_EQ (tracks[1].id, "deezer:4");
    // A length of 0 counts as unknown.
    EXPECT_FALSE (tracks[1].duration.has_value());

    // The error's message is used first, then its type. An error that is no object is passed over,
    // and the reply then fails for its missing "data".
    const std::pair<const char*, const char*> errors[] = {
        { R"({"error":{"type":"Exception","message":"Quota limit exceeded","code":4}})", "Quota limit exceeded" },
        { R"({"error":{"type":"DataException","message":""}})", "DataException" },
        { R"({"error":"text"})", "no data" },
    };
    for (const auto& [body, detail] : errors)
        EXPECT_EQ (test::failureOf ([&] { OnlineMusic::parseDeezer (body); }), unexpectedResponse (detail)) << body;
}

TEST (CatalogueReaders, BbcGivesSoundsWithSafeIdsOnly)
{
    const test::ScopedHosts where ("https://bbc.example");
    const auto tracks = OnlineMusic::parseBBC (R"({"total":7,"results":[
        {"id":"07070149","description":"  Rain on a tin roof, heavy.  ","duration":61500,"recordedDate":"1991-05-01",
         "additionalMetadata":{"recordist":"J. Smith","locationText":"Devon"},"categories":[{"className":"Weather"},{"className":"Nature"}]},
        {"id":"NHU0500","description":"   ","duration":1500.5,"recordedDate":"1900"},
        {"id":"bad-id","description":"dash"},{"id":"has space"},{"id":""},{"id":"..%2Fx"},{"id":"x/../y"},
        {"id":"ABC1901","recordedDate":"1901","duration":"61500","additionalMetadata":"none","categories":[]}]})")
                            .tracks;
    // Three of eight entries remain. The ids go straight into the paths of the media addresses, so
    // those with a dash, a blank, a percent sign, a dot or a slash are dropped along with the
    // empty one.
    ASSERT_EQ (tracks.size(), 3u);
    const auto& t = tracks[0];
    EXPECT_EQ (t.id, "bbc:07070149");
    EXPECT_EQ (t.source, Source::bbcSoundEffects);
    EXPECT_EQ (t.title, "Rain on a tin roof, heavy.");
    EXPECT_EQ (t.artist, "J. Smith");
    EXPECT_EQ (t.album, "Devon");
    // The length is in milliseconds, so 61500 becomes 61.5 seconds.
    EXPECT_EQ (t.duration, 61.5);
    EXPECT_EQ (t.year, 1991);
    EXPECT_EQ (t.genre, "Weather");
    EXPECT_EQ (t.licence, "RemArc");
    EXPECT_EQ (t.licenceURL, OnlineMusic::bbcLicenceURL);
    // Page, preview and download addresses are not in the reply; all three are made from the id
    // without its "bbc:" prefix.
    EXPECT_EQ (t.pageURL, "https://bbc.example/site/search?q=07070149");
    EXPECT_EQ (t.previewURL, "https://bbc.example/media/mp3/07070149.mp3");
    EXPECT_EQ (t.downloadURL, "https://bbc.example/media/wav/07070149.wav");
    EXPECT_EQ (t.format, "wav");

    // A description of nothing but blanks is empty once trimmed, and the id becomes the title. In
    // the same way "BBC" fills in for a missing recordist on the next line.
    EXPECT_EQ (tracks[1].title, "NHU0500");
    EXPECT_EQ (tracks[1].artist, "BBC");
    EXPECT_DOUBLE_EQ (tracks[1].duration.value_or (0), 1.5005);
    // "1900" is not accepted as a year, whereas "1901" in the next entry is, so the lower limit
    // lies between the two.
    EXPECT_EQ (tracks[1].year, 0);
    EXPECT_EQ (tracks[2].id, "bbc:ABC1901");
    EXPECT_EQ (tracks[2].year, 1901);
    // The same 61500 as in the first entry, but sent as text, is not read as a length.
    EXPECT_FALSE (tracks[2].duration.has_value());
    EXPECT_EQ (tracks[2].genre, "");
    EXPECT_EQ (at (tracks, 3).id, "");
}

// A catalogue list offered "Load more" after 3 of 3 results: whether another page follows is
// what the reply says (its total, or its link to the next page), else whether the page was full.
TEST (CatalogueReaders, RepliesSayWhetherAnotherPageFollows)
{
    using Read = std::function<OnlineMusic::CatalogueReply (const juce::String&)>;
    // Naming one function type lets the table below hold the five readers that return a whole
    // CatalogueReply and not just its tracks.
    const Read archive = OnlineMusic::parseArchiveSearch, jamendo = OnlineMusic::parseJamendo,
               apple = OnlineMusic::parseAppleMusic, deezer = OnlineMusic::parseDeezer, bbc = OnlineMusic::parseBBC;
    const auto list = [] (const char* entry, int n) {
        juce::StringArray entries;
        for (int i = 0; i < n; ++i)
            entries.add (entry);
        return entries.joinIntoString (",");
    };
    // The video is an entry the Apple reader leaves out of its tracks, which the case with a full
    // page depends on.
    const auto doc = R"({"identifier":"item","title":"T"})", track = R"({"id":"1","name":"T"})",
               song = R"({"kind":"song","trackId":1,"trackName":"T"})", video = R"({"kind":"music-video","trackId":2})",
               deezerTrack = R"({"type":"track","id":1,"title":"T"})", sound = R"({"id":"A1","description":"T"})";
    struct Case
    {
        const char* what;
        Read read;
        juce::String reply;
        // How many results came before this page, so that offset plus the entries received can be
        // held against a total.
        juce::int64 offset;
        int pageSize;
        bool more;
    };
    // A total is compared with offset plus entries: 40 + 2 reaches 42 and ends the list, while 2
    // of 100 goes on although the page is short. Jamendo's empty link ends it even after a full
    // page. With neither total nor link, a full page means more. Apple's 49 songs and a video make
    // 50, so entries are counted, not tracks. The total "many" cannot be read, so the full page
    // decides. An empty page ends it despite a link, or loading more could go on forever.
    const Case cases[] = {
        { "archive: 3 of 3", archive, R"({"response":{"numFound":3,"docs":[)" + list (doc, 3) + "]}}", 0, 40, false },
        { "archive: 2 of 100", archive, R"({"response":{"numFound":100,"docs":[)" + list (doc, 2) + "]}}", 0, 40, true },
        { "archive: the last 2 of 42", archive, R"({"response":{"numFound":"42","docs":[)" + list (doc, 2) + "]}}", 40, 40,
          false },
        { "archive: a full page, no total", archive, R"({"response":{"docs":[)" + list (doc, 40) + "]}}", 0, 40, true },
        { "jamendo: a link to the next page", jamendo,
          R"({"headers":{"status":"success","next":"https://api.example/v3.0/tracks/?offset=40"},"results":[)" + list (track, 1)
              + "]}",
          0, 40, true },
        { "jamendo: an empty link", jamendo, R"({"headers":{"status":"success","next":""},"results":[)" + list (track, 40) + "]}",
          0, 40, false },
        { "jamendo: the full count reached", jamendo,
          R"({"headers":{"status":"success","results_fullcount":43},"results":[)" + list (track, 3) + "]}", 40, 40, false },
        { "jamendo: nothing said, a short page", jamendo,
          R"({"headers":{"status":"success"},"results":[)" + list (track, 3) + "]}", 0, 40, false },
        { "apple: a full page, songs or not", apple, R"({"resultCount":50,"results":[)" + list (song, 49) + "," + video + "]}", 0,
          50, true },
        { "apple: 3 of 3", apple, R"({"resultCount":3,"results":[)" + list (song, 3) + "]}", 0, 50, false },
        { "deezer: 3 of 3", deezer, R"({"data":[)" + list (deezerTrack, 3) + R"(],"total":3})", 0, 50, false },
        { "deezer: a link to the next page", deezer,
          R"({"data":[)" + list (deezerTrack, 50) + R"(],"total":120,"next":"https://api.example/search?q=x&index=50"})", 0, 50,
          true },
        { "deezer: the last page of 120", deezer, R"({"data":[)" + list (deezerTrack, 20) + R"(],"total":120})", 100, 50, false },
        { "bbc: 7 of 7", bbc, R"({"total":7,"results":[)" + list (sound, 7) + "]}", 0, 40, false },
        { "bbc: 40 of 100", bbc, R"({"total":100,"results":[)" + list (sound, 40) + "]}", 0, 40, true },
        { "bbc: an odd total, a full page", bbc, R"({"total":"many","results":[)" + list (sound, 40) + "]}", 0, 40, true },
        { "an empty page never leads on", deezer, R"({"data":[],"total":500,"next":"https://api.example/next"})", 0, 50, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.read (c.reply).more (c.offset, c.pageSize), c.more) << c.what;
}
