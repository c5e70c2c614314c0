// The bus page's effect chain: three slots, the slot menu and the chain menu with the
// built-in and saved chains.
#include "sampler_ui/BusPage.h"
#include "studio/KitEdits.h"
#include "studio/PadSelection.h"
#include "studio/SoundProcessing.h"
#include "studio/StudioFiles.h"
#include "ui/FieldDialog.h"

namespace sm = ombrex::sampler;
using sm::EffectKind;

namespace samplerui
{
namespace
{
// These share one menu with the effect kinds, whose ids are kind + 1 and so start at 2. That
// leaves 1 free for Remove, and the moves sit at 100 and 101, above the kinds as long as there are
// fewer than 100 of them.
constexpr int moveLeftItem = 100, moveRightItem = 101, removeItem = 1;

/** The chain menu's item ids: the fixed items first, then the built-in presets, then the
    saved chains and their deletes, each run placed after the last, so that no number of
    saved chains reaches another item's id. */
struct ChainMenuIds
{
    // Ids start at 1 because a JUCE popup menu reports 0 when it is dismissed without a choice.
    static constexpr int save = 1, clear = 2, resample = 3;
    int presets = 0, saved = 0;

    // The 4 is one past the last fixed id. With six presets and two saved chains, the presets take
    // 4 to 9, the saved chains 10 and 11, and their deletes 12 and 13.
    int preset (int i) const noexcept { return 4 + i; }
    int savedChain (int i) const noexcept { return 4 + presets + i; }
    int remove (int i) const noexcept { return 4 + presets + saved + i; }

