// The Generate page: controls bound to the studio's generator settings and their actions.
#include "sampler_ui/GeneratePage.h"
#include "app_state/AppState.h"
#include "core/UsageEvents.h"
#include "generator/GenModel.h"
#include "generator/TextureGrains.h"
#include "sampler/Kit.h"
#include "studio/BankRenders.h"
#include "studio/GeneratorResults.h"
#include "studio/PadSelection.h"
#include "studio/SoundProcessing.h"
#include "studio/StudioChanges.h"
#include "studio/StudioTempo.h"

namespace gen = ombrex::gen;

namespace samplerui
{
namespace
{
const juce::Colour neutralKey { 0xffebebeb };

/// Shows value v in two linked rows: the first row when v is below its key count, else
/// the second; a value past the last key selects none.
void showPaired (Choice& first, Choice& second, int v)
{
    // Rows are numbered on from one another: with four keys in the first row, value 5 clears the
    // first and selects key 1 of the second. A negative value goes to the first row as it is, and
    // the second gets -1.
    const int count = first.keyCount();
    first.setSelected (v < count ? v : -1);
    second.setSelected (v < count ? -1 : v - count);
}

}

// Cuts up to n pixels off what is left of a row or column and returns the piece. With 10 left and
// 24 asked it returns 10 and leaves 0; after that each request gets 0, so a page that is too small
// shrinks its last controls to nothing instead of overlapping them. n must not be negative, as
// that would make the remainder grow.
int GeneratePage::take (int& remaining, int n)
{
    const int got = std::min (std::max (remaining, 0), n);
    remaining -= got;
    return got;
}

// The position in this list plus one is the item id in keyMenu, and keyChosenFromMenu turns it
// back into text. The text itself is what the settings hold, so the spelling has to match the keys
// they are compared with.
const juce::StringArray GeneratePage::camelot { "1A", "2A", "3A", "4A", "5A", "6A", "7A", "8A", "9A", "10A", "11A", "12A",
                                                "1B", "2B", "3B", "4B", "5B", "6B", "7B", "8B", "9B", "10B", "11B", "12B" };

// Returns a seed from 1 to 2^30. The added 1 keeps out 0, which generate() reads as "no seed yet".
uint32_t GeneratePage::newSeed()
{
    // Each thread gets its own random source, seeded on its first call there, so calls need no
    // lock.
    thread_local juce::Random random = [] {
        juce::Random r;
        r.setSeedRandomly();
        return r;
    }();
    return (uint32_t) random.nextInt (1 << 30) + 1;
}

// Builds the page in an order that matters: the remembered mode goes into the settings first, then
// the callbacks are wired, then the controls take their values from those settings. Only after
// that does the page listen for changes and do its first layout.
GeneratePage::GeneratePage (AppState& a, const Parts& s) : app (a), studio (s)
{
    // Held as plain Components so that buttons, boxes and rows fit in one table; the cast below
    // picks out the tooltip side of each, and a control without one is passed over.
    const std::pair<juce::Component*, const char*> tips[] {
        { &generateButton, "Write the pattern into this bank (the locked pads keep theirs)" },
        { &againButton, "The same settings with a new seed" },
        { &undoButton, "Put the pattern (and any banks Generate changed) back" },
        { &lockButton, "Pads whose pattern rows Generate leaves alone" },
        { &tempoButton, "Set the pads' tempo to suit the style" },
        { &keyButton, "The key the selected pad plays in (Camelot). It starts from the pad's own key when known." },
        { &basslineKey, "Bassline: low notes, roots and fifths on the beat" },
        { &voices, "Notes in each chord: the selected pad plus spare (empty) pads, which get a copy of its sound" },
        { &textureButton, "A new sound from the selected pad's grains, on the next empty pad" },
        { &renderPatternButton, "This bank's pattern as a loop on the next empty pad, in time with the kit" },
        { &renderVariationsButton, "This bank and the variations after it, each as a loop on the next empty pads" },
        { &renderChordsButton, "Each bar's chord as its own pad, to play by hand" },
    };
    for (const auto& [control, tip] : tips)
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (control))
            client->setTooltip (tip);
    // Listed in the numeric order of gen::Mode, because a key's index across the two mode rows is
    // cast straight to that type.
    const char* modeTips[] { "Drums: a beat in a style, from the pads' names and sounds",
                             "Pulses: evenly spread hits on a few pads, each with its own cycle",
                             "Melody or bassline: the selected pad at notes of a scale",
                             "Chords: a progression on the selected pad and spare pads, or arpeggiated",
                             "Variations: 1 to 3 versions of this bank's pattern on the next banks",
                             "Vocal chops: a rhythm over chopped pads",
                             "Rebound: bouncing balls play the pads; capture a few bars",
                             "Texture: a new sound made of tiny grains of the selected pad" };
    // Four keys to a row: tip 5, the vocal chops, lands on key 1 of the second row.
    for (int i = 0; i < 8; ++i)
        (i < 4 ? modeRow1 : modeRow2).setKeyTooltip (i % 4, modeTips[i]);

