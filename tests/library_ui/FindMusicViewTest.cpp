// The Find music page headless against a loopback server for every catalogue and the
// store: sources and panels, searches and their answers, item opening, previews, imports,
// store actions, hostile replies and the demonstration hooks.
#include "FindMusicFixture.h"
#include "audio/PreviewPlayer.h"
#include "library/DownloadsWatcher.h"
#include "../ui/TestImages.h"
#include "ui/Theme.h"
#include "library_ui/LibraryScreen.h"
#include "library_ui/PreviewCache.h"
#include <sys/stat.h>

namespace
{
using test::FindMusicTest;
using test::LoopbackServer;
using test::waitFor;
using Source = ombrex::OnlineTrack::Source;

const ombrex::OnlineTrack* find (const std::vector<ombrex::OnlineTrack>& tracks, const juce::String& id)
{
    for (auto& t : tracks)
        if (t.id == id)
            return &t;
    return nullptr;
}

void writeShot (const juce::Image& image, const juce::String& name)
{
    EXPECT_TRUE (test::writeShot (image, "boxes", name, Theme::background)) << name;
}

/// Text in the error colour, blended over the page or not.
bool isErrorInk (juce::Colour c)
{
    return c.getRed() > 120 && c.getRed() > 2 * c.getGreen() + 40 && c.getRed() > 2 * c.getBlue() + 40;
}

/// Grey text as plain lines draw it: light and without a hue.
bool isLabelInk (juce::Colour c)
{
    return c.getGreen() > 120 && std::abs (c.getRed() - c.getGreen()) < 24 && std::abs (c.getBlue() - c.getGreen()) < 24;
}

bool anyInk (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& inked)
{
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (inked (image.getPixelAt (x, y)))
                return true;
    return false;
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}
}

TEST_F (FindMusicTest, RememberedSourceSelectsPickerAndPanels)
{
    const std::pair<const char*, int> stored[] = { { "Ombrex Store", 0 },      { "Tamberlo Store", 0 },     { "Deezer", 4 },
                                                   { "BBC Sound Effects", 5 }, { "Free Music Archive", 6 }, { "Nonsense", 0 } };
    for (const auto& [value, index] : stored)
        EXPECT_EQ (FindMusicView::pickerFor (value), index) << value;

    state.settings()->setValue ("findMusicSource", "Free Music Archive");
    auto& p = makePage();
    EXPECT_EQ (p.pickedSource(), 6);
    EXPECT_TRUE (panelOf<FMAPanel> (p).isVisible());
    EXPECT_EQ (searchButtonOf (p).getTitleText(), "Open FMA");
    queryOf (p).setText ("ambient drone", false);
    queryOf (p).onReturnKey();
    queryOf (p).setText ({}, false);
    searchButtonOf (p).triggerClick();
    waitFor ([&] { return openedNow().size() == 2; });
    EXPECT_EQ (openedNow(),
               juce::StringArray (
                   { "https://freemusicarchive.org/search?quicksearch=ambient%20drone", "https://freemusicarchive.org" }));
    EXPECT_TRUE (store.server.requests().empty()) << "the archive of FMA is never searched";

    // The gated sources show their panels until the licence is accepted or an id stored.
    p.setPicker (5, true);
    EXPECT_EQ (state.settings()->getValue ("findMusicSource"), "BBC Sound Effects");
    EXPECT_TRUE (panelOf<BBCLicencePanel> (p).isVisible());
    queryOf (p).setText ("thunder", false);
    p.search (true);
    EXPECT_FALSE (p.shown().busy) << "no search behind the licence panel";
    uitest::named<juce::TextButton> (panelOf<BBCLicencePanel> (p), "I agree").triggerClick();
    EXPECT_TRUE (waitFor ([&] { return state.settings()->getBoolValue ("bbcLicenceAccepted", false); }));
    EXPECT_FALSE (panelOf<BBCLicencePanel> (p).isVisible());
    ASSERT_TRUE (waitFor ([&] { return ! p.shown().busy; }));
    EXPECT_EQ (p.shown().tracks.size(), 2u) << "accepting with a query searches at once";

    p.setPicker (2, true);
    EXPECT_TRUE (p.shown().tracks.empty()) << "a change of source empties the list";
    EXPECT_TRUE (panelOf<JamendoKeyPanel> (p).isVisible());
    uitest::named<juce::TextEditor> (panelOf<JamendoKeyPanel> (p), "Client ID").setText ("   ", false);
    panelOf<JamendoKeyPanel> (p).storeClientId();
    EXPECT_TRUE (panelOf<JamendoKeyPanel> (p).isVisible()) << "blanks are no client id";
    uitest::named<juce::TextEditor> (panelOf<JamendoKeyPanel> (p), "Client ID").setText ("  abc123 ", false);
    panelOf<JamendoKeyPanel> (p).storeClientId();
    EXPECT_EQ (state.settings()->getValue ("jamendoClientID"), "abc123");
    EXPECT_FALSE (panelOf<JamendoKeyPanel> (p).isVisible());

    // Layout stays sane when the page is tiny.
    p.setSize (20, 40);
    EXPECT_GE (queryOf (p).getWidth(), 0);
    EXPECT_EQ (viewportOf (p).getHeight(), 0);
}