    /// Which of `count` items starting at `first` the result is, or -1.
    static int indexIn (int result, int first, int count) noexcept
    {
        // A dismissed menu's 0 lies below every run, and an empty run matches nothing, so both
        // give -1.
        return result >= first && result - first < count ? result - first : -1;
    }
};
}

// Sets only what stays the same for the slot's position. buildSlots() attaches the callbacks, and
// refreshSlots() fills in the values and the captions that depend on the effect kind.
BusPage::Slot::Slot (int position) : kind ("Empty", std::nullopt, juce::Colour (0xffebebeb))
{
    kind.setTextHeight (11.5f);
    kind.setCaps (false);
    kind.setTooltip ("Effect " + juce::String (position + 1) + " of the chain: click to pick one");
    on.setTooltip ("Switch this effect on or off");
    // The knobs' captions follow the kind; their titles say which slot they belong to.
    const auto effect = "Effect " + juce::String (position + 1);
    on.setTitle (effect + " on");
    amount.setTitle (effect + " amount");
    tone.setTitle (effect + " tone");
    mix.setTitle (effect + " mix");
    for (auto* k : { &amount, &tone, &mix })
        k->setMaxDiameter (26.0f);
    amount.setAccent (Theme::fx);
    tone.setAccent (Theme::fx);
    mix.setAccent (Theme::textSecondary);
    amount.setDefaultValue (0.5);
    tone.setDefaultValue (0.5);
    mix.setDefaultValue (1.0);
}

// Built on the first call and kept for the rest of the run, so references to it stay valid. The
// position in this list is the preset's offset in the chain menu, and chainChosen() uses it to
// find the chain again. Shorter chains fill their remaining slots with EffectKind::none.
const std::vector<sm::ChainPreset>& BusPage::chainPresets()
{
    static const std::vector<sm::ChainPreset> presets {
        { "Dusty",
          { sm::Effect { EffectKind::crush, 0.35, 0.25, 1.0 }, sm::Effect { EffectKind::filter, 0.32, 0.2, 1.0 },
            sm::Effect { EffectKind::compressor, 0.5, 0.4, 1.0 } } },
        { "Dub echo",
          { sm::Effect { EffectKind::filter, 0.62, 0.3, 1.0 }, sm::Effect { EffectKind::echo, 0.6, 0.4, 0.45 },
            sm::Effect { EffectKind::reverb, 0.6, 0.5, 0.3 } } },
        { "Tape",
          { sm::Effect { EffectKind::wobble, 0.35, 0.25, 1.0 }, sm::Effect { EffectKind::drive, 0.3, 0.4, 1.0 },
            sm::Effect { EffectKind::filter, 0.4, 0.1, 1.0 } } },
        { "Stutter",
          { sm::Effect { EffectKind::stutter, 0.85, 0.3, 1.0 }, sm::Effect { EffectKind::filter, 0.55, 0.3, 1.0 },
            sm::Effect { EffectKind::none, 0.5, 0.5, 1.0 } } },
        { "Space",
          { sm::Effect { EffectKind::chorus, 0.5, 0.25, 0.5 }, sm::Effect { EffectKind::reverb, 0.85, 0.3, 0.45 },
            sm::Effect { EffectKind::none, 0.5, 0.5, 1.0 } } },
        { "Grit",
          { sm::Effect { EffectKind::drive, 0.6, 0.6, 1.0 }, sm::Effect { EffectKind::compressor, 0.6, 0.3, 1.0 },
            sm::Effect { EffectKind::phaser, 0.5, 0.2, 0.4 } } },
    };
    return presets;
}

// Must name the same kinds that have a beat table in toneCaption(): refreshSlots() uses it to
// choose between showing the note length and a percentage in the tone tooltip.
bool BusPage::tempoSynced (EffectKind kind)
{
    return kind == EffectKind::stutter || kind == EffectKind::echo;
}

juce::String BusPage::toneCaption (const sm::Effect& e)
{
    // A stored tone outside 0 to 1 would otherwise index before or beyond the beat tables below.
    const double t = juce::jlimit (0.0, 1.0, e.tone);
    if (e.kind == EffectKind::stutter)
    {
        // Five equal steps: a tone of 0.5 gives floor (2.5) = 2, half a beat. A tone of exactly 1
        // gives 5, one past the end, so the result is held at 4.
        static constexpr double beats[] = { 0.125, 0.25, 0.5, 1, 2 };
        return sm::noteName (beats[juce::jmin ((int) std::floor (5 * t), 4)]);
    }
    if (e.kind == EffectKind::echo)
    {
        // Six equal steps here: a tone of 0.4 gives floor (2.4) = 2, three quarters of a beat, and
        // a tone of 1 is held at 5.
        static constexpr double beats[] = { 0.25, 0.5, 0.75, 1, 1.5, 2 };
        return sm::noteName (beats[juce::jmin ((int) std::floor (6 * t), 5)]);
    }
    return sm::effectParamNames (e.kind).second;
}

void BusPage::buildSlots()
{
    for (int n = 0; n < sm::chainLength; ++n)
    {
        slots[(size_t) n] = std::make_unique<Slot> (n);
        auto& slot = *slots[(size_t) n];
        // Captures the slot number but reads `selected` when the edit happens, so the same
        // controls serve whichever bus is selected then. With a selection at or past busCount the
        // edit is dropped.
        const auto effectEdit = [this, n] (std::function<void (sm::Effect&)> change) {
            if (selected < sm::busCount)
                studio.kitEdits.editEffect (selected, n, change);
        };
        slot.kind.onClick = [this, n] { showKindMenu (n); };
        // Flips the stored flag, not the button's own state; refreshSlots() lights the button from
        // the kit.
        slot.on.onClick = [effectEdit] { effectEdit ([] (sm::Effect& e) { e.on = ! e.on; }); };
        // The target numbers the slots of all buses in one run: with three slots to a chain, slot
        // 1 of bus 2 is 2 * 3 + 1 = 7. It is given as a function so that it follows the selected
        // bus.
        learnable (
            slot.amount, { studio.kitEdits, studio.automation, studio.padEngine },
            [this, n] {
                return sm::ModTarget { sm::ModTargetKind::effectAmount, selected * sm::chainLength + n };
            },
            [effectEdit] (double p) { effectEdit ([p] (sm::Effect& e) { e.amount = p; }); });
        slot.tone.onChange = [effectEdit] (double p) { effectEdit ([p] (sm::Effect& e) { e.tone = p; }); };
        slot.mix.onChange = [effectEdit] (double p) { effectEdit ([p] (sm::Effect& e) { e.mix = p; }); };
        for (juce::Component* c :
             std::initializer_list<juce::Component*> { &slot.kind, &slot.on, &slot.amount, &slot.tone, &slot.mix })
            addAndMakeVisible (c);
    }
    chainButton.setCaps (false);
    chainButton.setTooltip ("Chain presets, your saved chains, and resampling a pad through this chain");
    chainButton.onClick = [this] { showChainMenu(); };
    addAndMakeVisible (chainButton);
}

// Copies the selected bus's stored chain into the controls. It has to run after buildSlots(),
// which creates the slots it dereferences.
void BusPage::refreshSlots()
{
    const auto& chain = studio.kit.buses[(size_t) selected].chain;
    for (int n = 0; n < sm::chainLength; ++n)
    {
        auto& slot = *slots[(size_t) n];
        const auto& e = chain[(size_t) n];
        const auto title = juce::String (n + 1) + "  " + sm::effectName (e.kind);
        if (slot.kind.getTitleText() != title)
            slot.kind.setTitle (title);
        slot.kind.setAccent (juce::Colour (0xffebebeb));
        slot.kind.repaint();
        const auto names = sm::effectParamNames (e.kind);
        const auto toneText = toneCaption (e);
        slot.amount.setLabel (names.first);
        slot.tone.setLabel (toneText);
        slot.amount.setValue (e.amount, false);
        slot.tone.setValue (e.tone, false);
        slot.mix.setValue (e.mix, false);
        slot.amount.setTooltip (names.first + " " + percent (e.amount));
        // A tempo-synced kind shows its note length here, since the raw percentage would not tell
        // which step of the beat table is in use.
        slot.tone.setTooltip (names.second + " " + (tempoSynced (e.kind) ? toneText + " (follows the tempo)" : percent (e.tone)));
        slot.mix.setTooltip ("Mix " + percent (e.mix));
        const bool filled = e.kind != EffectKind::none;
        slot.on.setLit (filled && e.on);
        // An empty slot keeps only its kind button, which is the way to fill it. The other
        // controls are also hidden when the selection is at or past busCount, where effectEdit
        // would ignore them.
        const bool show = filled && selected < sm::busCount;
        for (juce::Component* c : std::initializer_list<juce::Component*> { &slot.on, &slot.amount, &slot.tone, &slot.mix })
            c->setVisible (show);
        slot.amount.repaint();
        slot.tone.repaint();
    }
}

// Gives each slot a third of R, with the kind button above the on button at the left and three
// knobs beside them. All sizes are held to what is left, so a small area yields empty bounds
// instead of negative ones.
void BusPage::layoutSlots (juce::Rectangle<int> area, int R)
{
    area.removeFromTop (juce::jmin (area.getHeight(), 4));
    const int Q = area.getHeight(), y0 = area.getY();
    for (auto& s : slots)
    {
        const int Z = juce::jmin (area.getWidth(), R / 3);
        const int x = area.getX();
        area.removeFromLeft (Z);
        const int a = juce::jmax (Z - 10, 0);
        // Narrow columns give the buttons up to 70 pixels, wider ones a third up to 104. With R =
        // 600 a column is 200, a is 190, b is 70, and each knob gets 40.
        const int b = Z < 220 ? juce::jmin (a, 70) : juce::jmin (a / 3, 104);
        // Splits the height just below the middle. With Q = 60, g is 32: the kind button is 28
        // high, and the on button starts at 35 and is 22 high.
        const int g = juce::jmin (Q / 2 + 2, Q);
        s->kind.setBounds (x, y0 + 4, b, juce::jmax (g - 4, 0));
        s->on.setBounds (x, y0 + g + 3, juce::jmin (b, 48), juce::jmax (Q - g - 6, 0));
        const int c = a - b;
        s->amount.setBounds (x + b, y0, c / 3, Q);
        s->tone.setBounds (x + b + c / 3, y0, c / 3, Q);
        // The mix knob takes the pixels lost in the division: for c = 194 the widths are 64, 64
        // and 66.
        s->mix.setBounds (x + b + 2 * (c / 3), y0, c - 2 * (c / 3), Q);
    }
}

juce::PopupMenu BusPage::kindMenu (int n) const
{
    // With no editable bus selected the kind counts as none, which greys out Remove.
    const auto k = selected < sm::busCount ? studio.kit.buses[(size_t) selected].chain[(size_t) juce::jlimit (0, 2, n)].kind
                                           : EffectKind::none;
    juce::PopupMenu menu;
    // Starts at 1 to leave out the empty kind, which is reached through Remove instead.
    // kindChosen() undoes the + 1.
    for (int kind = 1; kind < sm::effectKindCount; ++kind)
        menu.addItem (kind + 1, sm::effectName ((EffectKind) kind), true, kind == (int) k);
    menu.addSeparator();
    menu.addItem (moveLeftItem, "Move left", n > 0);
    menu.addItem (moveRightItem, "Move right", n < sm::chainLength - 1);
    menu.addItem (removeItem, "Remove", k != EffectKind::none);
    return menu;
}

// The menu is asynchronous, so the page may be deleted while it is open; the safe pointer is then
// null and the choice is dropped.
void BusPage::showKindMenu (int n)
{
    juce::Component::SafePointer<BusPage> self (this);
    kindMenu (n).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&slots[(size_t) n]->kind), [self, n] (int r) {
        if (self != nullptr)
            self->kindChosen (n, r);
    });
}

