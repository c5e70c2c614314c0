// The Find music page headless against one loopback server that plays every catalogue,
// the media host and the store: replies for each source, an in-memory store token and a
// recorded browser.
#pragma once
#include "LibraryUiFixture.h"
#include "library_ui/FindMusicView.h"
#include "ui_script/UiControls.h"
#include "core/Opener.h"
#include "core/UsageEvents.h"
#include "online/CatalogueTestSupport.h"
#include "online/FakeStore.h"
#include "online/StoreAccount.h"
#include <mutex>

namespace test
{
// Swaps the store account in the state for one with an in-memory token and a recorded browser,
// hooks the opener and the usage events, then routes canned replies, before a test body runs. A
// test builds the page with makePage(), drives it by its controls or by calls such as search(),
// and waits until shown() has settled. A test may put its own reply on a route first and call
// serveCatalogues() to bring the usual ones back. What the page opened and reported is read back
// through openedNow() and eventsNow().
class FindMusicTest : public LibraryUiTest
{
protected:
    using Reply = LoopbackServer::Reply;
    using Source = ombrex::OnlineTrack::Source;

    FindMusicTest()
    {
        StoreAccount::TokenKeeper keeper;
        keeper.read = [this] { return token; };
        keeper.write = [this] (const juce::String& t) { token = t; };
        StoreAccount::Seams seams;
        seams.openBrowser = [this] (const juce::URL& page) {
            // The address is recorded with its query parameters, so a test can compare the whole
            // of it.
            opened.add (page.toString (true));
            // True reports the page as opened, so a row with a pending checkout reads as waiting
            // for payment.
            return true;
        };
        seams.limits = test::patientLimits;
        // Done before a test can call makePage(), so the page is built on the recording account.
        state.replaceStore (std::make_unique<StoreAccount> (state.settings(), keeper, seams));
        // Links go into the same list as the store's pages, so a test sees both in the order they
        // were opened.
        ombrex::setOpener ([this] (const juce::String& target) {
            const std::lock_guard<std::mutex> guard (openedLock);
            opened.add (target);
        });
        // An event becomes one line, its name and then each value as name=value: "store_get
        // format=wav". One without values is the bare name, so a test can look for "store_search"
        // as a whole entry.
        Analytics::setObserver ([this] (const juce::String& name, const juce::NamedValueSet& values) {
            const std::lock_guard<std::mutex> guard (openedLock);
            juce::String line = name;
            for (const auto& v : values)
                line << " " << v.name.toString() << "=" << v.value.toString();
            events.add (line);
        });
        serveCatalogues();
    }

    ~FindMusicTest() override
    {
        // The page goes first, while the store, the state and the hooks it may still call exist.
        // The opener and the observer capture this object and outlive it unless they are cleared
        // here.
        page.reset();
        ombrex::setOpener (nullptr);
        Analytics::setObserver (nullptr);
    }

    /// The page on its own, as the library screen would show it.
    FindMusicView& makePage (int width = 1100, int height = 700)
    {
        // The new page is built before the old one is freed, so both exist for a moment. A test
        // that needs the old one gone first resets page itself. A reference from an earlier call
        // dangles after this.
        page = std::make_unique<FindMusicView> (state);
        page->setSize (width, height);
        return *page;
    }

    // The path starts with a slash and must match a route that serveCatalogues() or the test sets
    // under "/media".
    juce::String media (const juce::String& path) const { return store.server.url ("/media" + path); }

    /// A short WAV tone as a reply body.
    static Reply wav (int frames = 4410)
    {
        Reply r;
        r.type = "audio/wav";
        // Made with new because the writer created from it takes ownership and deletes it. The
        // default 4410 frames at 44100 Hz are a tenth of a second, or 8820 bytes of 16-bit mono
        // samples.
        juce::MemoryOutputStream* out = new juce::MemoryOutputStream (r.body, false);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, 44100.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> buffer (1, frames);
        // A step of 0.06 radians a sample is a sine of about 421 Hz, at a level of 0.3.
        for (int i = 0; i < frames; ++i)
            buffer.setSample (0, i, 0.3f * std::sin ((float) i * 0.06f));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return r;
    }

    /// A second of MP3 (made by the ffmpeg program) as a reply body; the WAV tone when it can't.
    Reply mp3()
    {
        const auto source = data.file ("tone-source.wav"), encoded = data.file ("tone.mp3");
        // Encoded once for each test's data folder: later calls, also those of a repeated
        // serveCatalogues(), read the same file.
        if (! encoded.existsAsFile())
        {
            const auto w = wav (44100);
            source.replaceWithData (w.body.getData(), w.body.getSize());
            runFFmpeg ({ "-i", source.getFullPathName(), "-codec:a", "libmp3lame", "-b:a", "128k", encoded.getFullPathName() });
        }
        Reply r;
        r.type = "audio/mpeg";
        // Without ffmpeg there is no encoded file to load, so the reply is the short tone with the
        // type "audio/wav", even on a route that ends in .mp3.
        if (! encoded.loadFileAsData (r.body))
            return wav();
        return r;
    }

