#pragma once
#include "midi/ControllerModel.h"
#include <optional>

/** What an incoming control event means: its text, the binding that takes it and the
    command that binding makes of it. The controller layer's receive and the scripted
    events both read events through these. Plain functions, any thread. */
namespace ombrex::midi
{
/// How the settings and the logs name an event's control: "Note 36 · ch 1 on",
/// "CC 7 · ch 3 = 64", "Pitch bend · ch 1 = 8192".
juce::String describe (const Event& event);
/// The first binding of the mapping whose control is the event's, or null.
const Binding* bindingFor (const Mapping& mapping, const Event& event);
/// The command a binding makes of an event; none for a relative control that did not
/// move or a relative note released.
std::optional<Command> translate (const Binding& binding, const Event& event);
}