// Checks the selection again because it is read now, not when the menu opened. A dismissed menu's
// 0 matches no branch. For a choice from the menu, n - 1 and n + 1 stay inside the chain, since
// kindMenu() disables the moves at either end.
void BusPage::kindChosen (int n, int r)
{
    if (selected >= sm::busCount || n < 0 || n >= sm::chainLength)
        return;
    auto& edits = studio.kitEdits;
    if (r == moveLeftItem)
        edits.moveEffect (selected, n, n - 1);
    else if (r == moveRightItem)
        edits.moveEffect (selected, n, n + 1);
    else if (r == removeItem)
        edits.setEffectKind (selected, n, EffectKind::none);
    else if (r >= 2 && r <= sm::effectKindCount)
        edits.setEffectKind (selected, n, (EffectKind) (r - 1));
}

// Ids depend on how many saved chains there are, so chainChosen() must be given the same list that
// built this menu.
juce::PopupMenu BusPage::chainMenu (const std::vector<sm::ChainPreset>& saved) const
{
    juce::PopupMenu presets, yours, remove;
    const auto& builtIn = chainPresets();
    const ChainMenuIds ids { (int) builtIn.size(), (int) saved.size() };
    for (int i = 0; i < (int) builtIn.size(); ++i)
        presets.addItem (ids.preset (i), builtIn[(size_t) i].name);
    for (int i = 0; i < (int) saved.size(); ++i)
    {
        yours.addItem (ids.savedChain (i), saved[(size_t) i].name);
        remove.addItem (ids.remove (i), saved[(size_t) i].name);
    }
    // Delete is nested under the saved chains and uses its own run of ids. Without saved chains
    // the whole submenu is disabled.
    if (! saved.empty())
    {
        yours.addSeparator();
        yours.addSubMenu ("Delete", remove);
    }
    juce::PopupMenu menu;
    menu.addSubMenu ("Presets", presets);
    menu.addSubMenu ("Your chains", yours, ! saved.empty());
    menu.addItem (ChainMenuIds::save, juce::String ("Save this chain") + juce::String::charToString (0x2026));
    menu.addItem (ChainMenuIds::clear, "Clear the chain");
    menu.addSeparator();
    const int p = studio.selection.selectedPad();
    const auto& pad = studio.selection.bank().pads[(size_t) p];
    // Offered only when the selected pad has a sample or an instrument to play through the chain.
    menu.addItem (ChainMenuIds::resample, "Resample pad " + juce::String (p + 1) + " through its bus",
                  pad.sample.isNotEmpty() || pad.instrument);
    return menu;
}

