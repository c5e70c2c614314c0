/*
 * Holds the help texts of the decks screen's keyboard control and turns one key press into an
 * Action. The two halves share no data: actionFor() never reads the table, so a changed key has to
 * be edited in both places. actionFor() is a chain of tests where the first match returns, going
 * from modifiers and named keys to shifted characters, digits and letters, so the order of the
 * tests is part of the result.
 */
#include "decks_ui/DeckShortcuts.h"

namespace DeckShortcuts
{
const std::vector<Row>& rows()
{
    // Row order must follow Topic, because keys() uses the enum value as the index: Topic::loop is
    // 7 and has to find the "G  /  H" row. The table is static, so the references handed out stay
    // valid.
    static const std::vector<Row> table {
        { "F  /  J", "Play or pause deck A / B (Space also plays deck A)" },
        { "D  /  K", "Cue: back to the cue point (keeps playing if playing)" },
        { "Shift D  /  Shift K", "Set cue: make where the deck is now the cue point" },
        { "S  /  L", "Sync to the other deck" },
        { "Shift S  /  Shift L", "Sync lock: stays on and follows the other deck" },
        { "V  /  M", "Play on the other deck's next beat" },
        { "Shift V  /  Shift M", "Play on the other deck's next downbeat (bar)" },
        { "G  /  H", "Loop 4 beats on / off" },
        { "Z X  /  , .", "Nudge back / forward while playing (scrub when paused)" },
        { "C  /  /", "Headphone cue on / off" },
        { "1-4  /  7-0", "Hot cues 1-4 (set, or jump when set)" },
        { "Shift 1-6  /  Shift 7 8 9 0 - =", "Mute or unmute stem pads 1-6" },
        { "Left / Right", "Crossfader towards A / B" },
        { "Down", "Crossfader to the centre" },
        { "Q", "Microphone on / off" },
        { "T (hold)", "Talk: lower the music while held" },
        { "?", "Show or hide these shortcuts" },
    };
    return table;
}

const juce::String& keys (Topic topic)
{
    return rows()[(size_t) topic].keys;
}

Action actionFor (const juce::KeyPress& key, bool helpShown)
{
    const auto mods = key.getModifiers();
    if (mods.isCtrlDown() || mods.isAltDown())
        return {};
    // Tested as the typed character and ahead of the switch: where Shift and the slash key make
    // "?", the '/' case would otherwise toggle deck B's headphone cue.
    if (key.getTextCharacter() == '?')
        return { Action::toggleHelp };
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::escapeKey)
        return helpShown ? Action { Action::closeHelp } : Action {};
    const bool shift = mods.isShiftDown();
    if (code == juce::KeyPress::spaceKey)
        return shift ? Action {} : Action { Action::togglePlay, 0 };
    if (code == juce::KeyPress::leftKey)
        return { Action::crossfaderStep, 0, -0.1 };
    if (code == juce::KeyPress::rightKey)
        return { Action::crossfaderStep, 0, 0.1 };
    if (code == juce::KeyPress::downKey)
        return { Action::crossfaderCentre };

    const auto upper = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) code);
    // Shift with a digit may arrive as the symbol or as the digit with Shift down. The strings run
    // in parallel so both give the same pad: '(' and '9' are each at index 2 of deck B's strings.
    static const juce::String shiftedA ("!@#$%^"), shiftedB ("&*()_+"), digitsA ("123456"), digitsB ("7890-=");
    if (const int i = shiftedA.indexOfChar (upper); i >= 0)
        return { Action::stemPad, 0, (double) i };
    if (const int i = shiftedB.indexOfChar (upper); i >= 0)
        return { Action::stemPad, 1, (double) i };
    for (int deck = 0; deck < 2; ++deck)
        if (const int i = (deck == 0 ? digitsA : digitsB).indexOfChar (upper); i >= 0)
        {
            if (shift)
                return { Action::stemPad, deck, (double) i };
            // Indexes count from 0 on each deck, so '9' is hot cue 2 of deck 1, while '-' is at
            // index 4 and has no hot cue.
            return i < 4 ? Action { Action::hotCue, deck, (double) i } : Action {};
        }

    switch (upper)
    {
        case 'F':
            return { Action::togglePlay, 0 };
        case 'J':
            return { Action::togglePlay, 1 };
        case 'D':
            return { shift ? Action::setCue : Action::cue, 0 };
        case 'K':
            return { shift ? Action::setCue : Action::cue, 1 };
        case 'S':
            return { shift ? Action::toggleSyncLock : Action::sync, 0 };
        case 'L':
            return { shift ? Action::toggleSyncLock : Action::sync, 1 };
        case 'V':
            return { Action::playOnNextBeat, 0, shift ? 1.0 : 0.0 };
        case 'M':
            return { Action::playOnNextBeat, 1, shift ? 1.0 : 0.0 };
        case 'G':
            return { Action::toggleLoop, 0, 4.0 };
        case 'H':
            return { Action::toggleLoop, 1, 4.0 };
        case 'Z':
            return { Action::jog, 0, -12.0 };
        case 'X':
            return { Action::jog, 0, 12.0 };
        case ',':
            return { Action::jog, 1, -12.0 };
        case '.':
            return { Action::jog, 1, 12.0 };
        case 'C':
            return { Action::toggleCue, 0 };
        case '/':
            return { Action::toggleCue, 1 };
        case 'Q':
            return { Action::toggleMic };
        case 'T':
            // Reports the press alone; this function is given no key release, so ending the talk
            // is up to the caller.
            return { Action::talk };
        default:
            return {};
    }
}
}
