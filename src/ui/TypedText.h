#pragma once
#include "core/JuceIncludes.h"
#include <functional>

/** Text being typed into a field that commits on Return or on leaving (a tag of the info
    sheet, a mix's name, a number box, a label being renamed). The framework tells a text
    field about its keystrokes and about losing the keyboard on a later turn of the message
    loop, so whatever ends right after a keystroke (the quit, a sheet or dialog that
    closes) would go before the field commits. Message thread. */
namespace TypedText
{
/// Takes the keyboard from whatever has it, so that a field being typed in commits as it
/// does on leaving, then calls `then` once the message loop has delivered that (and every
/// keystroke typed before it). At once when nothing has the keyboard.
void leaveThen (std::function<void()> then);

/// Commits the field that has the keyboard, when it is inside `scope`, as leaving it would,
/// at once: for an owner about to go, whose fields would otherwise never hear that they
/// lost the keyboard. The field keeps the keyboard.
void commitWithin (juce::Component& scope);
}