    // Names for screen readers and the UI script: the two "Pads" boxes by what they count,
    // the labels by what they say.
    pulsePads.setTitle ("Pulse pads");
    chopPads.setTitle ("Chop pads");
    description.setTitle ("Mode and seed");
    modeCaption.setTitle ("Mode name");
    description.setFont (Theme::font (11.0f, Theme::SemiBold));
    description.setColour (juce::Label::textColourId, Theme::textSecondary);
    description.setMinimumHorizontalScale (0.8f);
    captionStyle (renderCaption, "RENDER TO PAD");

    // Every control is made a child here, whatever the mode; layoutSettings then hides those the
    // current mode does not use. A control left out of this list would never appear.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &modeRow1,
                                                                        &modeRow2,
                                                                        &generateButton,
                                                                        &againButton,
                                                                        &undoButton,
                                                                        &lockButton,
                                                                        &description,
                                                                        &modeCaption,
                                                                        &renderCaption,
                                                                        &styleRow1,
                                                                        &styleRow2,
                                                                        &tempoButton,
                                                                        &density,
                                                                        &complexity,
                                                                        &pulsePads,
                                                                        &chopPads,
                                                                        &keyButton,
                                                                        &progressionButton,
                                                                        &scaleRow1,
                                                                        &scaleRow2,
                                                                        &rangeRow,
                                                                        &basslineKey,
                                                                        &rhythmRow1,
                                                                        &rhythmRow2,
                                                                        &voices,
                                                                        &variations,
                                                                        &amount,
                                                                        &reboundButton,
                                                                        &grainLength,
                                                                        &grainRate,
                                                                        &position,
                                                                        &spray,
                                                                        &pitchRange,
                                                                        &textureLength,
                                                                        &textureButton,
                                                                        &barsRow,
                                                                        &renderPatternButton,
                                                                        &renderVariationsButton,
                                                                        &renderChordsButton })
        addAndMakeVisible (c);

    // The remembered mode, when it names one.
    auto* settings = app.settings();
    // Without a settings file, or without an entry in it, the page starts on drums. A stored text
    // that matches no mode changes nothing in the loop below, so the generator keeps the mode it
    // has.
    const auto remembered = settings != nullptr ? settings->getValue ("pads.genMode", "drums") : juce::String ("drums");
    for (auto m : gen::allModes)
        if (gen::modeKey (m) == remembered)
            studio.generator.editSettings ([m] (gen::Settings& g) { g.mode = m; });

    // The common path for control callbacks: change the generator's settings, then refresh if
    // asked. Controls whose change shows up in another title or lit state ask for it, such as the
    // style, which also sets the tempo button's text; the number boxes already show their own
    // value.
    auto edit = [this] (std::function<void (gen::Settings&)> change, bool thenRefresh) {
        studio.generator.editSettings (change);
        if (thenRefresh)
            refresh();
    };
    // The settings must hold the new mode before the calls that follow, as showMode, resized and
    // refresh all read it from there. resized is needed although the size is the same, because the
    // layout decides which controls are visible.
    link (modeRow1, modeRow2, [this, edit] (int i) {
        edit ([i] (gen::Settings& g) { g.mode = (gen::Mode) i; }, false);
        if (auto* file = app.settings())
            file->setValue ("pads.genMode", gen::modeKey ((gen::Mode) i));
        showMode();
        resized();
        refresh();
    });
    link (styleRow1, styleRow2, [edit] (int i) { edit ([i] (gen::Settings& g) { g.style = (gen::DrumStyle) i; }, true); });
    link (scaleRow1, scaleRow2, [edit] (int i) {
        edit (
            [i] (gen::Settings& g) {
                // A progression is an index into the list for one scale, so the old number could
                // mean something else, or nothing, in the new scale. -1 stands for any
                // progression.
                g.scale = (gen::Scale) i;
                g.progression = -1;
            },
            true);
    });
    // Key 0 means one octave; refresh subtracts the 1 again to light the key.
    rangeRow.onChange = [edit] (int i) { edit ([i] (gen::Settings& g) { g.octaves = i + 1; }, false); };
    basslineKey.onClick = [edit] { edit ([] (gen::Settings& g) { g.bassline = ! g.bassline; }, true); };
    link (rhythmRow1, rhythmRow2, [edit] (int i) { edit ([i] (gen::Settings& g) { g.rhythm = (gen::Rhythm) i; }, false); });
    // Density, complexity and amount are shown in percent and stored as fractions: 75 in the box
    // becomes 0.75. The values set further down multiply by 100 for the same reason.
    density.onChange = [edit] (double v) { edit ([v] (gen::Settings& g) { g.density = v / 100; }, false); };
    complexity.onChange = [edit] (double v) { edit ([v] (gen::Settings& g) { g.complexity = v / 100; }, false); };
    pulsePads.onChange = [edit] (double v) { edit ([v] (gen::Settings& g) { g.pulsePads = (int) v; }, false); };
    chopPads.onChange = [edit] (double v) { edit ([v] (gen::Settings& g) { g.chopPads = (int) v; }, false); };
    voices.onChange = [edit] (double v) { edit ([v] (gen::Settings& g) { g.voices = (int) v; }, false); };
    variations.onChange = [edit] (double v) { edit ([v] (gen::Settings& g) { g.variations = (int) v; }, false); };
    amount.onChange = [edit] (double v) { edit ([v] (gen::Settings& g) { g.amount = v / 100; }, false); };
    for (auto* box : { &density, &complexity, &pulsePads, &chopPads, &voices, &variations, &amount, &grainLength, &grainRate,
                       &position, &spray, &pitchRange, &textureLength })
        typing.add (box->typedFields());

    // Generate keeps the current seed, so the same settings can be run again with it; the again
    // button draws a new one first.
    generateButton.onClick = [this] { generate (false); };
    againButton.onClick = [this] { generate (true); };
    undoButton.onClick = [this] { undoGenerated(); };
    lockButton.onClick = [this] { showLockMenu(); };
    tempoButton.onClick = [this] { setTempo(); };
    keyButton.onClick = [this] { showKeyMenu(); };
    progressionButton.onClick = [this] { showProgressionMenu(); };
    reboundButton.onClick = [this] { openRebound(); };
    textureButton.onClick = [this] { makeTexture(); };
    renderPatternButton.onClick = [this] { renderPattern(); };
    renderVariationsButton.onClick = [this] { renderVariations(); };
    renderChordsButton.onClick = [this] { renderChords(); };

    // refresh does not touch the number boxes, so their starting values are read from the settings
    // here.
    const auto& g = studio.generator.settings();
    density.setValue (g.density * 100);
    complexity.setValue (g.complexity * 100);
    pulsePads.setValue (g.pulsePads);
    voices.setValue (g.voices);
    variations.setValue (g.variations);
    amount.setValue (g.amount * 100);
    chopPads.setValue (g.chopPads);
    // The texture boxes and the bar choice are not part of the generator settings. Their values
    // live in the controls alone, and makeTexture and renderBars read them when a job starts.
    grainLength.setValue (80);
    grainRate.setValue (20);
    position.setValue (50);
    spray.setValue (10);
    pitchRange.setValue (0);
    textureLength.setValue (4);
    // Key 2 is four bars, see renderBars.
    barsRow.setSelected (2);

    studio.changes.addChangeListener (this);
    // Writes back the mode really in use, which also replaces a stored text that named no mode.
    if (settings != nullptr)
        settings->setValue ("pads.genMode", gen::modeKey (g.mode));
    // A new component has empty bounds, but this first layout still counts: it hides the controls
    // of the other modes.
    showMode();
    resized();
    refresh();
}

