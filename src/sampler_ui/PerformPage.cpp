/*
 * Lets the user play an effect by holding and moving a point on a pad, and store, recall and
 * crossfade between scenes. Mouse input on the pad goes straight to the playing object as two
 * values from 0 to 1, while clicks and menus on the scene keys become calls on the scene store.
 * The page holds no copy of the scenes: refresh reads the kit and the store and updates keys,
 * badges, buttons and fader from them. Menus open asynchronously, so their results come back
 * through safe pointers.
 */
#include "sampler_ui/PerformPage.h"
#include "sampler_engine/PadEngine.h"
#include "studio/PadPlaying.h"
#include "studio/StudioScenes.h"
#include "ui/Restyle.h"

namespace sm = ombrex::sampler;

namespace samplerui
{
namespace
{
// The ids start at 1 because a JUCE menu returns 0 when it is dismissed.
constexpr int sceneSaveItem = 1, sceneRecallItem = 2, sceneFromItem = 3, sceneToItem = 4, sceneClearItem = 5;
}

PerformPage::XYPad::XYPad (PadPlaying& p) : playing (p)
{
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
}

void PerformPage::XYPad::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();
    g.setColour (Theme::background.withAlpha ((juce::uint8) 0xb2));
    g.fillRoundedRectangle (b, 10.0f);
    g.setColour (Theme::border);
    g.drawRoundedRectangle (b.reduced (0.5f), 10.0f, 1.0f);
    for (int j = 1; j <= 3; ++j)
    {
        // The middle line of each direction is drawn stronger than the quarter lines. The casts
        // below put the lines on whole pixels: at a width of 250 the first goes to 62, not 62.5.
        g.setColour (juce::Colours::white.withAlpha (j == 2 ? 0.12f : 0.05f));
        g.fillRect ((float) (int) (j * w / 4), 0.0f, 1.0f, h);
        g.fillRect (0.0f, (float) (int) (j * h / 4), w, 1.0f);
    }
    const auto labels = b.reduced (8.0f);
    g.setColour (Theme::textMuted);
    g.setFont (Theme::font (8.5f, Theme::ExtraBold));
    g.drawText ("LOW-PASS", labels, juce::Justification::bottomLeft);
    g.drawText ("HIGH-PASS", labels, juce::Justification::bottomRight);
    g.drawText ("ECHO + REVERB", labels, juce::Justification::centredTop);
    if (held)
    {
        // y grows upwards in the stored value but downwards on screen, so it is flipped back here.
        // With y at 0.75 and a height of 200 the point is drawn 50 pixels from the top.
        const juce::Point<float> at (x * w, (1 - y) * h);
        g.setColour (Theme::actionRed.withAlpha ((juce::uint8) 0x4c));
        g.fillEllipse (juce::Rectangle<float> (44.0f, 44.0f).withCentre (at));
        g.setColour (Theme::actionRed);
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (at));
    }
    else
    {
        g.setColour (Theme::textMuted);
        g.setFont (Theme::font (11.5f, Theme::Regular));
        g.drawFittedText ("Hold and move", b.reduced (20.0f).toNearestInt(), juce::Justification::centred, 2);
    }
}

void PerformPage::XYPad::mouseDown (const juce::MouseEvent& e)
{
    // Passing the press on to mouseDrag makes the effect start at once, before the mouse has
    // moved.
    held = true;
    mouseDrag (e);
}

void PerformPage::XYPad::mouseDrag (const juce::MouseEvent& e)
{
    // The limits hold the point at the edge when the drag leaves the pad, and the jmax avoids a
    // division by zero while the pad has no size.
    x = juce::jlimit (0.0f, 1.0f, e.position.x / (float) juce::jmax (1, getWidth()));
    y = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) juce::jmax (1, getHeight()));
    playing.setXY (true, x, y);
    repaint();
}

void PerformPage::XYPad::mouseUp (const juce::MouseEvent&)
{
    // The last position is sent along with the release, so x and y keep their values and only the
    // held state changes.
    held = false;
    playing.setXY (false, x, y);
    repaint();
}

PerformPage::SceneKey::SceneKey (int i) : Toggle (juce::String (i + 1), Theme::deckB), index (i)
{
    setTextHeight (12.0f);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Scene " + juce::String (i + 1) + ": the buses, effects and modulators (Shift-click saves over it)");
}

void PerformPage::SceneKey::mouseDown (const juce::MouseEvent& e)
{
    // A menu click returns before the base class sees it, so it can't also count as a normal
    // click, which would save or recall the scene.
    if (e.mods.isPopupMenu())
    {
        if (onMenu)
            onMenu (index);
        return;
    }
    Toggle::mouseDown (e);
}

void PerformPage::SceneKey::setBadge (const juce::String& b)
{
    ui::restyle (*this, badgeText, b);
}

