/*
 * Connects the arpeggiator controls to the settings of the selected pad. A control's callback
 * passes a small change function to edit(), which forwards it to the studio for the pad selected
 * at that moment. refresh() runs the other way and copies the pad's stored settings into the
 * controls. The page keeps no settings of its own and the constructor does not fill the controls,
 * so refresh() has to be called before they show a pad and again after the selection changes.
 */
#include "sampler_ui/ArpPage.h"
#include "studio/PadEdits.h"
#include "studio/PadSelection.h"
#include "studio/SoundProcessing.h"
#include <cmath>

namespace sm = ombrex::sampler;
namespace arp = ombrex::sampler::arp;

namespace samplerui
{
namespace
{
// Indexed by the number of an arp::Pattern, so the order has to match that enum. If patternCount
// grew without a new caption here, the last entry would be a null pointer.
const char* const patternCaptions[arp::patternCount] = { "Up",       "Down",    "Up-down", "Random", "Order played",     "Chord",
                                                         "Converge", "Diverge", "Pinky",   "Thumb",  "Up-down with ends" };
// Indexed by semitones above C, so 9 is "A".
const char* const rootNames[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
}

ArpPage::ArpPage (const Parts& s) : studio (s)
{
    for (auto* b : { &patternButton, &scaleButton, &rootButton, &printButton })
        b->setCaps (false);
    gate.setSuffix ("%");
    captionStyle (patternCaptionLabel, "PATTERN");
    captionStyle (rateCaption, "RATE, GATE AND OCTAVES");
    captionStyle (scaleCaption, "SCALE");
    captionStyle (hint,
                  "Plays the notes you hold in 16 levels or on a MIDI keyboard, or the pad's step notes. Hold keeps the "
                  "last chord going.");
    hint.setJustificationType (juce::Justification::topLeft);
    // Keeps the letters at full width; a JUCE label may otherwise squeeze its text sideways to
    // make it fit.
    hint.setMinimumHorizontalScale (1.0f);
    onKey.setTooltip ("The arpeggiator for this pad");
    holdKey.setTooltip ("Hold: the last chord keeps playing after you let go");
    gate.setTooltip ("How long each note plays, as a share of the rate");
    printButton.setTooltip ("Write what the arpeggiator plays into the pad's pattern (steps, pitch, length), then turn it off");

    // The flip works on the stored flag, not on what the key shows; refresh() then lights the key
    // from the result. The hold key does the same.
    onKey.onClick = [this] {
        edit ([] (arp::Settings& a) { a.on = ! a.on; });
        refresh();
    };
    holdKey.onClick = [this] {
        edit ([] (arp::Settings& a) { a.hold = ! a.hold; });
        refresh();
    };
    // The position in the row of choices is cast straight to arp::Rate, so the captions in the
    // header must stay in the enum's order.
    rate.onChange = [this] (int n) { edit ([n] (arp::Settings& a) { a.rate = (arp::Rate) n; }); };
    // Choices count from 0 and octaves from 1: "2 oct" is choice 1 and is stored as 2. refresh()
    // subtracts the 1 again.
    octaves.onChange = [this] (int n) { edit ([n] (arp::Settings& a) { a.octaves = n + 1; }); };
    // Rounds to a whole percent before the edit is made, so 42.6 is stored as 43.
    gate.onChange = [this] (double v) { edit ([g = (int) std::nearbyint (v)] (arp::Settings& a) { a.gate = g; }); };
    typing.add (gate.typedFields());
    patternButton.onClick = [this] { showMenu (patternMenu(), patternButton, &ArpPage::patternChosen); };
    scaleButton.onClick = [this] { showMenu (scaleMenu(), scaleButton, &ArpPage::scaleChosen); };
    rootButton.onClick = [this] { showMenu (rootMenu(), rootButton, &ArpPage::rootChosen); };
    // The refresh afterwards lets the "Arp on" key follow, since printing also turns the
    // arpeggiator off.
    printButton.onClick = [this] {
        studio.processing.printArp (studio.selection.selectedPad());
        refresh();
    };

    // The list type is spelled out because the controls have different classes and the compiler
    // could not deduce a common pointer type.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &onKey, &holdKey, &patternButton, &scaleButton,
                                                                        &rootButton, &rate, &octaves, &gate, &patternCaptionLabel,
                                                                        &rateCaption, &scaleCaption, &hint, &printButton })
        addAndMakeVisible (c);
}

ArpPage::~ArpPage() = default;

juce::String ArpPage::patternCaption (int pattern)
{
    return pattern >= 0 && pattern < arp::patternCount ? juce::String (patternCaptions[pattern]) : juce::String();
}

// Clamping keeps the lookup inside the table: -1 gives "C" and 14 gives "B".
juce::String ArpPage::rootName (int root)
{
    return rootNames[juce::jlimit (0, 11, root)];
}

// Looks the pad up on each call, so the result follows the selection.
const arp::Settings& ArpPage::settings() const
{
    return studio.selection.bank().pads[(size_t) studio.selection.selectedPad()].arp;
}

// The pad is looked up when the change is made, not when a control was set up. A choice from an
// open menu thus goes to the pad selected at the time of the pick.
void ArpPage::edit (std::function<void (arp::Settings&)> change)
{
    studio.edits.editArp (studio.selection.selectedPad(), change);
}