GeneratePage::~GeneratePage()
{
    // Leaves the broadcaster first, so that no change message can call refresh on a page that is
    // being taken down.
    studio.changes.removeChangeListener (this);
    // An overlay that is still up means a job started from this page has not reported its end.
    // Callbacks that arrive later find their SafePointer empty and do nothing to the page.
    if (progress != nullptr)
        studio.renders.stopBankRender();
    reboundWindow.reset();
}

// Lights the key of the current mode. refresh leaves the mode rows alone, so code that changes the
// mode calls this itself.
void GeneratePage::showMode()
{
    showPaired (modeRow1, modeRow2, (int) studio.generator.settings().mode);
}

// The sender is not looked at: a message from the studio's change broadcaster redraws the page's
// state from the studio, whatever the change was.
void GeneratePage::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// Brings titles, lit keys and enabled states in line with the studio. It is not purely a reader:
// it may first write the selected pad's key into the settings.
void GeneratePage::refresh()
{
    const auto& pad = studio.selection.bank().pads[(size_t) studio.selection.selectedPad()];
    // The key follows the selected pad until the user picks one from the menu; from then on
    // keyChosen blocks this. A pad without a known key leaves the last key in place.
    if (pad.sourceKey.isNotEmpty() && ! keyChosen)
        studio.generator.editSettings ([&] (gen::Settings& g) { g.key = pad.sourceKey; });
    // Read after the edit above, so the key button shows a key just taken from the pad.
    const auto& g = studio.generator.settings();
    keyButton.setTitle ("Key " + g.key);
    const auto& list = gen::progressions (g.scale);
    // The index is checked against the list of the current scale; -1 or a number past its end
    // reads as "Any progression".
    progressionButton.setTitle (g.progression >= 0 && g.progression < (int) list.size()
                                    ? juce::String (list[(size_t) g.progression].label)
                                    : juce::String ("Any progression"));
    showPaired (styleRow1, styleRow2, (int) g.style);
    showPaired (scaleRow1, scaleRow2, (int) g.scale);
    showPaired (rhythmRow1, rhythmRow2, (int) g.rhythm);
    rangeRow.setSelected (g.octaves - 1);
    basslineKey.setLit (g.bassline);
    undoButton.setEnabled (! studio.generator.undoStack().empty());
    // One bit per pad, so the count of set bits is the number of locked pads: binary 101 gives
    // "Locked: 2".
    const int locked = juce::countNumberOfBits ((uint32_t) g.locked);
    lockButton.setTitle (locked > 0 ? "Locked: " + juce::String (locked) : juce::String ("Lock pads"));
    description.setText (gen::modeName (g.mode) + "  .  seed " + juce::String (g.seed), juce::dontSendNotification);
    // The cast drops any fraction from the title only; setTempo uses the style's full value.
    tempoButton.setTitle ("Tempo " + juce::String ((int) gen::styleBpm (g.style)));
}

