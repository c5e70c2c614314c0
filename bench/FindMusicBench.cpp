// Times the Find music page: painting a result list of 400 rows (one visible frame, and
// the whole list), and the longest message-loop turn while three downloads run into the
// library from a loopback server. Built with the project, not run by ctest.
#include "BenchLibrary.h"
#include "BenchTiming.h"
#include "LoopbackServer.h"
#include "app_state/AppState.h"
#include "library_ui/FindMusicView.h"
#include <cmath>

namespace
{
using bench::report;
using Source = ombrex::OnlineTrack::Source;

// Row i takes its source and licence from slot i % 6, so neighbouring rows differ; row 7, for
// example, is a jamendo row under CC BY-NC-SA 4.0. The ids r0, r1 and so on are unique within one
// list.
std::vector<ombrex::OnlineTrack> results (int count)
{
    // Paired by index with the licences below: both arrays need six entries, because one i % 6
    // indexes both.
    const Source sources[] = { Source::internetArchive, Source::jamendo,         Source::appleMusic,
                               Source::deezer,          Source::bbcSoundEffects, Source::store };
    const char* licences[] = { "CC BY 4.0", "CC BY-NC-SA 4.0", "", "", "RemArc", "DJ licence" };
    std::vector<ombrex::OnlineTrack> out;
    for (int i = 0; i < count; ++i)
    {
        ombrex::OnlineTrack t;
        const int s = i % 6;
        t.id = "r" + juce::String (i);
        t.source = sources[s];
        t.title = "Result number " + juce::String (i) + " with a fairly long title";
        t.artist = "Artist " + juce::String (i % 37);
        t.album = "Album " + juce::String (i % 11);
        t.licence = licences[s];
        t.duration = 30.0 + i;
        t.previewURL = "http://127.0.0.1:9/p.mp3";
        t.downloadURL = "http://127.0.0.1:9/d.wav";
        t.pageURL = "https://page.test/" + t.id;
        t.storeId = t.id;
        // Prices cycle through 0, 100 and 200 cents. As 3 divides 6, each source keeps one price:
        // slots 0 and 3 are free and get an empty price text, while the store rows in slot 5 cost
        // 200.
        t.priceCents = (i % 3) * 100;
        t.price = t.priceCents > 0 ? ombrex::OnlineMusic::formatCents (t.priceCents) : juce::String();
        t.bpm = 120 + i % 10;
        t.key = "8A";
        out.push_back (t);
    }
    return out;
}

/** Records the longest gap between the calls of a 4 ms timer: a message-loop turn that
    held the thread shows as a gap that much longer. */
struct TurnMeter : juce::Timer
{
    // Set at construction, so the first gap also counts whatever ran between making the meter and
    // its first callback.
    bench::Clock::time_point last = bench::Clock::now();
    double longest = 0;
    void timerCallback() override
    {
        const auto now = bench::Clock::now();
        longest = std::max (longest, std::chrono::duration<double, std::milli> (now - last).count());
        last = now;
    }
};
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    // The data folder and both variables are set before the first AppState exists; no_proxy keeps
    // the loopback requests from going through a proxy.
    const auto folder = bench::useTemporaryDataFolder ("tamberlo-bench-find-music");
    ::setenv ("OMBREX_DOWNLOADS", folder.getChildFile ("Downloads").getFullPathName().toRawUTF8(), 1);
    ::setenv ("no_proxy", "127.0.0.1", 1);
    {
        AppState state;
        FindMusicView page (state);
        page.setSize (1280, 700);
        page.setPicker (1, false);
        // The rows are put straight into the page's state, so no search has to run.
        page.stage ([] (FindMusicView::Shown& shown) {
            shown.tracks = results (400);
            shown.hasMore = true;
        });
        page.updatePanels();
        page.resized();
        // The page's one scrolling list of results and the viewport it scrolls in.
        juce::Viewport* scroller = nullptr;
        for (auto* child : page.getChildren())
            if (auto* v = dynamic_cast<juce::Viewport*> (child);
                v != nullptr && dynamic_cast<FindMusicResults*> (v->getViewedComponent()))
                scroller = v;
        auto& viewport = *scroller;
        auto& list = *dynamic_cast<FindMusicResults*> (viewport.getViewedComponent());
        report ("result list: " + juce::String ((int) list.shownRows().size()) + " rows, " + juce::String (list.getHeight())
                + " px tall in a viewport of " + juce::String (viewport.getHeight()) + " px");

        // One image serves all the runs, which keeps its allocation out of the frame times.
        juce::Image frame (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
        const auto visible = bench::sortedTimes (40, [&] (int run) {
            // Each run jumps to another part of the list: with 29400 px of scroll range, run 30
            // lands at 29910 % 29400 = 510. The lower bound of 1 avoids a modulo by zero when the
            // list fits its viewport.
            viewport.setViewPosition (0, (run * 997) % std::max (1, list.getHeight() - viewport.getHeight()));
            juce::Graphics g (frame);
            page.paintEntireComponent (g, false);
        });
        report ("one frame of the page (header and visible rows): " + bench::medianAndWorst (visible));
        const auto whole = bench::sortedTimes (5, [&] (int) {
            // Made inside the timed call, unlike the frame above, so these times include
            // allocating and clearing an image as tall as the list.
            juce::Image all (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
            juce::Graphics g (all);
            list.paintEntireComponent (g, false);
        });
        report ("all 400 rows at once: " + bench::medianAndWorst (whole));
        const auto rebuilds = bench::sortedTimes (40, [&] (int) { page.updatePanels(); });
        report ("rows laid out again (updatePanels): " + bench::medianAndWorst (rebuilds));
    }

    // Three 40 MB downloads trickled from the loopback host into the library.
    {
        // Declared before the state and the page, so it is destroyed after them and outlives their
        // requests.
        test::LoopbackServer server;
        auto body = test::LoopbackServer::bytes (40 << 20, "audio/wav");
        // 40 MiB in pieces of 1 MiB makes 40 pieces, so the 20 ms pauses add about 0.8 s to a
        // download.
        body.pieceBytes = 1 << 20;
        body.pauseMs = 20;
        for (int i = 0; i < 3; ++i)
            server.route ("/d" + juce::String (i) + ".wav", body);
        AppState state;
        FindMusicView page (state);
        page.setSize (1280, 700);
        page.setPicker (1, false);
        page.stage ([] (FindMusicView::Shown& shown) { shown.tracks = results (60); });
        page.updatePanels();
        // Started ahead of the imports, so time the importTrack calls hold the thread falls into
        // the first gap.
        TurnMeter meter;
        meter.startTimer (4);
        const auto start = bench::Clock::now();
        for (int i = 0; i < 3; ++i)
        {
            // A copy, so the staged row stays as it was. Rows 0 to 2 have three different sources;
            // setting jamendo on each sends them all down the same path.
            auto t = page.shown().tracks[(size_t) i];
            t.source = Source::jamendo;
            t.downloadURL = server.url ("/d" + juce::String (i) + ".wav");
            t.format = "wav";
            page.importTrack (t);
        }
        // Dispatching here is what lets the meter's timer fire. The end is noticed at the close of
        // a 50 ms slice, and the five-minute limit ends a stalled run.
        while (! page.shown().importing.empty() && bench::millisecondsSince (start) < 300000)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        meter.stopTimer();
        // A time is printed even after a failure or the time limit; only a count of 3 means that
        // every download arrived.
        report ("three downloads of 40 MB: " + juce::String (bench::millisecondsSince (start) / 1000.0, 1) + " s, "
                + juce::String ((int) page.shown().imported.size()) + " imported, error \"" + page.shown().errorText + "\"");
        // An idle loop reads about 4 ms here, not 0, since the timer's own interval is part of
        // each gap.
        report ("longest message-loop turn meanwhile (gap of a 4 ms timer): " + juce::String (meter.longest, 1) + " ms");
    }
    return 0;
}