// "Load more" showed after the last page (3 of 3 results): it shows while the catalogue's
// reply says another page follows, by its total or its link to the next page, or, when it
// says neither, while its page came back full.
TEST_F (FindMusicTest, EverySourceSearchesAndLoadsMoreWhileMoreExist)
{
    state.settings()->setValue ("bbcLicenceAccepted", true);
    state.settings()->setValue ("jamendoClientID", "id-1");
    auto& p = makePage();
    const auto repeated = [] (const char* entry, int n) {
        juce::StringArray entries;
        for (int i = 0; i < n; ++i)
            entries.add (entry);
        return entries.joinIntoString (",");
    };
    const auto archiveDocs = R"([{"identifier":"night-set","title":"Night Set"},{"identifier":"other-item","title":"Other"}])";
    const auto jamendoResults = R"([{"id":"77","name":"Sunrise"},{"id":"78","name":"Locked"}])";
    const auto appleSong = R"({"kind":"song","trackId":5,"trackName":"Apple Song"})";
    const auto deezerData = R"([{"type":"track","id":9,"title":"Deezer Song"}])";
    const auto bbcResults = R"([{"id":"NHU1","description":"Air horn"},{"id":"NHU2","description":"Long rain"}])";
    struct Case
    {
        int picker;
        const char* query;
        juce::StringArray ids;
        const char* path;
        juce::String firstPage, lastPage; ///< the same results: the first says more follow, the second ends
    };
    const Case cases[] = {
        { 1,
          "night",
          { "night-set", "other-item" },
          "/ia/advancedsearch.php",
          juce::String (R"({"response":{"numFound":80,"docs":)") + archiveDocs + "}}",
          juce::String (R"({"response":{"numFound":42,"docs":)") + archiveDocs + "}}" },
        { 2,
          "sunrise",
          { "77", "78" },
          "/jamendo/v3.0/tracks/",
          juce::String (R"({"headers":{"status":"success","next":"https://api.jamendo.test/v3.0/tracks/?offset=40"},"results":)")
              + jamendoResults + "}",
          juce::String (R"({"headers":{"status":"success","next":""},"results":)") + jamendoResults + "}" },
        { 3,
          "apple",
          { "apple:5" },
          "/itunes/search",
          R"({"resultCount":50,"results":[)" + repeated (appleSong, 50) + "]}",
          R"({"resultCount":1,"results":[)" + repeated (appleSong, 1) + "]}" },
        { 4,
          "deezer",
          { "deezer:9" },
          "/deezer/search",
          juce::String (R"({"data":)") + deezerData + R"(,"total":120,"next":"https://api.deezer.test/search?index=50"})",
          juce::String (R"({"data":)") + deezerData + R"(,"total":51})" },
        { 5,
          "horn",
          { "bbc:NHU1", "bbc:NHU2" },
          "/bbc/api/sfx/search",
          juce::String (R"({"total":100,"results":)") + bbcResults + "}",
          juce::String (R"({"total":42,"results":)") + bbcResults + "}" },
    };
    for (const auto& c : cases)
    {
        store.server.route (c.path, LoopbackServer::json (c.firstPage));
        ASSERT_TRUE (searchFor (c.picker, c.query)) << c.query;
        juce::StringArray ids;
        for (auto& t : p.shown().tracks)
            ids.add (t.id);
        EXPECT_EQ (ids, c.ids) << c.query;
        EXPECT_TRUE (p.shown().errorText.isEmpty()) << p.shown().errorText;
        EXPECT_TRUE (viewportOf (p).isVisible());
        EXPECT_EQ (resultsOf (p).shownRows().back().kind, FindMusicResults::Row::Kind::loadMore) << c.query << ": more follow";

        // The next page appends, and rows already listed are not listed twice; the last page
        // leaves no "Load more".
        store.server.route (c.path, LoopbackServer::json (c.lastPage));
        const int before = store.server.requestsFor (c.path);
        resultsOf (p).click (resultsOf (p).shownRows().back(),
                             resultsOf (p).layout (resultsOf (p).shownRows().back()).text.getCentre());
        ASSERT_TRUE (waitFor ([&] { return ! p.shown().busy; }));
        EXPECT_EQ (store.server.requestsFor (c.path), before + 1);
        EXPECT_EQ (p.resultPage(), 2);
        EXPECT_EQ ((int) p.shown().tracks.size(), c.ids.size()) << "same ids: no new rows";
        EXPECT_TRUE (p.shown().errorText.isEmpty()) << "an empty later page says nothing";
        EXPECT_NE (resultsOf (p).shownRows().back().kind, FindMusicResults::Row::Kind::loadMore) << c.query << ": the last page";
    }
    const auto last = store.server.requests().back();
    EXPECT_EQ (last.bodyText().contains ("\"from\": 40") || last.bodyText().contains ("\"from\":40"), true) << last.bodyText();

    // A short page that says nothing of the rest is the last one.
    serveCatalogues();
    ASSERT_TRUE (searchFor (4, "deezer"));
    ASSERT_EQ (p.shown().tracks.size(), 1u);
    EXPECT_EQ (resultsOf (p).shownRows().back().kind, FindMusicResults::Row::Kind::track);

    // An empty query on a catalogue does nothing; an empty answer says so.
    queryOf (p).setText ({}, false);
    p.setPicker (4, true);
    const int requests = (int) store.server.requests().size();
    queryOf (p).setText ("   ", false);
    p.search (true);
    EXPECT_FALSE (p.shown().busy);
    EXPECT_EQ ((int) store.server.requests().size(), requests);
    store.server.route ("/deezer/search", LoopbackServer::json (R"({"data":[]})"));
    ASSERT_TRUE (searchFor (4, "nothing"));
    // Said as guidance, not drawn in an error's red.
    EXPECT_EQ (p.statusLine(),
               std::make_pair (juce::String::fromUTF8 ("Nothing found for \xe2\x80\x9cnothing\xe2\x80\x9d."), false));
}

// Switching catalogues kept the query in the field but showed nothing until Search was
// pressed again: the newly picked catalogue is searched for it.
TEST_F (FindMusicTest, ACatalogueSwitchedToWithAQueryShowsItsResults)
{
    state.settings()->setValue ("bbcLicenceAccepted", true);
    auto& p = makePage();
    ASSERT_TRUE (searchFor (4, "horn"));
    ASSERT_EQ (p.shown().tracks.size(), 1u);

    const int bbcSearches = store.server.requestsFor ("/bbc/api/sfx/search");
    p.setPicker (5, true);
    EXPECT_TRUE (p.shown().busy) << "searching the new source at once";
    ASSERT_TRUE (waitFor ([&] { return ! p.shown().busy; }));
    EXPECT_EQ (store.server.requestsFor ("/bbc/api/sfx/search"), bbcSearches + 1);
    EXPECT_TRUE (store.server.requests().back().bodyText().contains ("horn")) << store.server.requests().back().bodyText();
    juce::StringArray ids;
    for (auto& t : p.shown().tracks)
        ids.add (t.id);
    EXPECT_EQ (ids, juce::StringArray ({ "bbc:NHU1", "bbc:NHU2" }));
    EXPECT_TRUE (viewportOf (p).isVisible());

    // A source behind its panel is not searched; one without a query neither.
    const int requests = (int) store.server.requests().size();
    p.setPicker (2, true);
    EXPECT_FALSE (p.shown().busy);
    EXPECT_TRUE (panelOf<JamendoKeyPanel> (p).isVisible());
    queryOf (p).setText ({}, false);
    p.setPicker (3, true);
    EXPECT_FALSE (p.shown().busy);
    EXPECT_EQ ((int) store.server.requests().size(), requests);
}

// The side bar's Find music row counted the library's licensed tracks: it read 0 beside three
// listed results. It counts the results the list shows, an opened item once.
TEST_F (FindMusicTest, TheSideBarCountsTheResultsTheListShows)
{
    state.settings()->setValue ("bbcLicenceAccepted", true);
    storeListing ({ storeItem ("a", 0), storeItem ("b", 199), storeItem ("c", 0) });
    LibraryScreen screen (state);
    screen.setSize (1200, 800);
    auto& p = screen.findMusicView();
    auto& sidebar = screen.sidebarPanel();
    const auto count = [&] {
        for (const auto& row : sidebar.rows())
            if (row.kind == LibrarySidebar::Row::findMusic)
                return sidebar.countFor (row);
        return -1;
    };
    EXPECT_EQ (count(), 0) << "nothing searched yet";

    struct Case
    {
        const char* what;
        std::function<bool()> step;
        int shown;
    };
    const auto searchOn = [&] (int picker, const juce::String& query) {
        return [&p, picker, query] {
            queryOf (p).setText ({}, false);
            p.setPicker (picker, true);
            queryOf (p).setText (query, false);
            p.search (true);
            return waitFor ([&] { return ! p.shown().busy; });
        };
    };
    const Case cases[] = {
        { "the store's three tracks",
          [&] {
              p.search (true);
              return waitFor ([&] { return ! p.shown().busy && ! p.shown().tracks.empty(); });
          },
          3 },
        { "the store's sign-in in place of the list",
          [&] {
              p.storeAction (p.shown().tracks[0]);
              return p.signInOpen();
          },
          0 },
        { "two Internet Archive items", searchOn (1, "night"), 2 },
        { "an item opened into its files",
          [&] {
              p.expand (p.shown().tracks[0]);
              return waitFor ([&] { return p.shown().expanded.count ("night-set") > 0; });
          },
          2 },
        { "one Apple Music song", searchOn (3, "apple"), 1 },
        { "two BBC sounds", searchOn (5, "horn"), 2 },
        { "Jamendo behind its key panel", searchOn (2, "sunrise"), 0 },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (c.step()) << c.what;
        EXPECT_EQ (count(), c.shown) << c.what;
    }
}

TEST_F (FindMusicTest, AnswersOfOlderSearchesAreDropped)
{
    auto& p = makePage();
    auto held = LoopbackServer::json (R"({"data":[{"type":"track","id":1,"title":"Old"}]})");
    held.holdAfter = 0;
    store.server.route ("/deezer/search?q=old&index=0&limit=50", held);
    store.server.route ("/deezer/search?q=new&index=0&limit=50",
                        LoopbackServer::json (R"({"data":[{"type":"track","id":2,"title":"New"}]})"));
    p.setPicker (4, true);
    queryOf (p).setText ("old", false);
    p.search (true);
    ASSERT_TRUE (store.server.waitForHeld (1, 30000));
    const int oldGeneration = p.searchGeneration();
    queryOf (p).setText ("new", false);
    p.search (true);
    EXPECT_GT (p.searchGeneration(), oldGeneration);
    ASSERT_TRUE (waitFor ([&] { return ! p.shown().tracks.empty(); }));
    store.server.release();
    ASSERT_TRUE (waitFor ([&] { return store.server.requestsFor ("/deezer/search") == 2; }));
    test::pumpMessages (300);
    ASSERT_EQ (p.shown().tracks.size(), 1u);
    EXPECT_EQ (p.shown().tracks[0].title, "New");

    // Merging keeps the first copy of an id and the order of arrival.
    std::vector<ombrex::OnlineTrack> into (2);
    into[0].id = "a", into[1].id = "b";
    std::vector<ombrex::OnlineTrack> more (3);
    more[0].id = "b", more[0].title = "dup", more[1].id = "c", more[2].id = "B";
    FindMusicView::merge (into, more);
    juce::StringArray ids;
    for (auto& t : into)
        ids.add (t.id + t.title);
    EXPECT_EQ (ids, juce::StringArray ({ "a", "b", "c", "B" }));
}

TEST_F (FindMusicTest, ArchiveItemOpensIntoItsFilesAndImportsOne)
{
    auto& p = makePage();
    ASSERT_TRUE (searchFor (1, "night"));
    p.expand (p.shown().tracks[0]);
    EXPECT_EQ (p.shown().expandingId, "night-set");
    ASSERT_TRUE (waitFor ([&] { return p.shown().expanded.count ("night-set") > 0; }));
    EXPECT_TRUE (p.shown().expandingId.isEmpty());
    const auto& files = p.shown().expanded.at ("night-set");
    ASSERT_EQ (files.size(), 2u);
    EXPECT_EQ (files[0].title, "First");
    EXPECT_EQ (files[1].title, "Second");
    EXPECT_EQ (files[1].format, "flac");
    EXPECT_TRUE (files[1].downloadURL.endsWith ("/02%20Second.flac"));
    EXPECT_TRUE (files[1].previewURL.endsWith ("/02%20Second.mp3"));
    EXPECT_EQ (files[1].duration.value_or (0), 65.0);
    EXPECT_EQ (files[1].album, "Night Set LP");
    EXPECT_EQ (files[1].licence, "CC BY 4.0") << "the item's licence when the metadata names none";
    EXPECT_EQ (resultsOf (p).shownRows().size(), 4u) << "item, two files, the other item; the reply says no more";

    // An item whose metadata fails stays closed with the sentence; the page still works.
    p.expand (p.shown().tracks[1]);
    ASSERT_TRUE (waitFor ([&] { return p.shown().errorText.isNotEmpty(); }));
    EXPECT_EQ (p.shown().errorText, "The catalogue returned an unexpected response (HTTP 404).");
    EXPECT_EQ (p.shown().expanded.count ("other-item"), 0u);

    p.importTrack (files[1]);
    ASSERT_TRUE (waitFor ([&] { return p.shown().importing.empty(); }));
    ASSERT_EQ (p.shown().imported.count ("night-set/02 Second.flac"), 1u) << p.shown().errorText;
    const auto file = FindMusicView::downloadsRoot().getChildFile ("Internet Archive").getChildFile ("DJ Archive - Second.flac");
    auto* track = state.library().trackWithFile (file);
    ASSERT_NE (track, nullptr) << filesIn (FindMusicView::downloadsRoot()).joinIntoString (", ");
    EXPECT_EQ (track->title, "Second");
    EXPECT_EQ (track->album, "Night Set LP");
    EXPECT_EQ (track->license, "CC BY 4.0");
    EXPECT_EQ (track->year, 2019);
    EXPECT_TRUE (track->sourceURL.endsWith ("/details/night-set"));
    EXPECT_TRUE (ombrex::Library::artworkFile (track->id).existsAsFile()) << "the item's cover";
}

TEST_F (FindMusicTest, ImportTagsTrackWithCoverAndFailuresLeaveNothing)
{
    state.settings()->setValue ("jamendoClientID", "id-1");
    auto& p = makePage();
    ASSERT_TRUE (searchFor (2, "sunrise"));
    const auto sunrise = *find (p.shown().tracks, "77");
    p.importTrack (sunrise);
    p.importTrack (sunrise);
    ASSERT_TRUE (waitFor ([&] { return p.shown().importing.empty(); }));
    EXPECT_EQ (eventsNow().joinIntoString ("|").indexOf ("find_music_import source=Jamendo preview=0"), 0);
    const auto file = FindMusicView::downloadsRoot().getChildFile ("Jamendo").getChildFile ("Jam Artist - Sunrise.mp3");
    ASSERT_TRUE (file.existsAsFile()) << filesIn (FindMusicView::downloadsRoot()).joinIntoString (", ");
    auto* track = state.library().trackWithFile (file);
    ASSERT_NE (track, nullptr) << p.shown().errorText;
    EXPECT_EQ (track->title, "Sunrise");
    EXPECT_EQ (track->artist, "Jam Artist");
    EXPECT_EQ (track->album, "Dawn");
    EXPECT_EQ (track->license, "CC BY-NC 3.0");
    EXPECT_TRUE (ombrex::Library::artworkFile (track->id).existsAsFile());
    p.importTrack (sunrise);
    EXPECT_TRUE (p.shown().importing.empty()) << "an imported result is never imported again";

    // A cut-off download: no track, no file, the sentence in the status line.
    auto cut = wav();
    cut.announcedLength = (juce::int64) cut.body.getSize() + 5000;
    store.server.route ("/media/j77.wav", cut);
    p.stage ([] (FindMusicView::Shown& s) { s.imported.clear(); });
    const auto before = filesIn (FindMusicView::downloadsRoot());
    const auto tracksBefore = state.library().tracks().size();
    p.importTrack (sunrise);
    ASSERT_TRUE (waitFor ([&] { return p.shown().importing.empty(); }));
    EXPECT_TRUE (p.shown().errorText.startsWith ("Couldn't import Sunrise: ")) << p.shown().errorText;
    EXPECT_EQ (filesIn (FindMusicView::downloadsRoot()), before) << "no partial file";
    EXPECT_EQ (state.library().tracks().size(), tracksBefore);
    EXPECT_EQ (p.shown().imported.count ("77"), 0u) << "it may be imported again";
}

TEST_F (FindMusicTest, PreviewImportOfSongStoresAndPreviewCache)
{
    auto& p = makePage();
    ASSERT_TRUE (searchFor (3, "apple"));
    p.importPreview (p.shown().tracks[0]);
    ASSERT_TRUE (waitFor ([&] { return p.shown().importing.empty(); }));
    const auto file =
        FindMusicView::downloadsRoot().getChildFile ("Apple Music").getChildFile ("Band - Apple Song (preview).m4a");
    auto* track = state.library().trackWithFile (file);
    ASSERT_NE (track, nullptr) << p.shown().errorText << filesIn (FindMusicView::downloadsRoot()).joinIntoString (",");
    EXPECT_EQ (track->license, "Apple Music preview (30 seconds)");
    p.importTrack (p.shown().tracks[0]);
    EXPECT_TRUE (p.shown().importing.empty()) << "the preview and the song share one entry";

    // Streaming: fetched once into the cache, played, stopped by a second press, and
    // played again from the cache without the network.
    ASSERT_TRUE (searchFor (4, "deezer"));
    const auto song = p.shown().tracks[0];
    p.toggleStream (song);
    EXPECT_EQ (p.shown().streamLoadingId, song.id);
    ASSERT_TRUE (waitFor ([&] { return p.shown().streamLoadingId.isEmpty(); }));
    EXPECT_EQ (p.shown().streamingId, song.id) << p.shown().errorText;
    EXPECT_EQ (state.preview().previewedId(), "online:" + song.id);
    const auto cached = FindMusicView::previewCacheFile (song.previewURL, song.previewURL);
    EXPECT_TRUE (cached.existsAsFile());
    EXPECT_EQ (cached.getFileExtension(), ".mp3");
    p.toggleStream (song);
    EXPECT_TRUE (p.shown().streamingId.isEmpty());
    EXPECT_FALSE (state.preview().hasSource());
    const int fetches = store.server.requestsFor ("/media/d9.mp3");
    p.toggleStream (song);
    ASSERT_TRUE (waitFor ([&] { return p.shown().streamingId == song.id; }));
    EXPECT_EQ (store.server.requestsFor ("/media/d9.mp3"), fetches);

    // The playing row shows how far the preview has played, and is drawn again only when
    // that has moved, however often the page's timer looks: the stretch of its line that
    // moved, nothing else. Only the preview moves now: the timer looks a few times a second.
    auto& results = uitest::first<FindMusicResults> (p);
    ASSERT_TRUE (results.previewProgress().has_value());
    EXPECT_TRUE (waitFor ([&] { return p.tickMilliseconds() == FindMusicView::previewStepMilliseconds; }))
        << p.tickMilliseconds();
    results.followPreview();
    EXPECT_FALSE (results.followPreview()) << "nothing moved: nothing is drawn";
    const auto playing = std::find_if (results.shownRows().begin(), results.shownRows().end(),
                                       [&] (const auto& row) { return row.track != nullptr && row.track->id == song.id; });
    ASSERT_NE (playing, results.shownRows().end());
    const auto line = results.previewLine (*playing);
    auto* repaints = new test::RepaintRecorder (results);
    results.setCachedComponentImage (repaints); // the list owns it
    repaints->areas.clear();                    // what installing it repainted
    juce::AudioBuffer<float> block (2, 512);
    const juce::AudioSourceChannelInfo info (block);
    EXPECT_TRUE (waitFor ([&] {
        state.preview().source()->getNextAudioBlock (info);
        return results.followPreview();
    })) << "played on: its row is drawn again";
    EXPECT_GT (results.previewProgress()->first, 0) << "its line has grown";
    EXPECT_FALSE (repaints->areas.isEmpty());
    for (const auto& area : repaints->areas)
        EXPECT_TRUE (line.contains (area)) << area.toString() << " is beyond the line " << line.toString();
    results.setCachedComponentImage (nullptr);

    // Hiding the page stops an online preview.
    p.setVisible (true);
    p.setVisible (false);
    EXPECT_FALSE (state.preview().hasSource());
    EXPECT_TRUE (p.shown().streamingId.isEmpty());

    // A file the player can't open fails with its own sentence.
    store.server.route ("/media/d9.mp3", LoopbackServer::json ("not audio"));
    cached.deleteFile();
    p.toggleStream (song);
    ASSERT_TRUE (waitFor ([&] { return p.shown().streamLoadingId.isEmpty(); }));
    EXPECT_EQ (p.shown().errorText, "Couldn't play the preview of Deezer Song on this computer.");
}

TEST_F (FindMusicTest, PreviewCacheNamesAndCap)
{
    EXPECT_EQ (FindMusicView::previewCacheFile ("k", "https://x.test/a/b.FLAC?x=1.wav").getFileName(),
               juce::String::toHexString ((juce::int64) juce::String ("k").hashCode64()) + ".flac");
    EXPECT_EQ (FindMusicView::previewCacheFile ("k", "https://x.test/noext").getFileExtension(), ".mp3");
    EXPECT_EQ (FindMusicView::previewCacheFile ("k", "https://x.test/a.exe").getFileExtension(), ".mp3");
    EXPECT_EQ (FindMusicView::previewCacheFile ("store:1", "https://a.test/1.mp3"),
               FindMusicView::previewCacheFile ("store:1", "https://b.test/2.mp3"))
        << "two store previews of one track share a file";
    EXPECT_EQ (FindMusicView::previewCacheFolder(), data.file ("cache home").getChildFile ("Ombrex previews"));

    // The cap removes the cache's own oldest files only (those it recorded as written) and
    // never the one about to play; a file that merely looks like one of its own stays.
    const auto folder = data.file ("cache");
    ASSERT_EQ (PreviewCache::prepare (folder), "");
    const auto make = [&] (const juce::String& name, int kib, int ageSeconds) {
        const auto f = folder.getChildFile (name);
        juce::MemoryBlock block ((size_t) kib * 1024, true);
        f.replaceWithData (block.getData(), block.getSize());
        f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (ageSeconds));
        return f;
    };
    for (const auto* own : { "a1.mp3", "b2.wav", "c3.flac", "d4.m4a", "gone.mp3" })
        ASSERT_TRUE (PreviewCache::record (folder, own));
    make ("a1.mp3", 100, 50);
    const auto keep = make ("b2.wav", 100, 40);
    make ("c3.flac", 100, 30);
    make ("d4.m4a", 100, 10);
    make ("notes.txt", 500, 60);
    make ("ff.mp3.part", 500, 60);
    make ("Ab.mp3", 500, 60);
    make ("1234.wav", 500, 60);
    PreviewCache::trim (folder, 250 * 1024, keep);
    EXPECT_EQ (filesIn (folder),
               juce::StringArray ({ "1234.wav", "Ab.mp3", "b2.wav", "cached.txt", "d4.m4a", "ff.mp3.part", "notes.txt" }));
    EXPECT_EQ (folder.getChildFile ("cached.txt").loadFileAsString(), "b2.wav\nd4.m4a\n")
        << "what was deleted, or never written, leaves the record";
}