//==============================================================================
// Layout

std::vector<juce::Component*> GeneratePage::modeControls()
{
    // The controls that belong to one or more modes. layoutSettings shows or hides exactly these,
    // so a control placed for a mode but missing here would stay on screen after a change to
    // another mode.
    return { &styleRow1,         &styleRow2,    &tempoButton,   &density,     &complexity,  &pulsePads,  &chopPads,   &keyButton,
             &progressionButton, &scaleRow1,    &scaleRow2,     &rangeRow,    &basslineKey, &rhythmRow1, &rhythmRow2, &voices,
             &variations,        &amount,       &reboundButton, &grainLength, &grainRate,   &position,   &spray,      &pitchRange,
             &textureLength,     &textureButton };
}

// Lays out three columns with 24 pixel gaps and a divider in the middle of each gap. At a width of
// 1000 the left column takes 330, the settings run from 354 to 776 and the render column from 800
// to the end, with dividers at 342 and 788.
void GeneratePage::resized()
{
    // Both dividers are added anew on each layout; without this they would pile up at old
    // positions.
    dividers.clear();
    const auto bounds = getLocalBounds();
    const int X = bounds.getX(), Y = bounds.getY(), W = bounds.getWidth(), H = bounds.getHeight();

    // Left column: the modes, the run buttons and the description.
    const int L = std::min (330, W / 3);
    {
        int left = H, y = Y;
        // Places one row and moves down by the height it really got. A null component makes a gap.
        auto row = [&] (juce::Component* c, int height) {
            const int h = take (left, height);
            if (c != nullptr)
                c->setBounds (X, y, L, h);
            y += h;
        };
        row (&modeRow1, 24);
        row (nullptr, 4);
        row (&modeRow2, 24);
        row (nullptr, 8);
        // The buttons share one row, so its top is kept here while y moves on to the row below.
        const int buttonsY = y;
        const int h = take (left, 30);
        y += h;
        int across = L, x = X;
        auto put = [&] (juce::Component* c, int width) {
            const int w = take (across, width);
            if (c != nullptr)
                c->setBounds (x, buttonsY, w, h);
            x += w;
        };
        put (&generateButton, 118);
        put (nullptr, 6);
        put (&againButton, 64);
        put (nullptr, 6);
        put (&undoButton, 58);
        put (nullptr, 6);
        // The lock button gets whatever is left: 72 of 330 pixels after the three fixed buttons
        // and their gaps.
        put (&lockButton, across);
        row (nullptr, 4);
        row (&description, 20);
    }

    int across = W;
    take (across, L);
    take (across, 12);
    dividers.push_back (X + L + 12);
    const int M = W - L - 24;
    const int R = std::min (200, M / 3);
    dividers.push_back (X + W - R - 12);
    {
        const int x = X + W - R;
        int left = H, y = Y;
        auto row = [&] (juce::Component* c, int height) {
            const int h = take (left, height);
            if (c != nullptr)
                c->setBounds (x, y, R, h);
            y += h;
        };
        row (&renderCaption, 16);
        row (&barsRow, 22);
        row (nullptr, 6);
        // Shares the remaining height among the three render buttons, less their two gaps of 4.
        // With 86 left each gets 26; the limits keep them between 22 and 28, and if even 22 does
        // not fit, row() cuts the last ones.
        const int c = juce::jlimit (22, 28, (left - 8) / 3);
        row (&renderPatternButton, c);
        row (nullptr, 4);
        row (&renderVariationsButton, c);
        row (nullptr, 4);
        row (&renderChordsButton, c);
    }

    // Takes the 24 pixel gap before the render column off the middle, stopping at 0 when the page
    // is too narrow.
    const int settingsWidth = (M - R) - std::min (M - R, 24);
    layoutSettings ({ X + L + 24, Y, std::max (0, settingsWidth), H });
    // An overlay that is up during a resize must go on covering the whole page.
    if (progress != nullptr)
        progress->setBounds (getLocalBounds());
    repaint();
}

