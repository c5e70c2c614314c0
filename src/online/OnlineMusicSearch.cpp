// One page of one catalogue's results: the request of each source and its reader.
// Blocking; worker threads only.
#include "online/CatalogueHttp.h"
#include "online/CatalogueJson.h"
#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

namespace ombrex::OnlineMusic
{
namespace
{
// The country part of a locale name such as "de_DE.UTF-8@euro".
juce::String countryOfLocaleName (const juce::String& name)
{
    // For "de_DE.UTF-8@euro" the part after "_" is "DE.UTF-8@euro", and its leading letters are
    // "DE".
    const auto country = name.fromFirstOccurrenceOf ("_", false, false)
                             .initialSectionContainingOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Names without a country, such as "C" or "POSIX", have no "_" and end up empty here, as does
    // a region in digits like "es_419".
    return country.length() == 2 ? country.toUpperCase() : juce::String();
}
}

// Tries the locale's address data first, then the locale names in the environment, then settles on
// "US", so the result always has two characters and can go straight into a request.
juce::String userCountry()
{
    // A locale object of this thread's own: the framework's region look-up switches the
    // process-wide locale, which is not safe beside other threads.
    if (auto locale = ::newlocale (LC_ADDRESS_MASK, "", (locale_t) nullptr))
    {
        // The text belongs to the locale object, so it must be copied into a String before
        // freelocale().
        const auto code = juce::String::fromUTF8 (::nl_langinfo_l (_NL_ADDRESS_COUNTRY_AB2, locale)).trim().toUpperCase();
        ::freelocale (locale);
        if (code.length() == 2)
            return code;
    }
    // The named locale may not be installed: its name still carries the country.
    for (const char* variable : { "LC_ALL", "LC_ADDRESS", "LANG" })
        if (const char* value = std::getenv (variable); value != nullptr && *value != 0)
        {
            // The first variable that is set and not empty decides, in the usual order of
            // precedence. LC_ALL=C therefore gives "US" even when LANG is "de_DE.UTF-8", because
            // LC_ALL overrides LANG.
            const auto country = countryOfLocaleName (juce::String::fromUTF8 (value));
            return country.isNotEmpty() ? country : juce::String ("US");
        }
    return "US";
}

// Errors are not caught here: a missing client ID, a failed request or a reply the reader refuses
// reaches the caller as an exception.
ResultPage search (OnlineTrack::Source source, const juce::String& query, int page, const juce::String& jamendoClientId,
                   const web::Stop* stop)
{
    using Source = OnlineTrack::Source;
    // The largest offset computed below is 999999 * 50 = 49999950, well under the int limit of
    // 2147483647.
    page = std::clamp (page, 1, 1000000); // offsets stay far inside the int range
    const auto where = hosts();
    // pageSize must equal the number of rows the same request asks for. If they differ, the offset
    // is wrong and a full page may be taken for a short one.
    const auto pageOf = [page] (CatalogueReply reply, int pageSize) {
        // Braces evaluate from left to right, so the tracks are already moved out when more()
        // runs; it reads only listed, nextPage and total, which the move leaves alone.
        return ResultPage { std::move (reply.tracks), reply.more ((juce::int64) (page - 1) * pageSize, pageSize) };
    };

    switch (source)
    {
        case Source::internetArchive:
        {
            // The parentheses around the query keep an OR inside it together, so the media type,
            // collection and licence conditions apply to the whole of it.
            const auto q = "(" + query
                + ") AND mediatype:audio AND collection:(netlabels OR audio_music OR etree) AND licenseurl:(*"
                + where.creativeCommons + "* OR *publicdomain*)";
            auto url = juce::URL (where.archive + "/advancedsearch.php").withParameter ("q", q);
            // withParameter() appends and does not replace, so each pass adds another "fl[]".
            // parseArchiveSearch can read only fields asked for here; a new one must be added in
            // both places.
            for (auto field : { "identifier", "title", "creator", "licenseurl", "year", "subject", "downloads" })
                url = url.withParameter ("fl[]", field);
            url = url.withParameter ("sort[]", "downloads desc")
                      .withParameter ("rows", "40")
                      .withParameter ("page", juce::String (page))
                      .withParameter ("output", "json");
            return pageOf (parseArchiveSearch (detail::get (url, false, {}, stop)), 40);
        }
        case Source::jamendo:
        {
            const auto clientId = jamendoClientId.trim();
            // Checked before any request goes out, so the user is told about the setting rather
            // than shown the service's refusal.
            if (clientId.isEmpty())
                throw OnlineMusicError ("Add your Jamendo client ID in Settings to search Jamendo.");
            // Jamendo takes an offset in entries, not a page number: page 3 starts at 80. The
            // musicinfo part asked for here is where parseJamendo finds the genre.
            const auto url = juce::URL (where.jamendo + "/v3.0/tracks/")
                                 .withParameter ("client_id", clientId)
                                 .withParameter ("format", "json")
                                 .withParameter ("limit", "40")
                                 .withParameter ("offset", juce::String ((page - 1) * 40))
                                 .withParameter ("search", query)
                                 .withParameter ("include", "licenses musicinfo")
                                 .withParameter ("audioformat", "mp32")
                                 .withParameter ("audiodlformat", "mp32")
                                 .withParameter ("order", "relevance");
            return pageOf (parseJamendo (detail::get (url, false, {}, stop)), 40);
        }
        case Source::appleMusic:
        {
            const auto url = juce::URL (where.itunes + "/search")
                                 .withParameter ("term", query)
                                 .withParameter ("media", "music")
                                 .withParameter ("entity", "song")
                                 .withParameter ("country", userCountry().toLowerCase())
                                 .withParameter ("limit", "50")
                                 .withParameter ("offset", juce::String ((page - 1) * 50));
            // This reply carries no total and no link, so the 50 here, matched to the limit above,
            // is all that more() has to go by.
            return pageOf (parseAppleMusic (detail::get (url, false, {}, stop)), 50);
        }
        case Source::bbcSoundEffects:
        {
            auto criteria = std::make_unique<juce::DynamicObject>();
            criteria->setProperty ("from", (page - 1) * 40);
            criteria->setProperty ("size", 40);
            criteria->setProperty ("query", query);
            auto body = std::make_unique<juce::DynamicObject>();
            // release() hands the object to the var, which counts references and frees it; until
            // then the unique_ptr owns it.
            body->setProperty ("criteria", juce::var (criteria.release()));
            const auto url = juce::URL (where.bbcSearch + "/api/sfx/search")
                                 .withPOSTData (juce::JSON::toString (juce::var (body.release()), true));
            // Each extra header ends with its own line break, since open() simply appends the text
            // after the User-Agent line.
            return pageOf (
                parseBBC (detail::get (url, true, "Content-Type: application/json\r\nAccept: application/json\r\n", stop)), 40);
        }
        case Source::deezer:
        {
            const auto url = juce::URL (where.deezer + "/search")
                                 .withParameter ("q", query)
                                 .withParameter ("index", juce::String ((page - 1) * 50))
                                 .withParameter ("limit", "50");
            return pageOf (parseDeezer (detail::get (url, false, {}, stop)), 50);
        }
        case Source::store:
        {
            OmbrexFilters newest;
            newest.sort = "new";
            const auto url = ombrexSearchURL (ombrexAPI (ombrexServer()), query, newest, page);
            CatalogueReply reply;
            // With no genre names passed in, each genre gets the name that ombrexGenreName makes
            // from its id.
            reply.tracks = parseOmbrex (detail::get (url, false, {}, stop), {});
            // parseOmbrex returns bare tracks without a count, a total or a link, so the page is
            // judged by its tracks against the 24 that ombrexSearchURL asks for.
            reply.listed = (int) reply.tracks.size();
            return pageOf (std::move (reply), 24);
        }
    }
    // Reached only by a source value that has no case above; it gives a default page instead of an
    // error.
    return {};
}
}