TEST_F (FindMusicTest, PreviewCacheFolderIsPrivateAndRefusedWhenNotTheUsers)
{
    const auto mode = [] (const juce::File& f) {
        struct stat info
        {
        };
        ::lstat (f.getFullPathName().toRawUTF8(), &info);
        return info.st_mode & 0777;
    };
    // Made private with its missing cache home; an existing one of the user's own is made private.
    const auto folder = PreviewCache::folder();
    EXPECT_FALSE (folder.getParentDirectory().exists());
    EXPECT_EQ (PreviewCache::prepare (folder), "");
    EXPECT_EQ (mode (folder), 0700u);
    EXPECT_EQ (mode (folder.getParentDirectory()), 0700u);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ (PreviewCache::prepare (folder), "");
    EXPECT_EQ (mode (folder), 0700u);

    // A link (another user could point it anywhere the user can write), a file, someone else's folder.
    const auto elsewhere = data.file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("1234.wav").replaceWithText ("not the cache's"));
    const auto link = data.file ("link");
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_EQ (PreviewCache::prepare (link),
               "The preview cache \"" + link.getFullPathName() + "\" is a symbolic link, so Tamberlo doesn't use it.");
    const auto plainFile = data.file ("a file");
    ASSERT_TRUE (plainFile.replaceWithText ("x"));
    EXPECT_EQ (PreviewCache::prepare (plainFile),
               "The preview cache \"" + plainFile.getFullPathName() + "\" is not a folder, so Tamberlo doesn't use it.");
    const auto theirs = data.file ("theirs");
    ASSERT_TRUE (theirs.createDirectory());
    if (::chown (theirs.getFullPathName().toRawUTF8(), 65534, 65534) == 0)
    {
        EXPECT_EQ (PreviewCache::prepare (theirs),
                   "The preview cache \"" + theirs.getFullPathName() + "\" belongs to another user, so Tamberlo doesn't use it.");
    }

    // A recorded file replaced by a link is neither followed nor deleted.
    ASSERT_TRUE (PreviewCache::record (folder, "a.mp3"));
    ASSERT_EQ (::symlink (elsewhere.getChildFile ("1234.wav").getFullPathName().toRawUTF8(),
                          folder.getChildFile ("a.mp3").getFullPathName().toRawUTF8()),
               0);
    PreviewCache::trim (folder, 0, {});
    EXPECT_TRUE (elsewhere.getChildFile ("1234.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("a.mp3").isSymbolicLink());
    EXPECT_EQ (folder.getChildFile ("cached.txt").loadFileAsString(), "");

    // A preview through a refused folder fails with its sentence and writes nothing there.
    ::rmdir (folder.getFullPathName().toRawUTF8());
    folder.deleteRecursively();
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), folder.getFullPathName().toRawUTF8()), 0);
    auto& p = makePage();
    ASSERT_TRUE (searchFor (4, "deezer"));
    p.toggleStream (p.shown().tracks[0]);
    ASSERT_TRUE (waitFor ([&] { return p.shown().streamLoadingId.isEmpty(); }));
    EXPECT_EQ (p.shown().errorText,
               "Couldn't preview Deezer Song: The preview cache \"" + folder.getFullPathName()
                   + "\" is a symbolic link, so Tamberlo doesn't use it.");
    EXPECT_EQ (filesIn (elsewhere), juce::StringArray ({ "1234.wav" }));
}

