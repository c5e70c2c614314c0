// The live decks screen's keyboard: which action each key asks for, and which keys
// are left to the components above the screen.
#include "decks_ui/DeckShortcuts.h"
#include <gtest/gtest.h>

namespace
{
using A = DeckShortcuts::Action;

// The text argument is the character the key types. It is left at 0 unless a case needs it, as
// with '?', which arrives as the '/' key with shift.
juce::KeyPress key (int code, int mods = 0, juce::juce_wchar text = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys (mods), text);
}

constexpr int shift = juce::ModifierKeys::shiftModifier;
}

TEST (DeckShortcuts, KeysToActions)
{
    // helpShown is part of the input because the same key can differ with it: Escape closes the
    // help when it is shown and asks for nothing when it is not, so the key is left to the
    // parents.
    struct Case
    {
        juce::KeyPress press;
        bool helpShown;
        A expected;
    };
    // Fields left out of an expected action keep their defaults, and {} stands for no action at
    // all. The number's meaning depends on the action. For pads it counts from 0: '4' is hot cue 3
    // of deck 0, and '0' is hot cue 3 of deck 1. Hot cues use four keys a deck, so '5' and '6' do
    // nothing alone, while stem pads use six, so shift with '5' is pad 4 and shift with '=' is pad
    // 5 of deck 1.
    const Case cases[] = {
        { key ('F'), false, { A::togglePlay, 0 } },
        { key ('f', shift), false, { A::togglePlay, 0 } },
        { key ('J'), false, { A::togglePlay, 1 } },
        { key (juce::KeyPress::spaceKey), false, { A::togglePlay, 0 } },
        { key (juce::KeyPress::spaceKey, shift), false, {} },
        { key ('D'), false, { A::cue, 0 } },
        { key ('D', shift), false, { A::setCue, 0 } },
        { key ('K', shift), false, { A::setCue, 1 } },
        { key ('S'), false, { A::sync, 0 } },
        { key ('L', shift), false, { A::toggleSyncLock, 1 } },
        { key ('V'), false, { A::playOnNextBeat, 0, 0.0 } },
        { key ('M', shift), false, { A::playOnNextBeat, 1, 1.0 } },
        { key ('G'), false, { A::toggleLoop, 0, 4.0 } },
        { key ('H', shift), false, { A::toggleLoop, 1, 4.0 } },
        { key ('Z'), false, { A::jog, 0, -12.0 } },
        { key ('X'), false, { A::jog, 0, 12.0 } },
        { key (','), false, { A::jog, 1, -12.0 } },
        { key ('.'), false, { A::jog, 1, 12.0 } },
        { key ('C'), false, { A::toggleCue, 0 } },
        { key ('/'), false, { A::toggleCue, 1 } },
        { key ('1'), false, { A::hotCue, 0, 0.0 } },
        { key ('4'), false, { A::hotCue, 0, 3.0 } },
        { key ('5'), false, {} },
        { key ('6'), false, {} },
        { key ('0'), false, { A::hotCue, 1, 3.0 } },
        { key ('-'), false, {} },
        { key ('='), false, {} },
        // Shift with the digit row, whether the keyboard reports the digit or its shifted sign.
        { key ('1', shift), false, { A::stemPad, 0, 0.0 } },
        { key ('!', shift), false, { A::stemPad, 0, 0.0 } },
        { key ('5', shift), false, { A::stemPad, 0, 4.0 } },
        { key ('^', shift), false, { A::stemPad, 0, 5.0 } },
        { key ('7', shift), false, { A::stemPad, 1, 0.0 } },
        { key ('&', shift), false, { A::stemPad, 1, 0.0 } },
        { key ('=', shift), false, { A::stemPad, 1, 5.0 } },
        { key ('+', shift), false, { A::stemPad, 1, 5.0 } },
        { key (juce::KeyPress::leftKey), false, { A::crossfaderStep, 0, -0.1 } },
        { key (juce::KeyPress::rightKey, shift), false, { A::crossfaderStep, 0, 0.1 } },
        { key (juce::KeyPress::downKey), false, { A::crossfaderCentre } },
        { key (juce::KeyPress::upKey), false, {} },
        { key ('Q'), false, { A::toggleMic } },
        { key ('T'), false, { A::talk } },
        { key ('/', shift, '?'), false, { A::toggleHelp } },
        { key ('/', shift, '?'), true, { A::toggleHelp } },
        { key (juce::KeyPress::escapeKey), true, { A::closeHelp } },
        { key (juce::KeyPress::escapeKey), false, {} },
        // Ctrl and Alt belong to the parents (Ctrl+3 switches screens).
        { key ('3', juce::ModifierKeys::ctrlModifier), false, {} },
        { key ('F', juce::ModifierKeys::altModifier), false, {} },
        { key ('Y'), false, {} },
    };
    // The table is checked in one pass with expectations rather than assertions, so one wrong key
    // does not hide the others.
    for (const auto& c : cases)
    {
        const auto got = DeckShortcuts::actionFor (c.press, c.helpShown);
        // The key's description is added to each failure because the line number is the same for
        // every row of the table.
        EXPECT_EQ (got.kind, c.expected.kind) << c.press.getTextDescription();
        // Deck and value are compared for every row, also where the action has no use for them:
        // such an action must leave both at their defaults.
        EXPECT_EQ (got.deck, c.expected.deck) << c.press.getTextDescription();
        EXPECT_DOUBLE_EQ (got.value, c.expected.value) << c.press.getTextDescription();
    }
}

TEST (DeckShortcuts, HelpTableNamesTheKeysTheTooltipsUse)
{
    const auto& rows = DeckShortcuts::rows();
    // The exact count makes a row added to or removed from the help table fail here, a reminder to
    // bring these checks into line with it.
    ASSERT_EQ (rows.size(), 17u);
    // The text is compared with its spacing, since the tooltips use the same strings; a key for
    // each deck is written with deck A's first.
    EXPECT_EQ (DeckShortcuts::keys (DeckShortcuts::Topic::play), "F  /  J");
    EXPECT_EQ (DeckShortcuts::keys (DeckShortcuts::Topic::microphone), "Q");
    EXPECT_EQ (DeckShortcuts::keys (DeckShortcuts::Topic::talk), "T (hold)");
    EXPECT_EQ (DeckShortcuts::keys (DeckShortcuts::Topic::help), "?");
    // What the table says the microphone and talk keys are is what the keyboard does.
    EXPECT_EQ (DeckShortcuts::actionFor (juce::KeyPress ('Q'), false).kind, A::toggleMic);
    // Ties the table to the keyboard: if either changed its key alone, the help would name a key
    // that does something else.
    EXPECT_EQ (DeckShortcuts::actionFor (juce::KeyPress ('T'), false).kind, A::talk);
}