juce::PopupMenu ArpPage::patternMenu() const
{
    juce::PopupMenu menu;
    // Item numbers start at 1 because JUCE reports 0 for a menu closed without a choice.
    for (int p = 0; p < arp::patternCount; ++p)
        menu.addItem (p + 1, patternCaptions[p], true, p == (int) settings().pattern);
    return menu;
}

juce::PopupMenu ArpPage::scaleMenu() const
{
    juce::PopupMenu menu;
    for (int s = 0; s < arp::scaleCount; ++s)
        menu.addItem (s + 1, arp::scaleNames[s], true, s == settings().scale);
    return menu;
}

juce::PopupMenu ArpPage::rootMenu() const
{
    juce::PopupMenu menu;
    for (int r = 0; r < 12; ++r)
        menu.addItem (r + 1, rootNames[r], true, r == settings().root);
    return menu;
}

// The range check drops the 0 of a dismissed menu and keeps the cast within the enum. Result 3
// stores pattern 2, "Up-down".
void ArpPage::patternChosen (int d)
{
    if (d >= 1 && d <= arp::patternCount)
        edit ([d] (arp::Settings& a) { a.pattern = (arp::Pattern) (d - 1); });
    refresh();
}

void ArpPage::scaleChosen (int d)
{
    if (d >= 1 && d <= arp::scaleCount)
        edit ([d] (arp::Settings& a) { a.scale = d - 1; });
    refresh();
}

void ArpPage::rootChosen (int d)
{
    // Result 10 stores root 9, which is "A".
    if (d >= 1 && d <= 12)
        edit ([d] (arp::Settings& a) { a.root = d - 1; });
    refresh();
}

// Returns at once; the choice arrives later through the member function given as `chosen`, which
// lets the three menus share this code.
void ArpPage::showMenu (juce::PopupMenu menu, juce::Component& at, void (ArpPage::*chosen) (int))
{
    // The page may be deleted while the menu is open. The safe pointer then turns null and the
    // result is dropped, where a captured `this` would dangle.
    juce::Component::SafePointer<ArpPage> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&at), [self, chosen] (int d) {
        if (self != nullptr)
            (self.getComponent()->*chosen) (d);
    });
}

void ArpPage::refresh()
{
    const auto& pad = studio.selection.bank().pads[(size_t) studio.selection.selectedPad()];
    const auto& a = pad.arp;
    onKey.setLit (a.on);
    holdKey.setLit (a.hold);
    patternButton.setTitle (patternCaption ((int) a.pattern));
    // A stored scale outside the table gives an empty caption instead of a read past its end.
    scaleButton.setTitle (a.scale >= 0 && a.scale < arp::scaleCount ? juce::String (arp::scaleNames[a.scale]) : juce::String());
    rootButton.setTitle ("Root " + rootName (a.root));
    // Scale 0 greys out the root button, but the root stays stored and in the caption.
    rootButton.setEnabled (a.scale != 0);
    // A rate outside the choices leaves the previous one selected.
    if ((int) a.rate >= 0 && (int) a.rate < arp::rateCount)
        rate.setSelected ((int) a.rate);
    octaves.setSelected (a.octaves - 1);
    gate.setValue (a.gate);
    // A pad with neither sample nor instrument disables the whole page, children included. The
    // root button's own flag is kept apart from this and counts again once the page is enabled.
    setEnabled (pad.sample.isNotEmpty() || pad.instrument);
}

// Cuts strips off the top in reading order. All of them need 322 pixels; on a shorter page the
// strips run out and the lowest controls shrink to nothing.
void ArpPage::resized()
{
    auto area = getLocalBounds();
    const int w = area.getWidth();
    auto row = area.removeFromTop (26);
    // At a width of 200 both keys get 97 pixels, with 6 between them.
    onKey.setBounds (row.removeFromLeft (juce::jmin (w / 2 - 3, w)));
    row.removeFromLeft (6);
    holdKey.setBounds (row);
    area.removeFromTop (10);
    patternCaptionLabel.setBounds (area.removeFromTop (14));
    patternButton.setBounds (area.removeFromTop (28));
    area.removeFromTop (10);
    rateCaption.setBounds (area.removeFromTop (14));
    rate.setBounds (area.removeFromTop (24));
    area.removeFromTop (6);
    row = area.removeFromTop (40);
    gate.setBounds (row.removeFromLeft (juce::jmin (90, w)));
    row.removeFromLeft (8);
    // Centres the 24 pixel choices beside the 40 pixel gate box, leaving 8 above and below.
    octaves.setBounds (row.withTrimmedTop ((row.getHeight() - 24) / 2).withHeight (juce::jmin (24, row.getHeight())));
    area.removeFromTop (10);
    scaleCaption.setBounds (area.removeFromTop (14));
    row = area.removeFromTop (28);
    // The root button takes its width first, up to 90, and the scale button gets the rest.
    rootButton.setBounds (row.removeFromRight (juce::jmin (90, row.getWidth())));
    row.removeFromRight (6);
    scaleButton.setBounds (row);
    area.removeFromTop (12);
    printButton.setBounds (area.removeFromTop (30));
    area.removeFromTop (8);
    hint.setBounds (area.removeFromTop (48));
}
}
