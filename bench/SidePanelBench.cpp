// Times the live decks' side panel over the 20,000-track library of the library
// benchmark: each search keystroke's refill (filter, search, sort, browse list), a
// filter choice, library changes, a sort change, and what fits next (the ranking alone and the whole
// recomputation the panel does). Built with the project, not run by ctest.
#include "BenchLibrary.h"
#include "BenchTiming.h"
#include "app_state/AppState.h"
#include "browse/Suggest.h"
#include "decks_ui/DeckSidePanel.h"
#include "decks/AutoMix.h"
#include "decks/ControllerDispatch.h"
#include "decks/LiveDecks.h"
#include "decks/Loader.h"
#include "decks/Tempo.h"

namespace
{
using bench::report;
}

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    const auto folder = bench::useTemporaryDataFolder ("tamberlo-bench-side-panel");
    constexpr int runs = 15;

    std::mt19937 random (20240501);
    {
        AppState state;
        bench::fillLibrary (state.library(), random);
        LiveDecks decks (state);
        DeckSidePanel panel ({ decks.model(), decks.tempo(), decks.mixer(), decks.autoMix(), decks.loader(), decks.controllers(),
                               decks.library(), *state.settings(), state.artwork() });
        panel.setSize (1440, 243);
        panel.setView (DeckSidePanel::View::library);
        // The panel's track list, in the viewport it scrolls in.
        DeckSidePanel::LibraryList* found = nullptr;
        for (auto* child : panel.getChildren())
            if (auto* v = dynamic_cast<juce::Viewport*> (child); v != nullptr && found == nullptr)
                found = dynamic_cast<DeckSidePanel::LibraryList*> (v->getViewedComponent());
        auto& list = *found;

        // Each keystroke refills from the whole library, as typing does.
        const juce::String typed = juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 track 19"));
        std::vector<double> keystrokes;
        for (int run = 0; run < 3; ++run)
            for (int n = 1; n <= typed.length(); ++n)
                keystrokes.push_back (bench::sortedTimes (1, [&] (int) { list.update (typed.substring (0, n)); })[0]);
        std::sort (keystrokes.begin(), keystrokes.end());
        report ("search keystroke (filter, search, sort, browse list): " + bench::medianAndWorst (keystrokes));

        const auto cleared = bench::sortedTimes (runs, [&] (int) { list.update ({}); });
        report ("refill with no search (all 20000 listed): " + bench::medianAndWorst (cleared));

        // A change that names its track: the list moves just that row. Each run renames a
        // track, so that its row really moves under the title sort.
        std::uniform_int_distribution<size_t> pick (0, state.library().tracks().size() - 1);
        const auto renamed = [&] (int run) {
            const auto id = state.library().tracks()[pick (random)].id;
            bench::changeInPlace (state.library(), id,
                                  [run] (ombrex::Track& t) { t.title = "Renamed " + juce::String (run) + " " + t.title; });
            state.library().tracksChanged ({ id }, false);
        };
        const auto sortsBefore = list.sortedTracks().sorts();
        const auto named = bench::sortedTimes (runs, [&] (int run) {
            renamed (run);
            list.update ({});
        });
        report ("refill after a change naming one track (its row moved): " + bench::medianAndWorst (named) + ", "
                + juce::String (list.sortedTracks().sorts() - sortsBefore) + " whole sorts");
        const auto taken = bench::sortedTimes (runs, [&] (int run) {
            renamed (run);
            state.library().dispatchPendingMessages(); // the panel's listener: lists, sources, mixes
        });
        report ("the panel takes in a change naming one track (mix menu, sources, list): " + bench::medianAndWorst (taken));
        const auto plain = bench::sortedTimes (runs, [&] (int) {
            state.library().sendChangeMessage();
            list.update ({});
        });
        report ("refill after a change naming no track (sorted again from the kept keys): " + bench::medianAndWorst (plain));

        const auto filtered = bench::sortedTimes (runs, [&] (int run) { panel.applyFilter (0, run % 2 == 0 ? 4 : 0, {}); });
        report ("tempo filter chosen and cleared: " + bench::medianAndWorst (filtered));
        panel.applyFilter (0, 0, {});

        // The first sort by a text column makes its keys; later sorts reuse them.
        const auto firstArtist = bench::sortedTimes (1, [&] (int) {
            list.setSortOrder ({ ombrex::Browse::Sort::artist, true });
            list.update ({});
        });
        report ("first sort by artist (its keys made): " + bench::medianAndWorst (firstArtist));
        for (const auto key : { ombrex::Browse::Sort::artist, ombrex::Browse::Sort::bpm, ombrex::Browse::Sort::title })
        {
            const auto sorted = bench::sortedTimes (runs, [&] (int run) {
                list.setSortOrder ({ key, run % 2 == 0 });
                list.update ({});
            });
            report ("sort by " + ombrex::Browse::sortName (key) + " (refill included): " + bench::medianAndWorst (sorted));
        }
        list.setSortOrder ({ ombrex::Browse::Sort::title, true });
        list.update ({});

        // What fits next after deck A's track, loaded from a short silent file of its own.
        const auto& reference = state.library().tracks()[1234];
        {
            const auto audio = folder.getChildFile ("reference.wav");
            std::unique_ptr<juce::AudioFormatWriter> writer (
                juce::WavAudioFormat().createWriterFor (audio.createOutputStream().release(), 44100.0, 2, 16, {}, 0));
            juce::AudioBuffer<float> silence (2, 44100);
            silence.clear();
            writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples());
            bench::changeInPlace (state.library(), reference.id,
                                  [&audio] (ombrex::Track& t) { t.path = audio.getFullPathName(); });
        }
        decks.loader().load (reference.id, 0, false);
        ombrex::SuggestCandidate ref { reference.id.toStdString(), reference.bpm, reference.key(), reference.energy,
                                       reference.vocalPresence };
        std::vector<ombrex::SuggestCandidate> candidates;
        for (const auto& t : state.library().tracks())
            candidates.push_back ({ t.id.toStdString(), t.bpm, t.key(), t.energy, t.vocalPresence });
        size_t fitting = 0;
        const auto ranked =
            bench::sortedTimes (runs, [&] (int) { fitting = ombrex::Suggest::rank (ref, candidates, {}).size(); });
        report ("ranking alone (" + juce::String ((int) fitting) + " of 20000 fit): " + bench::medianAndWorst (ranked));

        panel.setView (DeckSidePanel::View::next);
        const auto next = bench::sortedTimes (runs, [&] (int) { panel.recomputeNext(); });
        report ("what fits next recomputed by the panel (records, ranking, top 60): " + bench::medianAndWorst (next));
        const auto unchanged = bench::sortedTimes (runs, [&] (int) { panel.updateNext(); });
        report ("what fits next with unchanged inputs (the 160 ms check): " + bench::medianAndWorst (unchanged));
    }
    folder.deleteRecursively();
    return 0;
}