TEST_F (FindMusicTest, StoreListingSignInAndActions)
{
    storeListing ({ storeItem ("free1", 0, ",\"isrc\":\"US-AB1-23-00001\",\"genre\":\"techno\""), storeItem ("paid1", 199),
                    storeItem ("owned1", 299, ",\"owned\":true") });
    store.answer ("GET", "/tracks/free1/download", "{\"url\":\"" + media ("/store.wav") + "\",\"filename\":\"x.WAV\"}");
    store.answer ("GET", "/tracks/owned1/download", "{\"url\":\"" + media ("/store.wav") + "\",\"filename\":\"y.ogg\"}");
    store.answer ("POST", "/tracks/free1/add", "{}");
    store.answer ("POST", "/tracks/paid1/checkout", "{\"url\":\"https://pay.test/paid1\"}");
    auto& p = makePage();
    p.search (true); // what showing the page does while the store is selected
    ASSERT_TRUE (waitFor ([&] { return ! p.shown().busy && ! p.shown().tracks.empty(); }));
    EXPECT_EQ (p.shown().tracks.size(), 3u);
    EXPECT_FALSE (p.shown().hasMore) << "fewer than 24 tracks";
    EXPECT_TRUE (panelOf<StoreFilterBar> (p).isVisible());
    EXPECT_TRUE (eventsNow().contains ("store_search"));

    // Signed out, the action opens the sign-in panel; signing in closes it and lists again.
    p.storeAction (p.shown().tracks[0]);
    EXPECT_TRUE (p.signInOpen());
    EXPECT_TRUE (panelOf<StoreSignInPanel> (p).isVisible());
    EXPECT_FALSE (viewportOf (p).isVisible());
    signIn();
    ASSERT_TRUE (waitFor ([&] { return ! p.signInOpen() && ! p.shown().busy && ! p.shown().tracks.empty(); }));

    // A free track: claimed, then downloaded as WAV into the store folder and tagged.
    const auto free1 = *find (p.shown().tracks, "ombrex:free1");
    p.storeAction (free1);
    p.storeAction (free1);
    ASSERT_TRUE (waitFor ([&] { return p.shown().imported.count ("ombrex:free1") > 0 || p.shown().errorText.isNotEmpty(); }))
        << p.shown().errorText;
    EXPECT_EQ (store.requests ("/tracks/free1/add", "POST").size(), 1u);
    EXPECT_TRUE (eventsNow().contains ("store_get format=wav"));
    auto* track = state.library().trackWithFile (
        FindMusicView::downloadsRoot().getChildFile ("Tamberlo Store").getChildFile ("Seller - Store free1.wav"));
    ASSERT_NE (track, nullptr);
    EXPECT_EQ (track->storeId, "free1");
    EXPECT_EQ (track->isrc, "USAB12300001");
    EXPECT_EQ (track->genre, "Techno");
    EXPECT_TRUE (p.storeInLibrary ("free1"));

    // An owned track downloads again; an Ogg file name still gives a WAV download.
    p.storeAction (*find (p.shown().tracks, "ombrex:owned1"));
    ASSERT_TRUE (waitFor ([&] { return p.shown().imported.count ("ombrex:owned1") > 0; })) << p.shown().errorText;
    EXPECT_TRUE (eventsNow().contains ("store_redownload"));
    EXPECT_NE (state.library().trackWithFile (
                   FindMusicView::downloadsRoot().getChildFile ("Tamberlo Store").getChildFile ("Seller - Store owned1.wav")),
               nullptr);

    // A paid track opens the checkout; a second press reopens the same page.
    const auto paid = *find (p.shown().tracks, "ombrex:paid1");
    p.storeAction (paid);
    ASSERT_TRUE (waitFor ([&] { return state.store()->waitingForPayment ("paid1"); }));
    p.storeAction (paid);
    EXPECT_EQ (opened, juce::StringArray ({ "https://pay.test/paid1", "https://pay.test/paid1" }));
    EXPECT_EQ (store.requests ("/tracks/paid1/checkout").size(), 1u);

    // A download link refused, and one missing, each say why.
    store.answer ("GET", "/tracks/paid1/download", "{}");
    p.importStore (paid, {});
    ASSERT_TRUE (waitFor ([&] { return p.shown().errorText.isNotEmpty(); }));
    EXPECT_EQ (p.shown().errorText, "Couldn't download Store paid1: the store didn't send a link.");

    // "My purchases" lists the owned tracks whose title or artist holds the query.
    store.answer ("GET", "/me/library",
                  R"({"items":[{"track":)" + storeItem ("owned1", 299) + R"(},{"track":)" + storeItem ("mine2", 0) + "}]}");
    queryOf (p).setText ("OWNED", false);
    panelOf<StoreFilterBar> (p).onPurchases();
    ASSERT_TRUE (waitFor ([&] { return ! p.shown().busy; }));
    ASSERT_EQ (p.shown().tracks.size(), 1u);
    EXPECT_EQ (p.shown().tracks[0].storeId, "owned1");
    EXPECT_FALSE (p.shown().hasMore);

    // Signing out from the bar lists the store again without purchases.
    panelOf<StoreFilterBar> (p).onSignIn();
    EXPECT_FALSE (state.store()->signedIn());
    EXPECT_FALSE (panelOf<StoreFilterBar> (p).showsPurchases());
}

