#pragma once
#include "decks/DecksModel.h"

namespace live
{
/** Getting tracks onto the live decks: a library track with its stems, grid and
    cues, a user's choice, a file (imported first), and keeping a loaded deck in line
    with its track (an edited grid, stems that arrived). A load asks the owners of the
    deck's state to start afresh (transport, loops, tempo, stem pads) and tells the mix
    player through its watcher. Message thread; the decoding runs on the engine's decode
    pool. */
class Loader
{
public:
    Loader (DecksModel& model, Transport& transport, Loops& loops, Tempo& tempo, Mixer& mixer, StemPads& stemPads,
            SetRecording& recording);
    ~Loader();

    Loader (const Loader&) = delete;
    Loader& operator= (const Loader&) = delete;

    void load (const juce::String& trackId, int deck, bool showScreen);
    /// A user's choice: loads, or while a stored mix plays hands it to the mix.
    void userLoad (const juce::String& trackId, int deck);
    /// Loads the library track with that file, importing the file first when needed.
    void loadFile (const juce::File& file, int deck);
    /// Where a user's choice goes while a stored mix plays (set by the mix player).
    void setLoadDuringMix (std::function<void (const juce::String& trackId, int deck)> handler);
    /// Told the deck after every load (set by the mix player, which drops the gains it showed there).
    void setLoadWatcher (std::function<void (int deck)> watcher);

    /// A deck follows its track's edited grid.
    void followGrid (int deck);
    /// A deck takes the track's stems that arrived (or went) since it was loaded,
    /// keeping its position, rate, play state and loop. A paused deck reloads at once; a
    /// playing one plays on while they decode and changes over in finishStemChange.
    void reloadStems (int deck);
    /// A playing deck whose stems have decoded changes over to them (every tick): their
    /// mutes start off and the mixer and the crossfader stem effect apply to them.
    void finishStemChange (int deck);

private:
    DecksModel& model;
    Transport& transport;
    Loops& loops;
    Tempo& tempo;
    Mixer& mixer;
    StemPads& stemPads;
    SetRecording& recording;
    std::function<void (const juce::String&, int)> loadDuringMix;
    std::function<void (int)> loadWatcher;
    /// Per deck: the stem files being decoded for a change-over, and those that could not
    /// be decoded (not tried again until they change or another track loads).
    std::array<juce::String, DecksModel::numDecks> changingStems, refusedStems;
};
}
