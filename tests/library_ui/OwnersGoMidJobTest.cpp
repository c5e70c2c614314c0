// Every owner of a thread or pool that can be built headless, destroyed while its job runs
// or waits on a server: it asks its jobs' stop, then waits for them, so it goes within a
// moment and never kills a thread (a killed thread aborts this test program, as the
// framework's forced ends took the program down before).
#include "FindMusicFixture.h"
#include "artwork/ArtworkCache.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "broadcast/CameraSource.h"
#include "broadcast/OverlayRenderer.h"
#include "stems/StemCache.h"
#include "stems/StemService.h"
#include "../stems/StemTestSupport.h"
#include <iostream>

using test::FindMusicTest;
using test::LoopbackServer;
using test::waitFor;

namespace
{
/// The longest an owner may take to go mid-job. Its stopped job ends at its next block, frame
/// or pad, or within a poll step of its web stream (about a second); without their stops the
/// jobs that wait on a server would wait 20 s (a catalogue search), 60 s (the store) or 120 s
/// (the cover fetch below), and a split or decode would run to its end.
constexpr double boundMs = 15000;
/// The longest a job may take to get under way on a loaded machine.
constexpr int startMs = 60000;

/// Waits, without the message loop, until the condition holds; false after ms.
bool busyUntil (const std::function<bool()>& condition, int ms = startMs)
{
    for (const auto end = juce::Time::getMillisecondCounterHiRes() + ms; ! condition();)
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

/// A track with several minutes of FLAC: long enough to decode, analyse or split for a while.
juce::File longTrack (const juce::File& file, double seconds)
{
    if (! file.existsAsFile())
        stemtest::writeFlac (file, (int) (seconds * 44100.0), [] (int i) { return stemtest::music (0, i); });
    return file;
}
}

TEST_F (FindMusicTest, EveryOwnerGoesMidJobWithoutKillingAThread)
{
    auto silent = LoopbackServer::json ("{}");
    silent.silent = true;
    int held = 0; // replies the server holds so far
    const auto heldOneMore = [&] {
        const int expected = ++held;
        return waitFor ([&] { return store.server.waitForHeld (expected, 0); }, startMs);
    };
    StoreAccount::TokenKeeper keeper;
    keeper.read = [] { return juce::String ("tok"); };
    keeper.write = [] (const juce::String&) {};

    struct Row
    {
        const char* owner; ///< what goes, and what its job is doing
        /// Builds the owner and gets its job under way; the owner, or nothing when the job
        /// never got there.
        std::function<std::shared_ptr<void>()> start;
    };
    const std::vector<Row> rows {
        { "the deck engine, decoding a track",
          [&]() -> std::shared_ptr<void> {
              const auto file = longTrack (data.file ("decode.flac"), 240.0);
              auto engine = std::make_shared<DeckEngine> (data.folder);
              engine->deck (0).load (file, std::nullopt, std::nullopt);
              const bool midway = busyUntil ([&] {
                  const auto media = engine->deck (0).currentMedia();
                  return media != nullptr && media->ready.load() && media->decodedFrames.load() > 0
                      && media->decodedFrames.load() < media->length;
              });
              return midway ? engine : nullptr;
          } },
        { "the library, analysing tracks",
          [&]() -> std::shared_ptr<void> {
              const auto file = longTrack (data.file ("analyse.flac"), 240.0);
              ombrex::Library::Options options;
              options.writeFile = [] (const juce::File&, const std::vector<ombrex::Track>&, const std::vector<ombrex::Mix>&) {
                  return juce::String(); // the page's own library owns the data folder's file
              };
              auto library = std::make_shared<ombrex::Library> (options);
              for (int i = 0; i < 4; ++i)
              {
                  ombrex::Track t;
                  t.id = ombrex::newIdentifier();
                  t.path = file.getFullPathName();
                  library->addTrack (t);
                  library->startAnalysis (t.id);
              }
              // The pool's threads take the jobs at once; four keep every one of them busy.
              return library->pendingAnalyses() == 4 ? library : nullptr;
          } },
        { "the stem service, splitting a track",
          [&]() -> std::shared_ptr<void> {
              test::ScopedEnv four ("OMBREX_STEM_MODEL", stemtest::models().getChildFile ("htdemucs.onnx").getFullPathName());
              ombrex::Library::Options options;
              options.writeFile = [] (const juce::File&, const std::vector<ombrex::Track>&, const std::vector<ombrex::Mix>&) {
                  return juce::String();
              };
              struct Splitting
              {
                  ombrex::Library library;
                  StemService service;
                  explicit Splitting (ombrex::Library::Options o) : library (std::move (o)), service (library) {}
              };
              auto owner = std::make_shared<Splitting> (options);
              ombrex::Track t;
              t.id = ombrex::newIdentifier();
              t.path = longTrack (data.file ("split.flac"), 120.0).getFullPathName();
              owner->library.addTrack (t);
              owner->service.enqueue ({ t.id }, 4, true);
              const bool midway = waitFor (
                  [&] {
                      const auto* track = owner->library.track (t.id);
                      return track->stemStatus == ombrex::StemStatus::splitting && track->splitProgress > 0.0;
                  },
                  startMs);
              return midway ? owner : nullptr;
          } },
        { "the artwork cache, fetching a cover from a server that answers nothing",
          [&]() -> std::shared_ptr<void> {
              store.server.route ("/covers/silent.png", silent);
              auto cache = std::make_shared<ArtworkCache> ([] (const juce::String& url, int, const ombrex::web::Stop* stop) {
                  return ombrex::OnlineMusic::fetchData (url, 120000, stop);
              });
              cache->remote (store.server.url ("/covers/silent.png"));
              return heldOneMore() ? cache : nullptr;
          } },
        { "the Find music page, searching a catalogue that answers nothing",
          [&]() -> std::shared_ptr<void> {
              store.server.route ("/deezer/search", silent);
              auto& p = makePage();
              p.setPicker (4, false);
              queryOf (p).setText ("night", false);
              p.search (true);
              if (! heldOneMore())
                  return nullptr;
              return std::shared_ptr<FindMusicView> (page.release());
          } },
        { "the store account, searching a store that answers nothing",
          [&]() -> std::shared_ptr<void> {
              store.answer ("GET", "/tracks", [silent] (const LoopbackServer::Request&) { return silent; });
              auto account = std::make_shared<StoreAccount> (nullptr, keeper);
              account->search ("night", {}, 1, [] (std::vector<ombrex::OnlineTrack>, juce::String) {});
              return heldOneMore() ? account : nullptr;
          } },
        { "the store account's claim poller, asking a store that answers nothing",
          [&]() -> std::shared_ptr<void> {
              store.answer ("POST", "/auth/app-claim", [silent] (const LoopbackServer::Request&) { return silent; });
              StoreAccount::Seams seams;
              seams.openBrowser = [] (const juce::URL&) { return true; };
              seams.pollIntervalMs = 20;
              auto account = std::make_shared<StoreAccount> (nullptr, StoreAccount::TokenKeeper {}, seams);
              account->startBrowserSignIn();
              return heldOneMore() && account->pollerRunning() ? account : nullptr;
          } },
        { "the camera, capturing",
          []() -> std::shared_ptr<void> {
              auto camera = std::make_shared<broadcast::CameraSource> (640, 360);
              camera->start ("testsrc=size=320x240:rate=30,realtime", "lavfi");
              return busyUntil ([&] { return camera->freshFrame (2000).isValid(); }) ? camera : nullptr;
          } },
        { "the broadcast overlay, rendering frames",
          []() -> std::shared_ptr<void> {
              auto overlay = std::make_shared<broadcast::OverlayRenderer> (320, 180, 30);
              overlay->startRendering();
              std::vector<uint8_t> frame (320 * 180 * 4);
              return busyUntil ([&] { return overlay->copyFrame (frame.data(), 320 * 4); }) ? overlay : nullptr;
          } },
    };

    double slowest = 0;
    juce::String slowestOwner;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.owner);
        auto owner = row.start();
        ASSERT_NE (owner, nullptr) << "its job never got under way";
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        owner.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - asked;
        EXPECT_LT (took, boundMs);
        std::cout << "[owners] " << row.owner << ": went in " << juce::roundToInt (took) << " ms\n";
        if (took > slowest)
            slowest = took, slowestOwner = row.owner;
    }
    std::cout << "[owners] the slowest to go mid-job: " << slowestOwner << ", " << juce::roundToInt (slowest) << " ms\n";
    store.server.release();
}
