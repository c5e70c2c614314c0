// Getting tracks onto the decks: a library track with its stems, grid and cues, a
// user's choice, a file (imported first); the grid and stems followed afterwards.
// Message thread; Deck::load hands the decoding to the engine's decode pool.
#include "decks/Loader.h"
#include "analysis/AudioLoader.h"
#include "app_state/AppState.h"
#include "audio/Deck.h"
#include "audio/DeckEngine.h"
#include "decks/Loops.h"
#include "decks/Mixer.h"
#include "decks/SetRecording.h"
#include "decks/StemPads.h"
#include "decks/Tempo.h"
#include "decks/Transport.h"
#include "stems/StemCache.h"
#include "stems/StemService.h"

namespace live
{
namespace
{
/// What tells one set of stem files from another: their paths, sizes and times.
juce::String stemSignature (const std::vector<ombrex::StemFile>& files)
{
    juce::String s;
    for (const auto& f : files)
        s << f.file.getFullPathName() << "|" << f.file.getSize() << "|" << f.file.getLastModificationTime().toMilliseconds()
          << "\n";
    return s;
}
}

Loader::Loader (DecksModel& m, Transport& p, Loops& l, Tempo& t, Mixer& x, StemPads& s, SetRecording& r)
    : model (m), transport (p), loops (l), tempo (t), mixer (x), stemPads (s), recording (r)
{
}

Loader::~Loader() = default;

void Loader::setLoadDuringMix (std::function<void (const juce::String&, int)> handler)
{
    loadDuringMix = std::move (handler);
}

void Loader::setLoadWatcher (std::function<void (int)> watcher)
{
    loadWatcher = std::move (watcher);
}

void Loader::load (const juce::String& id, int d, bool showScreen)
{
    d &= 1;
    auto& state = model.state();
    auto* t = state.library().track (id);
    if (t == nullptr)
        return;
    if (! juce::File (t->path).existsAsFile())
    {
        state.showError ("Couldn't load " + t->title + ": the file is missing.");
        return;
    }
    // The deck drops its media when it takes a new one: a file that cannot be decoded
    // is refused here, so the deck keeps playing what it had.
    if (ombrex::AudioLoader::openReader (juce::File (t->path)) == nullptr)
    {
        state.showError ("Couldn't load " + t->title + ": the file can't be read as audio.");
        return;
    }
    if (t->stemStatus == ombrex::StemStatus::notSplit && StemService::unavailableReason (model.splitStemCount()).isEmpty())
    {
        state.stems().split (juce::StringArray (id));
        t = state.library().track (id);
        if (t == nullptr)
            return;
    }

    auto& deck = model.engineDeck (d);
    const auto grid = t->grid();
    deck.load (juce::File (t->path), ombrex::StemCache::files (id), grid);
    changingStems[(size_t) d].clear();
    refusedStems[(size_t) d].clear();
    tempo.trackLoaded (d);
    if (t->cuePoint.has_value())
        deck.seek (*t->cuePoint);

    model.setTrack (d, id);
    model.clearStatus (d);
    model.mirror (d);
    transport.trackLoaded (d, *t);
    loops.reset (d);
    stemPads.trackLoaded (d);
    if (loadWatcher)
        loadWatcher (d);
    deck.controls().fxMask.store (0);

    mixer.applyMixer (d);
    mixer.applyFaderFX();
    if (recording.isRecording())
        recording.logRecordedTrack();
    if (showScreen)
        state.setScreen (Screen::liveDecks);
}

void Loader::userLoad (const juce::String& id, int d)
{
    if (model.mixPlaying() && loadDuringMix)
        loadDuringMix (id, d & 1);
    else
        load (id, d, true);
}

void Loader::loadFile (const juce::File& file, int d)
{
    auto& library = model.state().library();
    if (auto* t = library.trackWithFile (file))
    {
        userLoad (t->id, d);
        return;
    }
    library.importFiles ({ file });
    if (auto* t = library.trackWithFile (file))
    {
        userLoad (t->id, d);
        return;
    }
    model.setStatus (d, "Couldn't open " + file.getFileName());
}

void Loader::followGrid (int d)
{
    auto* t = model.track (d);
    if (t == nullptr)
        return;
    auto& deck = model.engineDeck (d);
    const auto grid = t->grid();
    if (grid != deck.grid())
        deck.setGrid (grid);
}

void Loader::reloadStems (int d)
{
    auto* t = model.track (d);
    if (t == nullptr)
        return;
    auto& deck = model.engineDeck (d);
    // One change-over at a time: the stems decoding are the ones this would start.
    if (deck.isChangingStems())
        return;
    if (t->stemStatus != ombrex::StemStatus::ready && deck.stemMode())
        return;
    const size_t voices = deck.stemMode() ? deck.voiceKinds().size() : 0;
    if (ombrex::StemCache::stemsFor (t->id).size() == voices)
        return;
    const auto files = ombrex::StemCache::files (t->id);
    if (! files.has_value() || files->size() == voices)
        return;
    const auto signature = stemSignature (*files);
    if (signature == refusedStems[(size_t) d])
        return;

    // A playing deck must not fall silent while the stems decode: it plays on and
    // changes over once they are ready.
    if (deck.isPlaying())
    {
        changingStems[(size_t) d] = signature;
        deck.startStemChange (*files);
        return;
    }

    const double position = deck.position();
    const double rate = deck.rate();
    const bool wasPlaying = deck.isPlaying();
    const auto grid = t->grid();
    deck.load (juce::File (t->path), files, grid);
    deck.setRate (DecksModel::clampRate (rate));
    deck.seek (position);
    if (wasPlaying && deck.currentMedia() != nullptr)
        deck.play();
    loops.resend (d);
    stemPads.stemsReloaded (d);
    mixer.applyMixer (d);
    // The new media starts with an empty gain map: the crossfader stem effect comes back.
    mixer.applyFaderFX();
}

void Loader::finishStemChange (int d)
{
    d &= 1;
    switch (model.engineDeck (d).finishStemChange())
    {
        case Deck::StemChange::changed:
            stemPads.stemsReloaded (d);
            mixer.applyMixer (d);
            // The new voices' crossfader stem effect (while a stored mix plays, its gains stay).
            mixer.applyFaderFX();
            break;
        case Deck::StemChange::failed:
            refusedStems[(size_t) d] = changingStems[(size_t) d];
            break;
        case Deck::StemChange::none:
        case Deck::StemChange::decoding:
            break;
    }
}
}
