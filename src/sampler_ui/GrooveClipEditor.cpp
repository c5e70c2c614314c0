// The clip editor: the selected clip's trims, start, gain, fades, pitch and direction.
#include "sampler_ui/GrooveScreen.h"
#include "studio/GrooveEdits.h"

namespace sm = ombrex::sampler;

namespace
{
// Edits the selected clip through eight number boxes and three keys. Every change goes the same
// way: apply() writes all the boxes and the direction into the clip through the groove edits, then
// load() reads the clip back into the controls. The editor holds no clip of its own but looks the
// selected one up each time, and does nothing when there is none. The box specs, load() and
// apply() share one order by index.
struct ClipBoxSpec
{
    const char* caption;
    double min, max, step;
    int decimals;
    const char* tooltip;
};

// The position in this table is the only link between a box and its clip field: row 3 is the gain
// because load() and apply() both use index 3 for gainDb. A row that moves must move in both of
// them too.
const ClipBoxSpec clipBoxSpecs[8] = {
    { "IN", 0, 255, 0.25, 2, "Trim in: beats silenced at the clip's start" },
    { "OUT", 0, 255, 0.25, 2, "Trim out: beats silenced at the clip's end" },
    { "START", 0, 255, 0.25, 2, "Start offset: beats into the phrase where the clip starts playing" },
    { "DB", -24, 12, 0.5, 1, "Clip gain in dB" },
    { "FADE IN", 0, 64, 0.25, 2, "Fade in (beats); edges that cut into the sound get a 2 ms fade on their own" },
    { "FADE OUT", 0, 64, 0.25, 2, "Fade out (beats)" },
    { "PITCH", -24, 24, 1, 0, "Pitch in semitones (the length stays)" },
    { "CENTS", -50, 50, 1, 0, "Fine pitch in cents" },
};
}

GrooveScreen::ClipEditor::ClipEditor (const Parts& s) : studio (s)
{
    setComponentID ("clipEditor");
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const auto& spec = clipBoxSpecs[i];
        boxes[i] = std::make_unique<samplerui::ValueBox> (spec.caption, spec.min, spec.max, spec.step, spec.decimals);
        boxes[i]->setTooltip (spec.tooltip);
        // Reading the clip back after the write makes the boxes show what the clip now holds,
        // rather than what was typed.
        boxes[i]->onChange = [this] (double) {
            apply();
            load();
        };
        addAndMakeVisible (*boxes[i]);
        typing.add (boxes[i]->typedFields());
    }
    reverse.setTooltip ("Play the clip backwards");
    reset.setTooltip ("Back to the phrase as it is");
    done.setTooltip ("Close the clip editor");
    reverse.onClick = [this] {
        reverse.setLit (! reverse.isOn());
        apply();
        load();
    };
    reset.onClick = [this] {
        const auto* clip = selectedClip();
        if (clip == nullptr)
            return;
        // Starts from a default clip and carries over only the phrase, the bar and the length in
        // bars, so the clip keeps its place while all its other settings return to their defaults.
        studio.grooveEdits.editClip (studio.grooveEdits.selectedClipTrack(), clip->bar, [] (sm::Clip& c) {
            sm::Clip fresh;
            fresh.phrase = c.phrase;
            fresh.bar = c.bar;
            fresh.bars = c.bars;
            c = fresh;
        });
    };
    done.onClick = [this] {
        // A number being typed goes into the clip before the editor lets the clip go.
        typing.commit();
        // Lane -1 stands for no selected clip; the bar is passed on unchanged.
        studio.grooveEdits.selectClip (-1, studio.grooveEdits.selectedClipBar());
        if (onDone)
            onDone();
    };
    addAndMakeVisible (reverse);
    addAndMakeVisible (reset);
    addAndMakeVisible (done);
}

// Returns null when no clip lies at the selection. The pointer leads into the groove's own data,
// so callers fetch it anew instead of keeping it across edits.
const sm::Clip* GrooveScreen::ClipEditor::selectedClip() const
{
    const auto& edits = studio.grooveEdits;
    return studio.groove.clipAt (edits.selectedClipTrack(), edits.selectedClipBar());
}

void GrooveScreen::ClipEditor::load()
{
    const auto* clip = selectedClip();
    if (clip == nullptr)
        return;
    const auto* phrase = studio.groove.phrase (clip->phrase);
    // Bars count from 0 in the data and from 1 on screen. A clip whose phrase is not in the groove
    // shows "?" as its name.
    title = (phrase != nullptr ? phrase->name : juce::String ("?")) + "  bar " + juce::String (clip->bar + 1);
    const double values[8] = {
        clip->trimStart,          clip->trimEnd,       clip->offset, clip->gainDb, clip->fadeIn, clip->fadeOut,
        (double) clip->semitones, (double) clip->cents
    };
    for (size_t i = 0; i < boxes.size(); ++i)
        boxes[i]->setValue (values[i]);
    reverse.setLit (clip->reverse);
    repaint();
}

void GrooveScreen::ClipEditor::apply()
{
    const auto* clip = selectedClip();
    if (clip == nullptr)
        return;
    // The values are read before the edit and copied into the lambda, so the edit itself does not
    // touch the controls.
    double v[8];
    for (size_t i = 0; i < boxes.size(); ++i)
        v[i] = boxes[i]->value();
    const bool backwards = reverse.isOn();
    studio.grooveEdits.editClip (studio.grooveEdits.selectedClipTrack(), clip->bar, [v, backwards] (sm::Clip& c) {
        c.trimStart = v[0];
        c.trimEnd = v[1];
        c.offset = v[2];
        c.gainDb = v[3];
        c.fadeIn = v[4];
        c.fadeOut = v[5];
        // The boxes hold doubles; rounding keeps a value just under 3 from being cut to 2.
        c.semitones = juce::roundToInt (v[6]);
        c.cents = juce::roundToInt (v[7]);
        c.reverse = backwards;
    });
}

void GrooveScreen::ClipEditor::paint (juce::Graphics& g)
{
    g.setColour (Theme::raised.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 8);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (9.0f, Theme::ExtraBold));
    Theme::tracked (g, "CLIP", { 12, 6, 60, 14 }, juce::Justification::centredLeft, 1.2f);
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (12.0f, Theme::SemiBold));
    g.drawText (title, juce::Rectangle<float> (12, 22, 112, 20), juce::Justification::centredLeft, true);
}

void GrooveScreen::ClipEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    const int a = juce::jmax (0, W - 16);
    juce::Rectangle<int> row (8, 12, a, juce::jmax (0, H - 24));
    // Leaves room for the caption and title that paint() draws at the left, which end at x = 124,
    // just before the row now begins at 126.
    row.removeFromLeft (juce::jmin (a, 118));
    done.setBounds (row.removeFromRight (56));
    row.removeFromRight (4);
    reset.setBounds (row.removeFromRight (60));
    row.removeFromRight (4);
    reverse.setBounds (row.removeFromRight (72));
    row.removeFromRight (4);
    const int space = row.getWidth();
    // From 600 px on, each box gets a fixed 74 px, 592 for all eight; below that they share the
    // space, so 480 px gives 60 each.
    const int slot = space >= 600 ? 74 : space / 8;
    int x = row.getX(), left = space;
    for (auto& box : boxes)
    {
        const int w = juce::jmin (left, slot);
        box->setBounds (x + 2, 4, juce::jmax (0, w - 4), juce::jmax (0, H - 8));
        x += w;
        left -= w;
    }
}
