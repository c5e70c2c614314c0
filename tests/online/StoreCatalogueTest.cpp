/*
 * Checks the store functions that can run without a server: finding the store's address, building
 * search addresses, turning a JSON answer into tracks, and naming genres and prices. Each test
 * calls them directly with literal input, mostly from tables whose failure message shows the case.
 * The tests share no state, and the one that changes the environment does so through a scoped
 * override. Answers the parser rejects are checked by the text of the failure.
 */
#include "online/OnlineMusic.h"
#include "CatalogueTestSupport.h"
#include <gtest/gtest.h>

using namespace ombrex;
namespace OM = ombrex::OnlineMusic;

TEST (StoreCatalogue, ServerAddressComesFromTheEnvironmentWithoutTrailingSlashes)
{
    {
        // Spaces around the value and all slashes at its end are removed; the API path starts with
        // its own slash, so one left over would be doubled.
        test::ScopedEnv server ("OMBREX_STORE_SERVER", "  http://127.0.0.1:9000///  ");
        EXPECT_EQ (OM::ombrexServer(), "http://127.0.0.1:9000");
        EXPECT_EQ (OM::ombrexAPI (OM::ombrexServer()), "http://127.0.0.1:9000/api/tmbo");
    }
    // A blank value counts the same as an empty one, and both fall back to the built-in https
    // address.
    for (const auto* unset : { "", "   " })
    {
        test::ScopedEnv server ("OMBREX_STORE_SERVER", unset);
        const auto fallback = OM::ombrexServer();
        EXPECT_TRUE (fallback.startsWith ("https://")) << fallback;
        EXPECT_FALSE (fallback.endsWithChar ('/'));
        // Looks for "//api" rather than "//", which the scheme contains anyway. The slash added
        // here shows that ombrexAPI trims its input by itself.
        EXPECT_FALSE (OM::ombrexAPI (fallback + "/").contains ("//api"));
    }
}