void PerformPage::SceneKey::paintOverChildren (juce::Graphics& g)
{
    if (badgeText.isEmpty())
        return;
    g.setColour (Theme::textPrimary);
    g.setFont (Theme::font (8.5f, Theme::ExtraBold));
    g.drawText (badgeText, getLocalBounds().reduced (6, 4), juce::Justification::topRight);
}

PerformPage::PerformPage (const Parts& s) : studio (s)
{
    pad = std::make_unique<XYPad> (studio.playing);
    busRow.setKeyTooltips ("Which bus the XY effect plays on (All: the whole kit)");
    caption (xyCaption, "XY effect on");
    caption (scenesCaption, "Scenes: click an empty one to save, a saved one to recall (right-click for more)");
    caption (fadeCaption, "Crossfade");
    fadeCaption.setTitle ("Crossfade caption"); // names the label for a screen reader and the UI script
    for (int i = 0; i < sm::sceneCount; ++i)
    {
        auto* key = scenes.add (new SceneKey (i));
        // The Shift key is read at the moment of the click and decides between saving and
        // recalling.
        key->onClick = [this, i] { sceneClicked (i, juce::ModifierKeys::currentModifiers.isShiftDown()); };
        key->onMenu = [this] (int slot) {
            juce::Component::SafePointer<PerformPage> self (this);
            sceneMenu (slot).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (scenes[slot]), [self, slot] (int r) {
                if (self != nullptr)
                    self->sceneMenuChosen (slot, r);
            });
        };
        addAndMakeVisible (key);
    }
    aButton.setCaps (false);
    bButton.setCaps (false);
    aButton.setTooltip ("The scene at the crossfader's left");
    bButton.setTooltip ("The scene at the crossfader's right");
    for (auto* button : { &aButton, &bButton })
    {
        // One loop serves both buttons; the flag tells the callbacks which end of the crossfade
        // was clicked.
        const bool a = button == &aButton;
        button->onClick = [this, a, button] {
            juce::Component::SafePointer<PerformPage> self (this);
            // The menu ids are the slot plus 1, so 0 can mean dismissed and r - 1 gives the slot
            // back.
            sceneChoiceMenu (a).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (button), [self, a] (int r) {
                if (self != nullptr && r > 0)
                    self->sceneChosen (a, r - 1);
            });
        };
    }
    fader.setCapColour (Theme::actionRed);
    // The fader runs from -1 to 1 and the scene fade from 0 to 1, so 0.5 becomes 0.75. refresh
    // does the reverse.
    fader.onChange = [this] (double v) { studio.scenes.setSceneFade ((1.0 + v) / 2.0); };
    busRow.onChange = [this] (int n) { busChosen (n); };

    for (juce::Component* c : std::initializer_list<juce::Component*> { pad.get(), &busRow, &xyCaption, &scenesCaption,
                                                                        &fadeCaption, &aButton, &bButton, &fader })
        addAndMakeVisible (c);
    // Comes last because it reads and updates the keys and controls created above.
    refresh();
}

PerformPage::~PerformPage() = default;

void PerformPage::busChosen (int n)
{
    // The first key stands for the whole kit and gives -1; the bus keys after it give 0 and up.
    // refresh adds the 1 back.
    studio.playing.setXYBus (n - 1);
}

// An empty slot is saved into, a used one is recalled, and Shift saves in both cases, replacing
// what was there.
void PerformPage::sceneClicked (int slot, bool shift)
{
    auto& scenesOf = studio.scenes;
    if (shift || ! studio.kit.scenes[(size_t) slot].used)
        scenesOf.saveScene (slot);
    else
        scenesOf.recallScene (slot);
}

juce::PopupMenu PerformPage::sceneChoiceMenu (bool a) const
{
    const auto& scenes = studio.kit.scenes;
    const int current = a ? studio.scenes.sceneA() : studio.scenes.sceneB();
    juce::PopupMenu menu;
    for (int i = 0; i < sm::sceneCount; ++i)
        menu.addItem (i + 1, "Scene " + juce::String (i + 1) + (scenes[(size_t) i].used ? "" : " (empty)"),
                      scenes[(size_t) i].used, i == current);
    return menu;
}

// Puts a scene at one end of the crossfade and leaves the other end as it is. The fade then moves
// to the end just chosen, 0 for A and 1 for B.
void PerformPage::sceneChosen (bool a, int slot)
{
    auto& s = studio.scenes;
    if (slot < 0 || slot >= sm::sceneCount)
        return;
    if (a)
        s.setFadeSlots (slot, s.sceneB());
    else
        s.setFadeSlots (s.sceneA(), slot);
    s.setFadePosition (a ? 0.0 : 1.0);
    refresh();
}

