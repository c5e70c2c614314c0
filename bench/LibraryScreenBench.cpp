// Times the library screen with the 20,000-track library of the library benchmark:
// sorting by each column, search keystrokes, painting a screenful of rows with their
// waveform cells, and what one library change costs the page. Built with the project,
// not run by ctest.
#include "BenchLibrary.h"
#include "library_ui/LibraryScreen.h"
#include "audio/PreviewPlayer.h"
#include "BenchTiming.h"
#include "ui/Theme.h"
#include <algorithm>

namespace
{
using bench::report;

/// Rates the track at that position; the caller broadcasts the change.
void rate (ombrex::Library& library, size_t position, int stars)
{
    bench::changeInPlace (library, library.tracks()[position].id, [stars] (ombrex::Track& t) { t.rating = stars; });
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = bench::useTemporaryDataFolder ("tamberlo-bench-screen");
    constexpr int runs = 15;

    std::mt19937 random (20240501);
    {
        AppState state;
        bench::fillLibrary (state.library(), random);
        for (const auto& [name, from, to] :
             { std::tuple { "Warm-up", 118.0, 124.0 }, std::tuple { "Peak", 126.0, 132.0 }, std::tuple { "Slow", 85.0, 100.0 } })
        {
            ombrex::SmartCrate crate;
            crate.id = ombrex::newIdentifier();
            crate.name = name;
            crate.bpmMin = from;
            crate.bpmMax = to;
            crate.key = "8A";
            state.addSmartCrate (crate);
        }

        // The page's first build makes every track's search texts and sort keys.
        std::unique_ptr<LibraryScreen> built;
        auto cpuBefore = bench::threadCpuMilliseconds();
        const auto cold = bench::sortedTimes (1, [&] (int) { built = std::make_unique<LibraryScreen> (state); });
        report ("20000 tracks; the page built (texts and sort keys made as a sort or search needs them): "
                + juce::String (cold[0], 1) + " ms (cpu " + juce::String (bench::threadCpuMilliseconds() - cpuBefore, 1)
                + " ms)");
        auto& screen = *built;
        screen.setVisible (true);
        screen.setSize (1440, 900);
        auto& panel = screen.libraryPanel();
        auto& table = *dynamic_cast<TrackTable*> (panel.findChildWithID ("library_table"));

        // The first paint of the page, every visible row with a five-minute waveform in
        // its overview cell.
        for (int row = 0; row < 40; ++row)
            state.library().setWaveform (table.rowIds()[row], bench::randomOverview (5, random));
        // The typefaces load once per process, with the first window, before any screen paints.
        const auto fonts = bench::sortedTimes (1, [] (int) { Theme::font (12.0f); });
        report ("typefaces loaded: " + juce::String (fonts[0], 2) + " ms");
        juce::Image page (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true);
        cpuBefore = bench::threadCpuMilliseconds();
        const auto first = bench::sortedTimes (1, [&] (int) {
            juce::Graphics g (page);
            screen.paintEntireComponent (g, true);
        });
        report ("first paint of the page: " + juce::String (first[0], 2) + " ms (cpu "
                + juce::String (bench::threadCpuMilliseconds() - cpuBefore, 2) + " ms)");
        if (juce::SystemStats::getEnvironmentVariable ("OMBREX_BENCH_FIRST_PAINT_ONLY", {}).isNotEmpty())
        {
            built.reset();
            folder.deleteRecursively();
            return 0; // for profiling the first paint alone
        }

        const char* names[] = { "",      "Title",  "Overview", "BPM",   "Key",  "Time",
                                "Stems", "Energy", "Label",    "Genre", "Year", "Added" };
        for (int column = TrackRows::title; column <= TrackRows::added; ++column)
        {
            if (column == TrackRows::overview || column == TrackRows::stems)
                continue; // not sortable from the header
            // Each run flips the direction, so every call sorts again.
            const auto t = bench::sortedTimes (runs, [&] (int run) { table.sortOrderChanged (column, run % 2 == 0); });
            report ("sort by " + juce::String (names[column]) + ": " + bench::medianAndWorst (t));
        }

        table.sortOrderChanged (TrackRows::added, false);
        const juce::String typed = juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 track 19"));
        std::vector<double> keystrokes;
        for (int round = 0; round < 3; ++round)
            for (int n = 1; n <= typed.length(); ++n)
            {
                const auto text = typed.substring (0, n);
                const auto t = bench::sortedTimes (1, [&] (int) { panel.searchField().onChange (text); });
                keystrokes.push_back (t[0]);
            }
        std::sort (keystrokes.begin(), keystrokes.end());
        report ("search keystroke (\"c\" to \"" + typed + "\", " + juce::String (table.getNumRows())
                + " rows left): " + bench::medianAndWorst (keystrokes));
        panel.searchField().onChange ({});

        // A screenful of rows, every one with a five-minute waveform in its overview cell.
        for (int row = 0; row < 40; ++row)
            if (state.library().waveformInMemory (table.rowIds()[row]) == nullptr)
                state.library().setWaveform (table.rowIds()[row], bench::randomOverview (5, random));
        juce::Image image (juce::Image::ARGB, table.getWidth(), table.getHeight(), true);
        const auto paintTimes = bench::sortedTimes (runs, [&] (int) {
            juce::Graphics g (image);
            table.paintEntireComponent (g, true);
        });
        report ("paint a screenful (" + juce::String (table.getHeight() / 46) + " rows of " + juce::String (table.getWidth())
                + " px with waveform cells): " + bench::medianAndWorst (paintTimes));
        const auto pageTimes = bench::sortedTimes (runs, [&] (int) {
            juce::Graphics g (page);
            screen.paintEntireComponent (g, true);
        });
        report ("paint the whole page (sidebar with three crates counted once per change): " + bench::medianAndWorst (pageTimes));

        // A rating click: the library saves and sends its change message; several in one
        // turn of the message loop rebuild the page once.
        const int before = screen.refreshes();
        for (int click = 0; click < 10; ++click)
        {
            rate (state.library(), (size_t) click, click % 6);
            state.library().sendChangeMessage();
        }
        const auto rebuild = bench::sortedTimes (1, [&] (int) { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); });
        report ("10 change messages in one turn rebuilt the page " + juce::String (screen.refreshes() - before) + " time(s), in "
                + juce::String (rebuild[0], 2) + " ms");
        const auto changeTimes = bench::sortedTimes (runs, [&] (int run) {
            rate (state.library(), (size_t) run, run % 6);
            state.library().sendChangeMessage();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            juce::Graphics g (page);
            screen.paintEntireComponent (g, true);
        });
        report ("one library change not naming its track, rebuilt and the whole page painted: "
                + bench::medianAndWorst (changeTimes));

        // Changes that name their tracks: the message thread's work, then the table's
        // visible rows painted (all of them, more than such a change repaints) and the
        // sidebar with its counts made again. The save such a change asks for copies the
        // tracks for the writer later, a chunk per turn; the library benchmark times it.
        juce::Image rowsImage (juce::Image::ARGB, table.getWidth(), table.getHeight(), true);
        auto& sidebar = screen.sidebarPanel();
        juce::Image sidebarImage (juce::Image::ARGB, sidebar.getWidth(), sidebar.getHeight(), true);
        const auto named = [&] (const juce::String& what, std::function<juce::StringArray (int)> apply) {
            std::vector<double> taken, painted;
            for (int run = 0; run < runs; ++run)
            {
                const auto ids = apply (run);
                const auto start = bench::Clock::now();
                state.library().tracksChanged (ids, false);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                taken.push_back (bench::millisecondsSince (start));
                {
                    juce::Graphics g (rowsImage);
                    table.paintEntireComponent (g, true);
                }
                juce::Graphics g (sidebarImage);
                sidebar.paintEntireComponent (g, true);
                painted.push_back (bench::millisecondsSince (start));
            }
            std::sort (taken.begin(), taken.end());
            std::sort (painted.begin(), painted.end());
            report (what + ": taken in " + bench::medianAndWorst (taken) + "; with the visible rows and the sidebar painted "
                    + bench::medianAndWorst (painted));
        };
        auto& library = state.library();
        const auto& tracks = library.tracks();
        named ("a rating set", [&] (int run) {
            const auto id = tracks[(size_t) run].id;
            bench::changeInPlace (library, id, [] (ombrex::Track& t) { t.rating = (t.rating + 1) % 6; });
            return juce::StringArray (id);
        });
        table.sortOrderChanged (TrackRows::title, true);
        named ("a title edited, its row moved under the title sort", [&] (int run) {
            const auto id = tracks[(size_t) (100 + run)].id;
            bench::changeInPlace (library, id, [] (ombrex::Track& t) { t.title = "Zz " + t.title; });
            return juce::StringArray (id);
        });
        named ("a track added", [&] (int run) {
            ombrex::Track t = tracks[(size_t) run];
            t.id = ombrex::newIdentifier();
            t.title = "Added " + juce::String (run);
            library.addTrack (t);
            return juce::StringArray (t.id);
        });
        named ("a track removed", [&] (int run) {
            const auto id = tracks[(size_t) (200 + run)].id;
            library.eraseTracks ((size_t) (200 + run), (size_t) (201 + run));
            return juce::StringArray (id);
        });
        const auto fullRebuild =
            bench::sortedTimes (runs, [&] (int run) { table.sortOrderChanged (TrackRows::title, run % 2 == 0); });
        report ("for comparison, the rebuild a new search or sort makes: " + bench::medianAndWorst (fullRebuild));
        built.reset();
    }
    folder.deleteRecursively();
    return 0;
}