// Places the controls of the current mode and hides those of the others. It depends on the mode
// alone, so it has to run again after each mode change, which the mode rows do through resized.
void GeneratePage::layoutSettings (juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const auto mode = studio.generator.settings().mode;
    modeCaption.setBounds (x, y, w, std::min (h, 16));
    captionStyle (modeCaption, gen::modeName (mode).toUpperCase());
    // Three row tops below the caption: with y at 0 they are 16, 44 and 74. Key rows are 24 high
    // and sit on the first two; boxes are 34 high and mostly use the third.
    const int y1 = y + 16, y2 = y1 + 24 + 4, y3 = y2 + 24 + 6;

    // Filled by place(); whatever is not in it at the end gets hidden.
    std::vector<juce::Component*> placed;
    auto place = [&] (juce::Component& c, int cx, int cy, int cw, int ch) {
        c.setBounds (cx, cy, std::max (0, cw), ch);
        placed.push_back (&c);
    };
    // Lines up boxes of equal width with gaps of 8 and shortens them once the area runs out. With
    // 300 pixels and a width of 110, the boxes get 110, 110 and 64, and a fourth gets 0.
    auto boxRow = [&] (std::initializer_list<juce::Component*> controls, int rowY, int width) {
        int remaining = w, cx = x;
        for (auto* c : controls)
        {
            const int cw = take (remaining, width);
            place (*c, cx, rowY, cw, 34);
            cx += cw + take (remaining, 8);
        }
    };

    switch (mode)
    {
        case gen::Mode::drums:
            place (styleRow1, x, y1, w, 24);
            place (styleRow2, x, y2, w, 24);
            boxRow ({ &density, &complexity, &tempoButton }, y3, 100);
            break;
        case gen::Mode::pulses:
            boxRow ({ &pulsePads, &density }, y3, 90);
            break;
        case gen::Mode::melody:
            place (scaleRow1, x, y1, w, 24);
            place (scaleRow2, x, y2, std::min (w, 3 * w / 4), 24);
            boxRow ({ &keyButton, &rangeRow, &basslineKey, &density }, y3, 110);
            break;
        case gen::Mode::chords:
        {
            // Splits the area into two halves with a gap of 8, scales on the left and rhythms on
            // the right: 400 pixels give 196 each.
            const int A = std::min (w, w / 2 - 4);
            const int rx = x + A + std::min (w - A, 8);
            place (scaleRow1, x, y1, A, 24);
            place (scaleRow2, x, y2, A, 24);
            place (rhythmRow1, rx, y1, x + w - rx, 24);
            place (rhythmRow2, rx, y2, x + w - rx, 24);
            boxRow ({ &keyButton, &progressionButton, &voices, &density }, y3, 128);
            break;
        }
        case gen::Mode::variations:
            boxRow ({ &variations, &amount }, y3, 90);
            break;
        case gen::Mode::vox:
            boxRow ({ &chopPads, &density, &complexity }, y3, 90);
            break;
        case gen::Mode::rebound:
            place (reboundButton, x, y3, std::min (w, 160), 34);
            break;
        case gen::Mode::texture:
        {
            // The first box row stands at y1 and the second at y3. At y2 they would overlap, since
            // a box of 34 starting at 16 reaches 50 and y2 is 44.
            boxRow ({ &grainLength, &grainRate, &position }, y1, 84);
            boxRow ({ &spray, &pitchRange, &textureLength }, y3, 84);
            const int side = std::min (w, 130);
            // Puts the button at the right edge, centred in height on the box row. In an area 422
            // wide it starts at 292, clear of the three boxes, which end at 268.
            place (textureButton, x + w - side + (side - 130) / 2, y3 + (34 - 30) / 2, 130, 30);
            break;
        }
        default:
            break;
    }
    modeCaption.setVisible (true);
    // The caption is not in modeControls, so it stays visible in every mode.
    for (auto* c : modeControls())
        c->setVisible (std::find (placed.begin(), placed.end(), c) != placed.end());
}