// A red "Couldn't download… HTTP 502" stayed beside "IN LIBRARY" after a retry worked, and
// a 200 reply that wasn't JSON was reported as an HTTP 502.
TEST_F (FindMusicTest, AStoreErrorGoesWithTheNextSuccessAndAnUnreadableAnswerSaysSo)
{
    storeListing ({ storeItem ("own1", 299, ",\"owned\":true") });
    auto& p = makePage();
    ASSERT_TRUE (listStoreSignedIn (p));
    const auto own1 = *find (p.shown().tracks, "ombrex:own1");
    const auto failed = [&] (const juce::String& reason) {
        p.storeAction (own1);
        return waitFor ([&] { return p.shown().importing.count (own1.id) == 0 && p.shown().errorText.isNotEmpty(); })
            && p.shown().errorText == "Couldn't download Store own1: " + reason;
    };

    store.answer ("GET", "/tracks/own1/download", "{}", 502);
    EXPECT_TRUE (failed ("The Tamberlo Store sent an unexpected answer (HTTP 502). Please try again later."))
        << p.shown().errorText;
    store.answer ("GET", "/tracks/own1/download", "<html><body>Bad gateway</body></html>", 200);
    p.stage ([] (FindMusicView::Shown& s) { s.errorText.clear(); });
    EXPECT_TRUE (failed ("Tamberlo couldn't read the Tamberlo Store's answer. Please try again later.")) << p.shown().errorText;

    // The retry that works takes the store's line away, and the row says it's in the library.
    store.answer ("GET", "/tracks/own1/download", "{\"url\":\"" + media ("/store.wav") + "\",\"filename\":\"own1.wav\"}");
    p.storeAction (own1);
    ASSERT_TRUE (waitFor ([&] { return p.shown().imported.count (own1.id) > 0; })) << p.shown().errorText;
    EXPECT_EQ (p.shown().errorText, "");
    ASSERT_FALSE (resultsOf (p).shownRows().empty());
    EXPECT_EQ (resultsOf (p).actionLabel (resultsOf (p).shownRows()[0]), "IN LIBRARY");
}