    /// A small PNG as a reply body.
    static Reply png()
    {
        Reply r;
        r.type = "image/png";
        juce::Image image (juce::Image::RGB, 8, 8, true);
        image.clear (image.getBounds(), juce::Colours::orange);
        juce::MemoryOutputStream out (r.body, false);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return r;
    }

    // Run by the constructor and again by tests that replaced a route, since setting a route again
    // replaces its reply.
    void serveCatalogues()
    {
        auto& s = store.server;
        const auto cc = juce::String ("http://creativecommons.org/licenses/");
        // Only night-set has a metadata route, so opening other-item is answered with HTTP 404.
        // The reply gives no total, and so short a page then counts as the last.
        s.route (
            "/ia/advancedsearch.php",
            LoopbackServer::json (R"({"response":{"docs":[{"identifier":"night-set","title":"Night Set","creator":"DJ Archive",)"
                                  R"("licenseurl":")"
                                  + cc + R"(by/4.0/","year":"2019"},{"identifier":"other-item","title":"Other"}]}})"));
        // The files are out of order and the second track comes twice. It is listed once, with the
        // FLAC to download and the MP3 to preview, after the first track. Its length "1:05"
        // becomes 65 seconds, and with no licence here the files take the item's.
        s.route (
            "/ia/metadata/night-set",
            LoopbackServer::json (R"({"metadata":{"title":"Night Set LP"},"files":[)"
                                  R"({"name":"02 Second.flac","format":"Flac","track":"2/3","title":"Second","length":"1:05"},)"
                                  R"({"name":"02 Second.mp3","format":"VBR MP3"},)"
                                  R"({"name":"01 First.mp3","format":"VBR MP3","track":"1","title":"First"},)"
                                  R"({"name":"cover.jpg","format":"JPEG"}]})"));
        s.route ("/ia/download/night-set/01%20First.mp3", mp3());
        s.route ("/ia/download/night-set/02%20Second.mp3", mp3());
        s.route ("/ia/download/night-set/02%20Second.flac", wav());
        s.route ("/ia/services/img/night-set", png());
        // Track 77 has separate addresses for preview and download, so a test can hold up or cut
        // off one alone. Track 78 doesn't allow downloads.
        s.route ("/jamendo/v3.0/tracks/",
                 LoopbackServer::json (
                     R"({"headers":{"status":"success"},"results":[{"id":"77","name":"Sunrise","artist_name":"Jam Artist",)"
                     R"("album_name":"Dawn","duration":"185","audio":")"
                     + media ("/j77.mp3") + R"(","audiodownload":")" + media ("/j77.wav") + R"(","license_ccurl":")" + cc
                     + R"(by-nc/3.0/","image":")" + media ("/cover.png")
                     + R"("},{"id":"78","name":"Locked","artist_name":"Jam Artist","audiodownload_allowed":false}]})"));
        // The preview address has no extension; the imported file is still named .m4a.
        s.route ("/itunes/search",
                 LoopbackServer::json (R"({"results":[{"kind":"song","trackId":5,"trackName":"Apple Song","artistName":"Band",)"
                                       R"("previewUrl":")"
                                       + media ("/apple5")
                                       + R"(","trackViewUrl":"https://music.apple.com/song/5",)"
                                         R"("trackPrice":0.99,"currency":"USD"}]})"));
        // One result with neither a total nor a next link, so no "Load more" follows it.
        s.route ("/deezer/search",
                 LoopbackServer::json (R"({"data":[{"type":"track","id":9,"title":"Deezer Song","artist":{"name":"Singer"},)"
                                       R"("preview":")"
                                       + media ("/d9.mp3") + R"(","link":"https://www.deezer.com/track/9"}]})"));
        s.route ("/bbc/api/sfx/search",
                 LoopbackServer::json (R"({"results":[{"id":"NHU1","description":"Air horn","duration":4000},)"
                                       R"({"id":"NHU2","description":"Long rain","duration":45000}]})"));
        // The reply holds no addresses for the BBC sounds: the page makes them from the ids, so
        // NHU1 is downloaded from "/media/wav/NHU1.wav". The store file is for tests that answer a
        // download link with it.
        for (auto path : { "/j77.wav", "/apple5", "/wav/NHU1.wav", "/wav/NHU2.wav", "/store.wav" })
            s.route (juce::String ("/media") + path, wav());
        for (auto path : { "/j77.mp3", "/d9.mp3", "/mp3/NHU1.mp3" })
            s.route (juce::String ("/media") + path, mp3());
        s.route ("/media/cover.png", png());
    }

    /// A store listing of these items (JSON objects), as "GET /tracks" answers it.
    void storeListing (const juce::StringArray& items)
    {
        store.answer ("GET", "/tracks", "{\"items\":[" + items.joinIntoString (",") + "]}");
        store.answer ("GET", "/genres", "{\"genres\":[]}");
    }

    // The text in extra goes in after the last field, so it must start with a comma, as in
    // ",\"owned\":true". An id "own1" is listed as "ombrex:own1" with the store id "own1"; 0 cents
    // makes the track free.
    static juce::String storeItem (const juce::String& id, int cents, const juce::String& extra = {})
    {
        return "{\"id\":\"" + id + "\",\"title\":\"Store " + id + "\",\"artist\":{\"name\":\"Seller\"},\"price_cents\":"
            + juce::String (cents) + ",\"licence\":\"dj\",\"bpm\":124,\"key\":\"8a\",\"duration_sec\":200" + extra + "}";
    }

    /// The page's controls as a script or screen reader meets them: the query field and the
    /// search button by their ids, the result list, its viewport and the panels by kind.
    static juce::TextEditor& queryOf (FindMusicView& p)
    {
        return *dynamic_cast<juce::TextEditor*> (p.findChildWithID ("find_music_query"));
    }
    static ChromeButton& searchButtonOf (FindMusicView& p)
    {
        return *dynamic_cast<ChromeButton*> (p.findChildWithID ("find_music_search"));
    }
    static FindMusicResults& resultsOf (FindMusicView& p) { return uitest::first<FindMusicResults> (p); }
    static juce::Viewport& viewportOf (FindMusicView& p) { return *resultsOf (p).findParentComponentOfClass<juce::Viewport>(); }
    template <class Panel>
    static Panel& panelOf (FindMusicView& p)
    {
        return uitest::first<Panel> (p);
    }

    // Hands the account a ready answer instead of going through the sign-in panel. The account
    // then loads what it owns, so a test that needs owned tracks must answer "/me/library" before
    // this call.
    void signIn() { state.store()->accept (juce::JSON::parse (R"({"token":"tok","user":{"email":"dj@example.com"}})"), "email"); }

    /// A page signed in to the store and listing what it sells; false if no listing came.
    bool listStoreSignedIn (FindMusicView& p)
    {
        signIn();
        p.search (true);
        // An empty listing also ends in false, once the wait runs out, so the store must have been
        // given items first.
        return waitFor ([&] { return ! p.shown().busy && ! p.shown().tracks.empty(); });
    }

    /// Selects a source, types a query and searches; waits for the answer.
    bool searchFor (int picker, const juce::String& query)
    {
        // Picked with an empty field: a query there would be searched on the new source too.
        queryOf (*page).setText ({}, false);
        page->setPicker (picker, true);
        queryOf (*page).setText (query, false);
        // True starts a new search; false would ask for the next page of the current one.
        page->search (true);
        // True means answered, not found: a failed search also stops being busy, so callers check
        // errorText or the tracks.
        return waitFor ([&] { return ! page->shown().busy; });
    }

    juce::StringArray openedNow()
    {
        const std::lock_guard<std::mutex> guard (openedLock);
        return opened;
    }

    juce::StringArray eventsNow()
    {
        const std::lock_guard<std::mutex> guard (openedLock);
        return events;
    }

    // Members are initialised before the constructor's body runs, so these folders are in place
    // before the account and the page are made. Downloads, temporary files and the preview cache
    // stay inside the test's data folder.
    ScopedEnv downloads { "OMBREX_DOWNLOADS", data.file ("Downloads").getFullPathName() };
    ScopedEnv tmp { "TMPDIR", data.file ("tmp").getFullPathName() };
    ScopedEnv cacheHome { "XDG_CACHE_HOME", data.file ("cache home").getFullPathName() };
    // Keeps requests to the loopback server off a proxy set on the machine. Both spellings are set
    // because programs differ in which one they read.
    ScopedEnv noProxy { "no_proxy", "127.0.0.1,localhost" };
    ScopedEnv noProxyUpper { "NO_PROXY", "127.0.0.1,localhost" };
    FakeStore store;
    // Must follow store, whose address it takes; being declared later, it is also destroyed before
    // the server.
    ScopedHosts hosts { store.server.base() };
    juce::String token;
    std::mutex openedLock;
    juce::StringArray opened, events;
    std::unique_ptr<FindMusicView> page;
};
}
