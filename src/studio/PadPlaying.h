#pragma once
#include "sampler/Kit.h"
#include <array>
#include <vector>

namespace ombrex::sampler
{
class PadEngine;
struct Event;
}
class StudioContext;
class StudioDecks;
class PadSelection;
class PadsUndo;
class PadEdits;

/** Playing the pads live: presses in the three record modes, arpeggiator notes, the
    pattern's start (with the count-in) and stop, the fill and the XY effect, and writing
    presses into the running pattern. Message thread. */
class PadPlaying
{
public:
    PadPlaying (StudioContext& context, ombrex::sampler::Kit& kit, ombrex::sampler::PadEngine& padEngine,
                const StudioDecks& decks, PadSelection& selection, PadsUndo& undo, PadEdits& edits);

    enum class RecMode
    {
        normal,
        chromatic,
        velocities
    };

    /// A press of pad key `pad` (0..15): selects and plays that pad of the current bank;
    /// in the chromatic and velocities modes plays the selected pad at the key's pitch
    /// or velocity; in mute mode toggles the pad's mute. Recorded when recording; padUp
    /// is its release.
    void padDown (int pad, float velocity);
    /// The release of pad key `key` (0..15) in the present record mode; a press it
    /// recorded gets the length the key was held (unless "pads.recFixedLength").
    void padUp (int key);
    /// Held notes for the selected pad's arpeggiator (only when it is switched on).
    void arpNoteOn (int note);
    /// Plays an event on the pad engine at once: a press or release outside the pad keys
    /// (a note the notes view auditions, the rebound's notes, a controller's pad).
    void send (const ombrex::sampler::Event& event);
    /// A held key's release outside padUp (a MIDI note off): counts the held keys down,
    /// not below 0.
    void releaseKey() noexcept;
    /// Starts the pattern on the lead deck's next bar when following the decks, else
    /// 1024 samples ahead.
    void playPattern();
    /// Plays the kit's song from its first entry (on the lead deck's next bar when
    /// following the decks); an empty song is refused with a message.
    void playSong();
    void stopPattern();
    void setFill (bool on);
    /// Drives the XY performance effect on the bus of "pads.xyBus"; no change message.
    void setXY (bool on, float x, float y);
    /// The bus of the XY effect ("pads.xyBus", -1 the whole kit); choosing one switches
    /// the effect off at its neutral place there.
    int xyBus() const;
    void setXYBus (int bus);
    void setRecMode (RecMode mode);
    /// The metronome: 0 off, 1 on, 2 only while steps are recorded; `report` sends its
    /// usage event (a choice of the user, not a follow-up of recording).
    void setMetronomeMode (int mode, bool report);
    /// The metronome the user chose ("pads.metronome"): kept, applied, reported.
    void chooseMetronome (int mode);
    int metronomeChoice() const;
    /// Count-in bars before a recording pattern starts ("pads.countIn", 0..2).
    int countInBars() const;
    void setCountInBars (int bars);
    /// Where recorded presses land ("pads.recQuantise"): 0 as played, 1 the nearest
    /// step, 2 every other step, 3 half steps, 4 triplets.
    int recordQuantise() const;
    void setRecordQuantise (int grid);
    /// Recorded presses get velocity 100 ("pads.recFixedVelocity", off unless set).
    bool fixedVelocity() const;
    void setFixedVelocity (bool on);
    /// Recorded presses keep the step's length instead of the time the key was held
    /// ("pads.recFixedLength", on unless set).
    bool fixedLength() const;
    void setFixedLength (bool on);
    /// Writes a press of pad key `key` on `pad` into the running pattern when recording
    /// (quantised by "pads.recQuantise"); `note` is the chromatic pitch lock.
    void recordPress (int key, int pad, float velocity, int note);

    /// Pad presses toggle the pad's mute instead of playing it.
    bool muteMode() const noexcept { return muting; }
    void setMuteMode (bool on) noexcept { muting = on; }
    /// The 16 pad keys play the selected pad 0..15 semitones up.
    bool chromatic() const noexcept { return chromaticKeys; }
    /// The 16 pad keys play the selected pad at 16 velocity levels.
    bool velocities() const noexcept { return velocityKeys; }
    /// Presses are written into the pattern while it plays; switching it applies the
    /// chosen metronome (which may sound only while recording).
    bool recordOn() const noexcept { return recording; }
    void setRecord (bool on);
    /// Notes held for the selected pad's arpeggiator (at most 16, no repeats).
    const std::vector<int>& heldNotes() const noexcept { return notes; }
    /// Pad keys held in chromatic mode.
    int heldKeyCount() const noexcept { return heldKeys; }

    /// What a pad key's last recorded press wrote: the pad and step (-1 none) and the
    /// pattern position of the press.
    struct KeyPress
    {
        int pad = -1, step = -1;
        double position = 0;
    };
    const KeyPress& lastPress (int key) const { return presses[(size_t) key]; }

private:
    StudioContext& context;
    ombrex::sampler::Kit& kit;
    ombrex::sampler::PadEngine& padEngine;
    const StudioDecks& decks;
    PadSelection& selection;
    PadsUndo& undo;
    PadEdits& edits;
    bool muting = false;
    bool chromaticKeys = false;
    bool velocityKeys = false;
    bool recording = false;
    std::vector<int> notes;
    int heldKeys = 0;
    std::array<KeyPress, ombrex::sampler::padsPerBank> presses {};
};