// A store download stops by its row's button while the store is asked for the link and
// while the file arrives: the row offers the download again and nothing is left.
TEST_F (FindMusicTest, AStoreDownloadStopsWhileItsLinkIsAskedForAndWhileItArrives)
{
    storeListing ({ storeItem ("own1", 299, ",\"owned\":true") });
    auto& p = makePage();
    ASSERT_TRUE (listStoreSignedIn (p));
    const auto own1 = *find (p.shown().tracks, "ombrex:own1");
    const auto folder = FindMusicView::downloadsRoot().getChildFile ("Tamberlo Store");
    auto held = wav (100000);
    held.holdAfter = 20000;
    store.server.route ("/media/held.wav", held);

    for (const bool linkSent : { false, true })
    {
        store.answer ("GET", "/tracks/own1/download", [&, linkSent] (const LoopbackServer::Request&) {
            if (linkSent)
                return LoopbackServer::json ("{\"url\":\"" + media ("/held.wav") + "\",\"filename\":\"own1.wav\"}");
            LoopbackServer::Reply silent;
            silent.silent = true;
            return silent;
        });
        const int downloads = store.server.requestsFor ("/media/held.wav");
        p.storeAction (own1);
        ASSERT_TRUE (waitFor ([&] {
            return linkSent ? store.server.requestsFor ("/media/held.wav") > downloads
                            : ! store.requests ("/tracks/own1/download").empty();
        })) << linkSent;
        EXPECT_EQ (p.shown().downloads.count (own1.id), 1u) << linkSent;
        p.stopImport (own1.id);
        ASSERT_TRUE (waitFor ([&] { return p.shown().importing.empty(); })) << linkSent;
        // The user's own stop: a plain line, in no error colour.
        const auto stopped = juce::String::fromUTF8 ("Stopped downloading \xe2\x80\x9cStore own1\xe2\x80\x9d.");
        EXPECT_EQ (p.shown().noteText, stopped) << linkSent;
        EXPECT_EQ (p.shown().errorText, "") << linkSent;
        EXPECT_EQ (p.statusLine(), std::make_pair (stopped, false)) << linkSent;
        const auto shot = test::paintComponent (p);
        const juce::Rectangle<int> band (0, viewportOf (p).getBottom(), p.getWidth(), 26);
        EXPECT_TRUE (anyInk (shot, band, isLabelInk)) << linkSent << ": the line is painted";
        EXPECT_FALSE (anyInk (shot, band, isErrorInk)) << linkSent << ": not in the error colour";
        if (linkSent)
            writeShot (shot, "find-music-download-stopped");
        EXPECT_EQ (resultsOf (p).actionLabel (resultsOf (p).shownRows()[0]), "ADD TO LIBRARY") << linkSent;
        EXPECT_EQ (filesIn (folder).joinIntoString (", "), "") << linkSent;
        EXPECT_EQ (store.server.requestsFor ("/media/held.wav"), downloads + (linkSent ? 1 : 0)) << linkSent;
    }
    store.server.release();
}

// "WAITING FOR PAYMENT…" showed while no browser had opened the checkout page.
TEST_F (FindMusicTest, ACheckoutNoBrowserOpenedShowsItsLinkInsteadOfWaiting)
{
    // The account's own opener, on a desktop where nothing can open a web page.
    StoreAccount::TokenKeeper keeper;
    keeper.read = [this] { return token; };
    keeper.write = [this] (const juce::String& t) { token = t; };
    StoreAccount::Seams seams;
    seams.limits = test::patientLimits;
    state.replaceStore (std::make_unique<StoreAccount> (state.settings(), keeper, seams));
    ombrex::setCheckedOpener ([] (const juce::String&) { return false; });
    storeListing ({ storeItem ("paid1", 199) });
    store.answer ("POST", "/tracks/paid1/checkout", "{\"url\":\"https://pay.test/paid1\"}");
    auto& p = makePage();
    ASSERT_TRUE (listStoreSignedIn (p));

    p.storeAction (p.shown().tracks[0]);
    ASSERT_TRUE (waitFor ([&] { return ! boxes.empty(); }));
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].kind, ombrex::BoxKind::guidance);
    EXPECT_EQ (boxes[0].title, "Your browser didn't open");
    EXPECT_EQ (boxes[0].link, "https://pay.test/paid1");
    EXPECT_TRUE (boxes[0].message.contains ("Store paid1")) << boxes[0].message;
    EXPECT_EQ (p.shown().errorText, "") << "the checkout started: no failure line";
    // Still watched (the link can be paid through), but the row offers the link, not a wait.
    EXPECT_TRUE (state.store()->waitingForPayment ("paid1"));
    EXPECT_EQ (resultsOf (p).actionLabel (resultsOf (p).shownRows()[0]), "SHOW CHECKOUT LINK");
    p.setSize (900, 320);
    writeShot (test::paintComponent (p), "find-music-checkout-link-row");
    p.storeAction (p.shown().tracks[0]);
    ASSERT_EQ (boxes.size(), 2u) << "pressing the row shows the link again";
    EXPECT_EQ (boxes[1].link, "https://pay.test/paid1");
    EXPECT_EQ (store.requests ("/tracks/paid1/checkout").size(), 1u);

    // Once a browser opens it, the row waits for the payment.
    ombrex::setCheckedOpener ([] (const juce::String&) { return true; });
    state.store()->reopenCheckout ("paid1");
    test::pumpMessages (50);
    EXPECT_EQ (resultsOf (p).actionLabel (resultsOf (p).shownRows()[0]),
               juce::String::fromUTF8 ("WAITING FOR PAYMENT\xe2\x80\xa6"));
    EXPECT_EQ (boxes.size(), 2u);
}

// The watch switch snapped back off without a word when the downloads folder was missing.
TEST_F (FindMusicTest, WatchingAMissingFolderSaysWhyAndOffersToMakeIt)
{
    auto* watcher = state.downloads();
    watcher->setFolder (data.file ("New user/Downloads"));
    FMAPanel panel (state);
    panel.setSize (720, 560);
    EXPECT_TRUE (panel.watchNote().isEmpty());
    EXPECT_FALSE (uitest::named<juce::TextButton> (panel, "Make the folder").isVisible());

    uitest::first<SettingsSwitch> (panel).setToggleState (true, juce::dontSendNotification);
    uitest::first<SettingsSwitch> (panel).onClick();
    test::pumpMessages (50);
    EXPECT_FALSE (watcher->isWatching());
    EXPECT_FALSE (uitest::first<SettingsSwitch> (panel).getToggleState());
    EXPECT_EQ (panel.watchNote(),
               juce::String::fromUTF8 ("\xe2\x80\x9c"
                                       "Downloads\xe2\x80\x9d doesn't exist, so Tamberlo can't watch it. "
                                       "Make the folder, or choose another one."));
    EXPECT_TRUE (uitest::named<juce::TextButton> (panel, "Make the folder").isVisible());
    EXPECT_FALSE (uitest::named<juce::TextButton> (panel, "Make the folder").getBounds().isEmpty());
    EXPECT_FALSE (uitest::named<juce::TextButton> (panel, "Make the folder")
                      .getBounds()
                      .intersects (uitest::named<juce::TextButton> (panel, "Change").getBounds()));
    writeShot (test::paintComponent (panel), "fma-missing-downloads-folder");

    // Making it starts the watch.
    uitest::named<juce::TextButton> (panel, "Make the folder").onClick();
    test::pumpMessages (50);
    EXPECT_TRUE (watcher->folder().isDirectory());
    EXPECT_TRUE (watcher->isWatching());
    EXPECT_TRUE (uitest::first<SettingsSwitch> (panel).getToggleState());
    EXPECT_TRUE (panel.watchNote().isEmpty());
    EXPECT_FALSE (uitest::named<juce::TextButton> (panel, "Make the folder").isVisible());
    EXPECT_TRUE (state.settings()->getBoolValue ("watchFolderEnabled", false));

    // A file where the folder should be can't be made into one: another folder is the way out.
    uitest::first<SettingsSwitch> (panel).setToggleState (false, juce::dontSendNotification);
    uitest::first<SettingsSwitch> (panel).onClick();
    watcher->setFolder (data.file ("plain file"));
    ASSERT_TRUE (watcher->folder().replaceWithText ("x"));
    uitest::first<SettingsSwitch> (panel).setToggleState (true, juce::dontSendNotification);
    uitest::first<SettingsSwitch> (panel).onClick();
    EXPECT_TRUE (panel.watchNote().contains ("isn't a folder")) << panel.watchNote();
    EXPECT_FALSE (uitest::named<juce::TextButton> (panel, "Make the folder").isVisible());
}