void GeneratePage::paint (juce::Graphics& g)
{
    // The positions come from the last resized(), which asks for a repaint once they are new.
    g.setColour (Theme::border);
    for (int x : dividers)
        g.fillRect (x, 0, 1, getHeight());
}

//==============================================================================
// Actions

void GeneratePage::generate (bool newSeedFirst)
{
    // Settles the seed first, then goes one of three ways by mode. A seed of 0 is replaced even
    // for a plain Generate, so the description shows the number that was used.
    studio.generator.editSettings ([newSeedFirst] (gen::Settings& g) {
        if (newSeedFirst || g.seed == 0)
            g.seed = newSeed();
    });
    const auto mode = studio.generator.settings().mode;
    // Rebound writes no pattern from here; its window opens instead. The refresh shows a seed that
    // may just have changed.
    if (mode == gen::Mode::rebound)
    {
        openRebound();
        refresh();
        return;
    }
    if (mode == gen::Mode::texture)
    {
        refresh();
        // Acts as a press of the texture button and so ends in makeTexture. That draws a seed of
        // its own, so the one in the generator settings does not steer the texture.
        textureButton.triggerClick();
        return;
    }
    studio.generator.generate();
    refresh();
}

void GeneratePage::undoGenerated()
{
    // The studio puts the banks back, republishes, marks the session changed and tells
    // its listeners; the page refreshes on that message.
    studio.generator.undoGenerated();
}

void GeneratePage::setTempo()
{
    // As the pads screen's tempo box does: the engine follows, the session is marked
    // changed and the listeners are told.
    studio.tempo.setTempo (juce::jlimit (40.0, 250.0, gen::styleBpm (studio.generator.settings().style)));
}

juce::PopupMenu GeneratePage::lockMenu() const
{
    const auto& g = studio.generator.settings();
    const auto& bank = studio.selection.bank();
    juce::PopupMenu menu;
    // Ids are the pad index plus one, because a JUCE menu reports 0 when it is dismissed. The tick
    // is the pad's bit in the lock mask.
    for (int p = 0; p < ombrex::sampler::padsPerBank; ++p)
    {
        const auto& pad = bank.pads[(size_t) p];
        menu.addItem (p + 1, juce::String (p + 1) + "  " + (gen::hasSound (pad) ? pad.name : juce::String ("(empty)")), true,
                      (g.locked >> p) & 1);
    }
    menu.addSeparator();
    // Id 100 lies well clear of the pad ids 1 to 16, and lockChosen tests for the same number. The
    // item is greyed out when no pad is locked.
    menu.addItem (100, "Unlock all", g.locked != 0, false);
    return menu;
}

// Picking a pad flips its bit: with pads 1 and 3 locked (binary 101), id 3 leaves binary 001. Id
// 0, from a dismissed menu, matches neither case and leaves the mask as it is.
void GeneratePage::lockChosen (int id)
{
    studio.generator.editSettings ([id] (gen::Settings& s) {
        if (id == 100)
            s.locked = 0;
        else if (id >= 1 && id <= 16)
            s.locked = (uint16_t) (s.locked ^ (1u << (id - 1)));
    });
    refresh();
}

juce::PopupMenu GeneratePage::keyMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < camelot.size(); ++i)
        menu.addItem (i + 1, camelot[i], true, camelot[i] == studio.generator.settings().key);
    return menu;
}

