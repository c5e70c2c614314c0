// Times the library screen with the 20,000-track library of the library benchmark:
// sorting by each column, search keystrokes, painting a screenful of rows with their
// waveform cells, and what one library change costs the page. Built with the project,
// not run by ctest.
#include "BenchLibrary.h"
#include "library_ui/LibraryScreen.h"
#include "audio/PreviewPlayer.h"
#include "BenchTiming.h"
#include <algorithm>

namespace
{
using bench::report;
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = bench::useTemporaryDataFolder ("tamberlo-bench-screen");
    constexpr int runs = 15;

    std::mt19937 random (20240501);
    {
        AppState state;
        bench::fillLibrary (state.library, random);
        for (const auto& [name, from, to] :
             { std::tuple { "Warm-up", 118.0, 124.0 }, std::tuple { "Peak", 126.0, 132.0 }, std::tuple { "Slow", 85.0, 100.0 } })
        {
            ombrex::SmartCrate crate;
            crate.id = ombrex::newIdentifier();
            crate.name = name;
            crate.bpmMin = from;
            crate.bpmMax = to;
            crate.key = "8A";
            state.smartCrates.push_back (crate);
        }

        // The page's first build makes every track's search texts and sort keys.
        std::unique_ptr<LibraryScreen> built;
        const auto cold = bench::sortedTimes (1, [&] (int) { built = std::make_unique<LibraryScreen> (state); });
        report ("20000 tracks; the page built (texts and sort keys made once): " + juce::String (cold[0], 1) + " ms");
        auto& screen = *built;
        screen.setVisible (true);
        screen.setSize (1440, 900);
        auto& panel = screen.libraryPanel();
        auto& table = panel.table;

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
            state.library.waveforms[table.rowIds()[row]] = bench::randomOverview (5, random);
        juce::Image image (juce::Image::ARGB, table.getWidth(), table.getHeight(), true);
        const auto paintTimes = bench::sortedTimes (runs, [&] (int) {
            juce::Graphics g (image);
            table.paintEntireComponent (g, true);
        });
        report ("paint a screenful (" + juce::String (table.getHeight() / 46) + " rows of " + juce::String (table.getWidth())
                + " px with waveform cells): " + bench::medianAndWorst (paintTimes));
        juce::Image page (juce::Image::ARGB, screen.getWidth(), screen.getHeight(), true);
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
            state.library.tracks[(size_t) click].rating = click % 6;
            state.library.sendChangeMessage();
        }
        const auto rebuild = bench::sortedTimes (1, [&] (int) { juce::MessageManager::getInstance()->runDispatchLoopUntil (1); });
        report ("10 change messages in one turn rebuilt the page " + juce::String (screen.refreshes() - before) + " time(s), in "
                + juce::String (rebuild[0], 2) + " ms");
        const auto changeTimes = bench::sortedTimes (runs, [&] (int run) {
            state.library.tracks[(size_t) run].rating = run % 6;
            state.library.sendChangeMessage();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            juce::Graphics g (page);
            screen.paintEntireComponent (g, true);
        });
        report ("one library change, rebuilt and painted: " + bench::medianAndWorst (changeTimes));
        built.reset();
    }
    folder.deleteRecursively();
    return 0;
}