TEST_F (FindMusicTest, HostileRepliesEndWithTheSentenceAndTheNextSearchWorks)
{
    auto& p = makePage();
    struct Case
    {
        const char* name;
        LoopbackServer::Reply reply;
        const char* sentence;
    };
    auto huge = LoopbackServer::bytes (5 << 20, "application/json");
    auto closing = LoopbackServer::json ("{}");
    closing.closeWithoutAnswer = true;
    const Case cases[] = {
        { "garbage", LoopbackServer::json ("<html>nope</html>"), "The catalogue returned an unexpected response (not JSON)." },
        { "wrong types", LoopbackServer::json (R"({"data":{"type":"track"}})"),
          "The catalogue returned an unexpected response (no data)." },
        { "huge", huge, "The catalogue returned an unexpected response (reply too large)." },
        { "server error", LoopbackServer::json ("{}", 500), "The catalogue returned an unexpected response (HTTP 500)." },
        { "other scheme", LoopbackServer::redirect (302, "file:///etc/passwd"),
          "The catalogue returned an unexpected response (not a web address)." },
        { "no answer", closing, "Couldn't connect to 127.0.0.1. Check your internet connection." },
    };
    for (const auto& c : cases)
    {
        store.server.route ("/deezer/search", c.reply);
        ASSERT_TRUE (searchFor (4, "x")) << c.name;
        EXPECT_EQ (p.shown().errorText, c.sentence) << c.name;
        EXPECT_TRUE (p.shown().tracks.empty()) << c.name;
    }
    serveCatalogues();
    ASSERT_TRUE (searchFor (4, "x"));
    EXPECT_EQ (p.shown().tracks.size(), 1u);
    EXPECT_TRUE (p.shown().errorText.isEmpty());

    // A failed later page keeps the rows and shows the sentence under them.
    store.server.route ("/deezer/search", LoopbackServer::json ("nope"));
    p.search (false);
    ASSERT_TRUE (waitFor ([&] { return ! p.shown().busy; }));
    EXPECT_EQ (p.shown().tracks.size(), 1u);
    EXPECT_TRUE (p.shown().errorText.isNotEmpty());
    EXPECT_EQ (viewportOf (p).getBottom() + 26 + 12, p.getHeight());
}

// The page's pool waited three seconds for requests on servers that never answer or
// trickle, then the pool's own end killed its threads and took the program down.
TEST_F (FindMusicTest, ThePageGoesAtOnceWhileItsRequestsWaitOnServersThatMisbehave)
{
    state.settings()->setValue ("jamendoClientID", "id-1");
    auto& p = makePage();
    ASSERT_TRUE (searchFor (2, "sunrise"));
    const auto sunrise = *find (p.shown().tracks, "77");

    // The download answers nothing, the preview trickles, a new search's reply never ends.
    auto silent = wav();
    silent.silent = true;
    auto trickle = LoopbackServer::bytes (1 << 20, "audio/mpeg");
    trickle.pieceBytes = 100;
    trickle.pauseMs = 200;
    auto endless = LoopbackServer::bytes (1 << 20, "application/json");
    endless.endless = true;
    endless.pieceBytes = 1024;
    endless.pauseMs = 5;
    store.server.route ("/media/j77.wav", silent);
    store.server.route ("/media/j77.mp3", trickle);
    store.server.route ("/deezer/search", endless);
    const int searches = store.server.requestsFor ("/deezer/search");
    p.importTrack (sunrise);
    p.toggleStream (sunrise);
    p.setPicker (4, false);
    queryOf (p).setText ("x", false);
    p.search (true);
    ASSERT_TRUE (waitFor ([&] {
        return store.server.waitForHeld (1, 0) && store.server.requestsFor ("/media/j77.mp3") > 0
            && store.server.requestsFor ("/deezer/search") > searches;
    }));

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    page.reset();
    // A stopped exchange ends within a poll step of its stream (about a second); without
    // the stop, these would wait for their servers for 20 seconds and more.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, 10000.0);
    EXPECT_EQ (filesIn (FindMusicView::downloadsRoot()).joinIntoString (", "), "") << "no download, whole or in part";
    auto cached = filesIn (FindMusicView::previewCacheFolder());
    cached.removeString ("cached.txt"); // the cache's record of its own files
    EXPECT_EQ (cached.joinIntoString (", "), "") << "no preview in the cache";
    store.server.release();
}