void GeneratePage::keyChosenFromMenu (int id)
{
    // Id 0 means the menu was dismissed. Returning here also keeps keyChosen unset, so the key
    // goes on following the pad.
    if (id < 1 || id > camelot.size())
        return;
    studio.generator.editSettings ([id] (gen::Settings& s) { s.key = camelot[id - 1]; });
    // Has to come before refresh, which would otherwise put the selected pad's own key back over
    // the choice.
    keyChosen = true;
    refresh();
}

// Id 1 is "Random" and entry j of the scale's list has id j + 2. progressionChosen subtracts 2,
// which gives -1 for random and j for the rest.
juce::PopupMenu GeneratePage::progressionMenu() const
{
    const auto& g = studio.generator.settings();
    juce::PopupMenu menu;
    menu.addItem (1, "Random", true, g.progression < 0);
    const auto& list = gen::progressions (g.scale);
    for (size_t j = 0; j < list.size(); ++j)
        menu.addItem ((int) j + 2, list[j].label, true, g.progression == (int) j);
    return menu;
}

void GeneratePage::progressionChosen (int id)
{
    if (id < 1)
        return;
    studio.generator.editSettings ([id] (gen::Settings& s) { s.progression = id - 2; });
    refresh();
}

// Shows a menu without waiting and hands the chosen id to the given member function. The page may
// be gone by the time the user picks, hence the SafePointer. A dismissed menu passes 0, so each
// function used here has to cope with it.
void GeneratePage::showMenu (juce::PopupMenu menu, juce::Component& at, void (GeneratePage::*chosen) (int))
{
    juce::Component::SafePointer<GeneratePage> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&at), [safe, chosen] (int id) {
        if (safe != nullptr)
            (safe.getComponent()->*chosen) (id);
    });
}

void GeneratePage::showLockMenu()
{
    showMenu (lockMenu(), lockButton, &GeneratePage::lockChosen);
}

void GeneratePage::showKeyMenu()
{
    showMenu (keyMenu(), keyButton, &GeneratePage::keyChosenFromMenu);
}

void GeneratePage::showProgressionMenu()
{
    showMenu (progressionMenu(), progressionButton, &GeneratePage::progressionChosen);
}

// Gathers the texture settings straight from the controls and starts the job. Units change on the
// way: 80 in the grain length box becomes 0.08, and position and spray go from percent to
// fractions.
void GeneratePage::makeTexture()
{
    gen::TextureSettings t;
    t.length = textureLength.value();
    t.grainLength = grainLength.value() / 1000;
    t.grainsPerSecond = grainRate.value();
    t.position = position.value() / 100;
    t.spray = spray.value() / 100;
    t.pitchRange = pitchRange.value();
    t.width = 0.5;
    t.seed = newSeed();
    // The overlay appears only when the job was accepted, as otherwise no callback would come to
    // take it away.
    if (studio.processing.makeTextureInBackground (t, reporter(), hider()))
        showProgress ("Making the texture");
}

// Turns the selected key into a bar count: keys 0 to 3 give 1, 2, 4 and 8. With no key selected it
// falls back to 4.
int GeneratePage::renderBars() const
{
    constexpr int bars[] { 1, 2, 4, 8 };
    return barsRow.selected() >= 0 && barsRow.selected() < 4 ? bars[barsRow.selected()] : 4;
}

// Bank 1 with 4 bars gives "Pattern B 4 bars". The limit keeps the character a letter, so banks
// from 25 on all read "Z".
juce::String GeneratePage::patternName (int bank, int bars)
{
    return "Pattern " + juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 25, bank))) + " "
        + juce::String (bars) + (bars == 1 ? " bar" : " bars");
}

// Renders the current bank as a list of one. The finishing callback holds the app rather than the
// page, so the message still appears when the page has been closed; hide() then does nothing. An
// empty pad list gives no message.
void GeneratePage::renderPattern()
{
    const int bars = renderBars(), bank = studio.selection.currentBank();
    if (studio.renders.renderToPadsInBackground (
            { { bank, patternName (bank, bars) } }, bars, reporter(), [hide = hider(), app = &app] (std::vector<int> pads) {
                hide();
                if (! pads.empty())
                    app->showInfo ("Rendered", "The pattern is a loop on pad " + juce::String (pads[0] + 1) + ".");
            }))
        showProgress ("Rendering the pattern");
}