TEST (StoreCatalogue, SearchAddressesCarryOnlyTheFiltersThatAreSet)
{
    struct Case
    {
        const char* query;
        OM::OmbrexFilters filters;
        int page;
        const char* expected;
    };
    // Pages below 1 become 1, and a tempo limit of zero or less is left out, so -5 and 0 send
    // nothing. The price filter is matched by case: "free" is sent but "FREE" is dropped.
    const Case cases[] = {
        { "", {}, 1, "/tracks?page=1&page_size=24" },
        { "  deep night  ", {}, 0, "/tracks?q=deep%20night&page=1&page_size=24" },
        { "x",
          { "deep-house", 120, 128, "8a", "free", "new" },
          3,
          "/tracks?q=x&genre=deep-house&bpm_min=120&bpm_max=128&key=8A&price=free&sort=new&page=3&page_size=24" },
        { "", { "", 0, 130, "", "FREE", "" }, -2, "/tracks?bpm_max=130&page=1&page_size=24" },
        { "", { "", -5, 0, "", "paid", "bpm" }, 2, "/tracks?price=paid&sort=bpm&page=2&page_size=24" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OM::ombrexSearchURL ("http://store.test/api/tmbo", c.query, c.filters, c.page).toString (true),
                   juce::String ("http://store.test/api/tmbo") + c.expected)
            << c.expected;
}

TEST (StoreCatalogue, TrackListsBecomeStoreResults)
{
    // Names passed in win over those made from the id: "uk-funky" reads "UK Funky" here, but "Uk
    // Funky" without this map.
    const OM::GenreNames names { { "uk-funky", "UK Funky" } };
    const auto tracks = OM::parseOmbrex (R"({"items":[
        {"id":"t_81","slug":"night-run","title":"Night Run","mix_name":" Extended Mix ","artist":{"name":"Kora"},"genre":"deep-house",
         "bpm":122.5,"key":"8a","duration_sec":384.2,"release_date":"2024-02-09","isrc":"us-s1z-24 00001","licence":"cc_by",
         "price_cents":299,"is_free":true,"artwork_url":"https://cdn.store.test/a.jpg","preview_start_sec":61,
         "page_url":"https://tamberlo.app/t/night-run","owned":false},
        {"id":"t_82","title":"Paid","mix_name":"   ","genre":"uk-funky","price_cents":299,"owned":1,"licence":"promo"},
        {"title":"No id"},
        {"id":"","title":"Empty id"},
        {"id":7,"genre":"drum-and-bass","bpm":"128","duration_sec":0,"release_date":"24-01-01","licence":"label_only",
         "price_cents":1e300,"artwork_url":"file:///etc/passwd","preview_start_sec":-3}]})",
                                         names);
    // Five items went in; the one without an id and the one with an empty id are dropped.
    ASSERT_EQ (tracks.size(), 3u);

    const auto& t = tracks[0];
    EXPECT_EQ (t.storeId, "t_81");
    EXPECT_EQ (t.id, "ombrex:t_81");
    EXPECT_EQ (t.source, OnlineTrack::Source::store);
    EXPECT_EQ (t.slug, "night-run");
    // The mix name is trimmed and added in brackets. One of spaces only, as in the second track,
    // adds nothing.
    EXPECT_EQ (t.title, "Night Run (Extended Mix)");
    EXPECT_EQ (t.artist, "Kora");
    EXPECT_EQ (t.genre, "Deep House");
    EXPECT_EQ (t.bpm, 122.5);
    EXPECT_EQ (t.key, "8A");
    EXPECT_EQ (t.duration, 384.2);
    EXPECT_EQ (t.year, 2024);
    EXPECT_EQ (t.isrc, "USS1Z2400001");
    EXPECT_EQ (t.licenceCode, "cc_by");
    EXPECT_EQ (t.licence, "CC BY");
    // The free mark beats the 299 cents sent with it, and the price text stays empty.
    EXPECT_EQ (t.priceCents, 0); // marked free
    EXPECT_EQ (t.price, "");
    EXPECT_EQ (t.artworkURL, "https://cdn.store.test/a.jpg");
    EXPECT_EQ (t.previewStart, 61.0);
    EXPECT_EQ (t.pageURL, "https://tamberlo.app/t/night-run");
    ASSERT_TRUE (t.owned.has_value());
    EXPECT_FALSE (*t.owned);
    EXPECT_EQ (t.format, "wav");
    EXPECT_TRUE (t.previewURL.isEmpty() && t.downloadURL.isEmpty());

    EXPECT_EQ (tracks[1].title, "Paid");
    EXPECT_EQ (tracks[1].genre, "UK Funky");
    EXPECT_EQ (tracks[1].priceCents, 299);
    EXPECT_EQ (tracks[1].price, "$2.99");
    EXPECT_FALSE (tracks[1].owned.has_value()); // 1 is no boolean
    EXPECT_EQ (tracks[1].licence, "Promo only");

    const auto& odd = tracks[2];
    // A numeric id is taken as text, but a tempo sent as text isn't read as a number and gives 0.
    EXPECT_EQ (odd.storeId, "7");
    EXPECT_EQ (odd.genre, "Drum and Bass");
    EXPECT_EQ (odd.bpm, 0.0);
    EXPECT_FALSE (odd.duration.has_value());
    EXPECT_EQ (odd.year, 0);
    EXPECT_EQ (odd.licence, "label_only");
    // 1e300 is limited to the largest int; converting a double beyond that range directly is
    // undefined in C++.
    EXPECT_EQ (odd.priceCents, std::numeric_limits<int>::max());
    EXPECT_EQ (odd.artworkURL, "");
    EXPECT_EQ (odd.previewStart, 0.0);
    EXPECT_EQ (odd.key, "");

    // An error code makes the answer a failure even when items are present. The detail is the
    // message if there is one, else the code; items that aren't an array count as missing.
    const std::pair<const char*, const char*> errors[] = {
        { R"({"error_code":"rate_limited","error":{"message":"Slow down."}})", "Slow down." },
        { R"({"error_code":"maintenance","items":[]})", "maintenance" },
        { R"({"items":{}})", "no items" },
    };
    for (const auto& [body, detail] : errors)
        EXPECT_EQ (test::failureOf ([&] { OM::parseOmbrex (body, {}); }),
                   "The catalogue returned an unexpected response (" + juce::String (detail) + ").")
            << body;
    EXPECT_EQ (OM::parseOmbrexTrack ({}, {}).licence, "DJ licence");
}

TEST (StoreCatalogue, GenreNamesAndPrices)
{
    EXPECT_EQ (OM::ombrexGenreIds().size(), 21);
    EXPECT_EQ (OM::ombrexGenreIds()[0], "house");
    EXPECT_EQ (OM::ombrexGenreIds()[20], "other");

    // Dashes separate words and empty pieces are skipped, so "--a--b-" gives "A B". "R&B",
    // "Hip-Hop" and the small "and" differ from plain capitalising.
    const std::pair<const char*, const char*> genres[] = { { "deep-house", "Deep House" },
                                                           { "drum-and-bass", "Drum and Bass" },
                                                           { "r-and-b", "R&B" },
                                                           { "hip-hop", "Hip-Hop" },
                                                           { "uk-funky", "Uk Funky" },
                                                           { "--a--b-", "A B" },
                                                           { "", "" } };
    for (const auto& [id, name] : genres)
        EXPECT_EQ (OM::ombrexGenreName (id), name) << id;

    // Zero and below read "Free". Cents are padded to two digits, so 5 gives "$0.05".
    const std::pair<int, const char*> prices[] = { { 0, "Free" },    { -5, "Free" },     { 5, "$0.05" },
                                                   { 100, "$1.00" }, { 1999, "$19.99" }, { 2147483647, "$21474836.47" } };
    for (const auto& [cents, text] : prices)
        EXPECT_EQ (OM::formatCents (cents), text) << cents;
}