// A download shows on its row how far it is and can be stopped alone: the row's button
// reads "Cancel" by name, the stopped one leaves no file and can be imported again, and
// the other download runs on to its end.
TEST_F (FindMusicTest, ADownloadShowsItsProgressAndCanBeStoppedAlone)
{
    state.settings()->setValue ("bbcLicenceAccepted", true);
    auto& p = makePage();
    ASSERT_TRUE (searchFor (5, "horn"));
    const auto horn = *find (p.shown().tracks, "bbc:NHU1"), rain = *find (p.shown().tracks, "bbc:NHU2");
    // The horn sends a quarter and waits; the rain trickles at about 40 kB a second.
    auto held = wav (100000);
    const auto size = (juce::int64) held.body.getSize();
    held.holdAfter = size / 4;
    auto trickled = wav (100000);
    trickled.pieceBytes = 2000;
    trickled.pauseMs = 50;
    store.server.route ("/media/wav/NHU1.wav", held);
    store.server.route ("/media/wav/NHU2.wav", trickled);
    const auto folder = FindMusicView::downloadsRoot().getChildFile ("BBC Sound Effects");

    p.importTrack (horn);
    p.importTrack (rain);
    EXPECT_EQ (p.shown().downloads.size(), 2u) << "both can be stopped from the start";
    EXPECT_EQ (p.shown().downloads.at (horn.id), (FindMusicView::DownloadProgress {})) << "no figure before the first block";

    // The figures are read on the page's timer, never as the blocks arrive: with no tick
    // the row keeps what it showed while the horn's quarter is written.
    // Waited for without running the message loop, where the page's own timer would tick.
    const auto part = folder.getChildFile ("BBC - Air horn.wav.part");
    bool written = false;
    for (int i = 0; i < 6000 && ! (written = part.getSize() > 0); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (written);
    EXPECT_EQ (p.shown().downloads.at (horn.id), (FindMusicView::DownloadProgress {}));
    ASSERT_TRUE (test::waitUntil (
        [&] {
            for (int i = 0; i < FindMusicView::progressTicks; ++i)
                p.tick();
            return p.shown().downloads.at (horn.id).received > 0;
        },
        30000));

    // The figures grow as bytes arrive.
    std::set<juce::int64> rainSeen;
    ASSERT_TRUE (waitFor ([&] {
        if (auto d = p.shown().downloads.find (rain.id); d != p.shown().downloads.end() && d->second.received > 0)
            rainSeen.insert (d->second.received);
        return p.shown().downloads.at (horn.id).received > 0 && rainSeen.size() >= 2;
    })) << rainSeen.size();
    // A read waits for a whole block, so the horn's figure stops at most at the quarter sent.
    const auto hornNow = p.shown().downloads.at (horn.id);
    EXPECT_LE (hornNow.received, size / 4);
    EXPECT_EQ (hornNow.announced, size);

    // The horn's row names its button "Cancel"; a click there stops that download alone.
    auto& list = resultsOf (p);
    std::optional<NamedPart> cancel;
    for (const auto& part : list.namedParts())
        if (part.name == "Cancel: Air horn")
            cancel = part;
    ASSERT_TRUE (cancel.has_value());
    const auto at = cancel->area.getCentre().toFloat();
    EXPECT_EQ (list.tooltipAt (list.shownRows()[(size_t) list.rowAt ((int) at.y)], at), "Stop this download");
    list.click (list.shownRows()[(size_t) list.rowAt ((int) at.y)], at);
    ASSERT_TRUE (waitFor ([&] { return p.shown().importing.count (horn.id) == 0; }));
    EXPECT_EQ (p.statusLine(),
               std::make_pair (juce::String::fromUTF8 ("Stopped downloading \xe2\x80\x9c"
                                                       "Air horn\xe2\x80\x9d."),
                               false))
        << "a stop is no failure";
    EXPECT_EQ (p.shown().imported.count (horn.id), 0u);
    EXPECT_EQ (p.shown().downloads.count (horn.id), 0u);
    EXPECT_FALSE (folder.getChildFile ("BBC - Air horn.wav").exists());
    EXPECT_FALSE (folder.getChildFile ("BBC - Air horn.wav.part").exists()) << filesIn (folder).joinIntoString (", ");
    const auto& hornRow = list.shownRows()[(size_t) list.rowAt ((int) at.y)];
    EXPECT_EQ (list.actionLabel (hornRow), "Import") << "the row is as before the import";
    EXPECT_EQ (p.shown().importing.count (rain.id), 1u) << "the other download goes on";

    ASSERT_TRUE (waitFor ([&] { return p.shown().importing.empty(); }));
    EXPECT_EQ (p.shown().imported.count (rain.id), 1u) << p.shown().errorText;
    EXPECT_TRUE (state.library().trackWithFile (folder.getChildFile ("BBC - Long rain.wav")) != nullptr)
        << filesIn (folder).joinIntoString (", ");

    // Imported again, the stopped one comes in whole.
    store.server.release();
    p.importTrack (horn);
    ASSERT_TRUE (waitFor ([&] { return p.shown().importing.empty(); }));
    EXPECT_EQ (p.shown().imported.count (horn.id), 1u) << p.shown().errorText;
    EXPECT_EQ (filesIn (folder).joinIntoString (", "), "BBC - Air horn.wav, BBC - Long rain.wav");
}

// The row's words for a download's progress: a share of the announced length, or the
// bytes so far without one or below a whole percent (a trickle shows what came), and
// nothing before the first block. A stalled row said "1 KB" when 15 bytes had come.
TEST (FindMusicProgress, ShareOfTheLengthOrTheBytesSoFar)
{
    const struct
    {
        juce::int64 received, announced;
        const char* text;
    } cases[] = {
        { 0, -1, "" },
        { 0, 1000, "0%" },
        { 1, 1000, "1 byte" },
        { 15, 4000000, "15 bytes" },
        { 10, 1000, "1%" },
        { 999, 1000, "99%" },
        { 1000, 1000, "100%" },
        { 5000, 1000, "100%" },
        { 1, -1, "1 byte" },
        { 15, -1, "15 bytes" },
        { 1023, -1, "1023 bytes" },
        { 1024, -1, "1 KB" },
        { 1535, -1, "1 KB" },
        { 1536, -1, "2 KB" },
        { 640 * 1024, -1, "640 KB" },
        { (juce::int64) 1 << 20, -1, "1.0 MB" },
        { 3355443, -1, "3.2 MB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (FindMusicResults::progressText (c.received, c.announced), c.text) << c.received << " " << c.announced;
}

// The live decks' sound pads reach the page through its constructor; a page without them
// sends nothing, and an answer after the page is gone changes nothing.
TEST_F (FindMusicTest, SoundPadSendsGoToThePadsThePageWasGiven)
{
    struct Pads : OnlineSoundPads
    {
        void showPadMenu (const ombrex::OnlineTrack& t, std::function<void()> start,
                          std::function<void (juce::String)> done) override
        {
            menus.add (t.id);
            onStart = std::move (start);
            onDone = std::move (done);
        }
        void sendToPad (const ombrex::OnlineTrack& t, int pad, std::function<void()> start,
                        std::function<void (juce::String)> done) override
        {
            sent.add (t.id + ":" + juce::String (pad));
            onStart = std::move (start);
            onDone = std::move (done);
        }
        juce::StringArray menus, sent;
        std::function<void()> onStart;
        std::function<void (juce::String)> onDone;
    } pads;
    ombrex::OnlineTrack horn;
    horn.id = "bbc:NHU1";
    horn.source = Source::bbcSoundEffects;
    horn.title = "Air horn";

    EXPECT_FALSE (makePage().sendToSoundPad (horn, 2));
    page->showSoundPadMenu (horn);

    page.reset();
    page = std::make_unique<FindMusicView> (state, &pads);
    EXPECT_TRUE (page->sendToSoundPad (horn, 2));
    EXPECT_EQ (pads.sent, juce::StringArray ("bbc:NHU1:2"));
    pads.onStart();
    EXPECT_EQ (page->shown().importing.count ("bbc:NHU1"), 1u) << "the row shows its spinner";
    pads.onDone ("Couldn't download Air horn.");
    EXPECT_EQ (page->shown().importing.count ("bbc:NHU1"), 0u);
    EXPECT_EQ (page->shown().errorText, "Couldn't download Air horn.");

    page->showSoundPadMenu (horn);
    EXPECT_EQ (pads.menus, juce::StringArray ("bbc:NHU1"));
    page.reset();
    pads.onStart();
    pads.onDone ("too late");
}

TEST_F (FindMusicTest, DemonstrationHooks)
{
    const std::pair<const char*, int> keys[] = { { "store", 0 }, { " Jamendo ", 2 }, { "APPLE", 3 }, { "deezer", 4 },
                                                 { "bbc", 5 },   { "fma", 6 },       { "", 1 },      { "rock", 1 } };
    for (const auto& [key, index] : keys)
        EXPECT_EQ (FindMusicView::pickerForDemoKey (key), index) << key;

    // Open the first item, then import the second row (counting the item's files in its place).
    test::ScopedEnv demo ("OMBREX_DEMO_FIND", " archive : night ");
    test::ScopedEnv expand ("OMBREX_DEMO_FIND_EXPAND", "1");
    test::ScopedEnv import ("OMBREX_DEMO_FIND_IMPORT", "2");
    test::ScopedEnv preview ("OMBREX_DEMO_FIND_PREVIEW", "2");
    auto& p = makePage();
    ASSERT_TRUE (waitFor ([&] { return p.demoStageNow() == 2; }));
    EXPECT_EQ (p.pickedSource(), 1);
    EXPECT_EQ (queryOf (p).getText(), "night");
    EXPECT_EQ (state.settings()->getValue ("findMusicSource"), "Internet Archive");
    ASSERT_TRUE (waitFor ([&] { return p.shown().imported.count ("night-set/02 Second.flac") > 0; })) << p.shown().errorText;
    EXPECT_TRUE (p.shown().streamingId == "night-set/02 Second.flac" || p.shown().streamLoadingId == "night-set/02 Second.flac");
}

TEST_F (FindMusicTest, DemonstrationOfBbcNeedsTheLicenceFlag)
{
    test::ScopedEnv demo ("OMBREX_DEMO_FIND", "bbc:horn");
    {
        auto& p = makePage();
        ASSERT_TRUE (waitFor ([&] { return p.demoStageNow() == 0; }));
        test::pumpMessages (200);
        EXPECT_TRUE (panelOf<BBCLicencePanel> (p).isVisible());
        EXPECT_EQ (store.server.requestsFor ("/bbc/api/sfx/search"), 0);
    }
    test::ScopedEnv accept ("OMBREX_DEMO_FIND_ACCEPT_BBC", "1");
    auto& p = makePage();
    ASSERT_TRUE (waitFor ([&] { return p.demoStageNow() == 2; }));
    EXPECT_EQ (p.shown().tracks.size(), 2u);
}