juce::PopupMenu PerformPage::sceneMenu (int slot) const
{
    const bool used = studio.kit.scenes[(size_t) slot].used;
    juce::PopupMenu menu;
    menu.addItem (sceneSaveItem, used ? "Save over it" : "Save here");
    menu.addItem (sceneRecallItem, "Recall", used);
    menu.addSeparator();
    menu.addItem (sceneFromItem, "Crossfade from it (A)", used);
    menu.addItem (sceneToItem, "Crossfade to it (B)", used);
    menu.addSeparator();
    menu.addItem (sceneClearItem, "Clear", used);
    return menu;
}

void PerformPage::sceneMenuChosen (int slot, int item)
{
    auto& s = studio.scenes;
    switch (item)
    {
        case sceneSaveItem:
            s.saveScene (slot);
            break;
        case sceneRecallItem:
            s.recallScene (slot);
            break;
        case sceneFromItem:
            sceneChosen (true, slot);
            break;
        case sceneToItem:
            sceneChosen (false, slot);
            break;
        case sceneClearItem:
            s.clearScene (slot);
            break;
        default:
            break;
    }
}

void PerformPage::refresh()
{
    const auto& kit = studio.kit;
    busRow.setSelected (studio.playing.xyBus() + 1);
    for (int b = 0; b < sm::busCount; ++b)
        busRow.setCaption (b + 1, kit.buses[(size_t) b].name);
    const auto& s = studio.scenes;
    for (auto* key : scenes)
    {
        key->setLit (kit.scenes[(size_t) key->index].used);
        // If both ends use the same scene, its key shows only "A".
        key->setBadge (key->index == s.sceneA() ? "A" : key->index == s.sceneB() ? "B" : "");
    }
    aButton.setTitle ("A: Scene " + juce::String (s.sceneA() + 1));
    bButton.setTitle ("B: Scene " + juce::String (s.sceneB() + 1));
    // A crossfade needs two different scenes that have both been saved; otherwise the fader is
    // disabled and the caption says what to do.
    const bool fades = s.sceneA() != s.sceneB() && kit.scenes[(size_t) s.sceneA()].used && kit.scenes[(size_t) s.sceneB()].used;
    fader.setEnabled (fades);
    const double position = juce::jlimit (-1.0, 1.0, s.sceneFade() * 2 - 1);
    // The fader is only touched when the position differs, which spares a repaint on every other
    // refresh.
    if (position != fader.getValue())
    {
        fader.setValue (position);
        fader.repaint();
    }
    fadeCaption.setText (fades ? "Crossfade" : "Crossfade: save two scenes first", juce::dontSendNotification);
}

void PerformPage::resized()
{
    const int W = getWidth(), H = getHeight();
    auto area = getLocalBounds();
    // The pad is as wide as the page is high, so it is square unless a quarter of the width is
    // less.
    pad->setBounds (area.removeFromLeft (juce::jmin (W / 4, H)));
    area.removeFromLeft (juce::jmin (12, area.getWidth()));
    auto busColumn = area.removeFromLeft (juce::jmin (230, area.getWidth() / 5));
    xyCaption.setBounds (busColumn.removeFromTop (20));
    busRow.setBounds (busColumn.removeFromTop (26));
    area.removeFromLeft (juce::jmin (20, area.getWidth()));
    auto fadeColumn = area.removeFromRight (juce::jmin (300, 2 * area.getWidth() / 5));
    auto column = area;
    scenesCaption.setBounds (column.getX(), 0, column.getWidth(), 20);
    // The 30 pixels are the caption space of 24 and the gap of 6 between two rows. A height of 100
    // gives rows of 35, at 24 and 65, which end exactly at the bottom.
    const int rowH = juce::jmin (44, (H - 30) / 2), slotW = column.getWidth() / 4;
    for (auto* key : scenes)
    {
        // Four keys to a row: index 5 lands in row 1, column 1.
        const int row = key->index / 4, col = key->index % 4;
        key->setBounds (column.getX() + col * slotW, 24 + row * (rowH + 6), juce::jmax (0, slotW - 6), juce::jmax (0, rowH));
    }
    fadeColumn.removeFromLeft (juce::jmin (20, fadeColumn.getWidth()));
    const int Wc = fadeColumn.getWidth();
    fadeCaption.setBounds (fadeColumn.getX(), 0, Wc, 20);
    // Each button gives up 4 pixels for the gap of 8 between them: a column of 280 gives 136, 8
    // and 136.
    aButton.setBounds (fadeColumn.getX(), 24, juce::jmax (0, Wc / 2 - 4), 28);
    bButton.setBounds (aButton.getRight() + 8, 24, juce::jmax (0, fadeColumn.getRight() - aButton.getRight() - 8), 28);
    fader.setBounds (fadeColumn.getX(), 60, Wc, juce::jmin (44, juce::jmax (0, H - 60)));
}
}