// Reads the saved chains once and hands the callback a copy, so the chosen id refers to the list
// the user saw even if the stored chains change while the menu is open.
void BusPage::showChainMenu()
{
    auto saved = studio.files.savedChains();
    juce::Component::SafePointer<BusPage> self (this);
    chainMenu (saved).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&chainButton), [self, saved] (int r) {
        if (self != nullptr)
            self->chainChosen (r, saved);
    });
}

// Rebuilds the id ranges from the two list sizes and maps the result back to an index. With six
// presets and two saved chains, 11 is not a preset (11 - 4 = 7), so it loads saved chain 1, and 12
// deletes saved chain 0. The ranges do not overlap, and 0 from a dismissed menu matches none of
// them.
void BusPage::chainChosen (int r, const std::vector<sm::ChainPreset>& saved)
{
    const auto& builtIn = chainPresets();
    const ChainMenuIds ids { (int) builtIn.size(), (int) saved.size() };
    auto& edits = studio.kitEdits;
    if (const int i = ChainMenuIds::indexIn (r, ids.preset (0), ids.presets); i >= 0)
        edits.loadChain (selected, builtIn[(size_t) i].chain);
    else if (const int k = ChainMenuIds::indexIn (r, ids.savedChain (0), ids.saved); k >= 0)
        edits.loadChain (selected, saved[(size_t) k].chain);
    else if (r == ChainMenuIds::clear)
        edits.loadChain (selected, sm::Chain {});
    else if (r == ChainMenuIds::resample)
        studio.processing.resampleThroughChain (studio.selection.selectedPad());
    else if (r == ChainMenuIds::save && selected < sm::busCount)
        askChainName();
    else if (const int d = ChainMenuIds::indexIn (r, ids.remove (0), ids.saved); d >= 0)
        studio.files.deleteChain (saved[(size_t) d].name);
}

void BusPage::askChainName()
{
    // Fixed before the dialog opens, so the chain saved belongs to the bus named in the prompt
    // even if the selection moves meanwhile.
    const int bus = selected;
    const auto& name = studio.kit.buses[(size_t) bus].name;
    auto* window = new juce::AlertWindow ("Save chain", "A name for " + name + "'s chain:", juce::MessageBoxIconType::NoIcon);
    window->addTextEditor ("name", name + " chain");
    FieldDialog::addButtons (*window, "Save");
    juce::Component::SafePointer<BusPage> self (this);
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    // Only a result of 1 saves. The page and the window can each be gone by the time this runs,
    // and the name is read from the window, so both are checked. The chain is read now, so it
    // includes edits made while the dialog was open.
    FieldDialog::enterModal (*window, juce::ModalCallbackFunction::create ([self, safeWindow, bus] (int result) {
        if (result != 1 || self == nullptr || safeWindow == nullptr || bus >= sm::busCount)
            return;
        auto& studio = self->studio;
        studio.files.saveChain (safeWindow->getTextEditorContents ("name"), studio.kit.buses[(size_t) bus].chain);
    }),
                             true);
}
}