void GeneratePage::renderVariations()
{
    // A negative count means there is nothing to render; 0 still renders the current bank alone.
    const int v = studio.generator.variationCount();
    if (v < 0)
        return;
    const int bars = renderBars(), current = studio.selection.currentBank();
    std::vector<std::pair<int, juce::String>> banks;
    // Takes the current bank and the v after it, stopping at the kit's last: from bank 2 with v =
    // 3 in a kit of 4 banks, only 2 and 3 are rendered.
    for (int b = current; b <= current + v && b < (int) studio.kit.banks.size(); ++b)
        banks.emplace_back (b, patternName (b, bars));
    if (studio.renders.renderToPadsInBackground (
            banks, bars, reporter(), [hide = hider(), app = &app, bars] (std::vector<int> pads) {
                // Runs before the early return, so the overlay also goes when no pad was filled.
                hide();
                const int n = (int) pads.size();
                if (n == 0)
                    return;
                juce::NamedValueSet values;
                values.set ("bars", bars);
                values.set ("count", n);
                values.set ("kind", n == 1 ? "pattern" : "variations");
                Analytics::event ("pads_render", values);
                app->showInfo ("Rendered",
                               juce::String (n) + (n == 1 ? " loop is" : " loops are") + " on the pads from pad "
                                   + juce::String (pads[0] + 1) + ".");
            }))
        showProgress (banks.size() == 1 ? "Rendering the pattern" : "Rendering the variations");
}

void GeneratePage::renderChords()
{
    // Takes no bar count, and its finishing callback only removes the overlay, without a message.
    if (studio.processing.renderChordsInBackground (reporter(), hider()))
        showProgress ("Rendering the chords");
}

// Makes the progress callback for a background job. The SafePointer lets the job outlive the page.
// Since the call touches components, it belongs on the message thread, as does the one from
// hider().
std::function<void (double)> GeneratePage::reporter()
{
    return [safe = juce::Component::SafePointer<GeneratePage> (this)] (double p) {
        if (safe != nullptr)
            safe->progressed (p);
    };
}

std::function<void()> GeneratePage::hider()
{
    return [safe = juce::Component::SafePointer<GeneratePage> (this)] {
        if (safe != nullptr)
            safe->hideProgress();
    };
}

// Puts a fresh overlay over the whole page, replacing one that is still there. The stop callback
// may hold a plain `this`, because the page owns the overlay. Stopping does not remove it; that
// happens when the job's finishing callback reaches hideProgress.
void GeneratePage::showProgress (const juce::String& title)
{
    progress = std::make_unique<RenderProgress> (title, [this] { studio.renders.stopBankRender(); });
    addAndMakeVisible (*progress);
    progress->setBounds (getLocalBounds());
}

void GeneratePage::progressed (double fraction)
{
    // A report can arrive when no overlay is up, so this is checked each time.
    if (progress != nullptr)
        progress->setFraction (fraction);
}

void GeneratePage::hideProgress()
{
    progress.reset();
}

//==============================================================================

RenderProgress::RenderProgress (const juce::String& t, std::function<void()> stop) : title (t)
{
    setTitle (t);
    bar.setColour (juce::ProgressBar::foregroundColourId, Theme::actionRed);
    stopButton.setTooltip ("Stop the render; the pads stay as they are");
    // The function is copied into the button's callback, and an empty one makes the button do
    // nothing.
    stopButton.onClick = [stop] {
        if (stop)
            stop();
    };
    addAndMakeVisible (bar);
    addAndMakeVisible (stopButton);
    // The overlay takes the mouse clicks itself, so the page's buttons beneath it cannot be
    // clicked while a job runs.
    setInterceptsMouseClicks (true, true);
}

RenderProgress::~RenderProgress() = default;

void RenderProgress::setFraction (double f)
{
    // Skips the repaint when a report repeats the last value.
    if (f == fraction)
        return;
    fraction = f;
    bar.repaint();
}

void RenderProgress::paint (juce::Graphics& g)
{
    g.fillAll (Theme::background.withAlpha (0.85f));
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (13.0f, Theme::SemiBold));
    // The same centred panel as in resized(): the title uses its top 24 pixels and the bar starts
    // at 28. A change to the size has to be made in both places.
    const auto panel = getLocalBounds().withSizeKeepingCentre (std::min (getWidth(), 360), 90);
    g.drawText (title, panel.withHeight (24), juce::Justification::centred, true);
}

void RenderProgress::resized()
{
    // From the top: 28 for the title, 20 for the bar, a gap of 8 and 28 for the button, 84 of the
    // 90 pixels in all.
    auto panel = getLocalBounds().withSizeKeepingCentre (std::min (getWidth(), 360), 90);
    panel.removeFromTop (28);
    bar.setBounds (panel.removeFromTop (20));
    panel.removeFromTop (8);
    stopButton.setBounds (panel.removeFromTop (28).withSizeKeepingCentre (90, 28));
}
}
