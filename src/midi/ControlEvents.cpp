/*
 * Finds the binding whose control matches an incoming event exactly, then turns the event's raw
 * value into what the bound action takes: a level from 0 to 1, a signed step, or a press or
 * release. Nothing is kept between calls. bindingFor returns a pointer into the mapping it was
 * given, so that mapping's list must stay unchanged while the pointer is in use.
 */
#include "midi/ControlEvents.h"

namespace ombrex::midi
{
juce::String describe (const Event& e)
{
    // Channels are stored from 0 and shown from 1.
    const auto channel = juce::String::fromUTF8 (" \xc2\xb7 ch ") + juce::String (e.channel + 1);
    switch (e.kind)
    {
        case Control::note:
            return "Note " + juce::String (e.number) + channel + (e.value > 0 ? " on" : " off");
        case Control::cc:
            return "CC " + juce::String (e.number) + channel + " = " + juce::String (e.value);
        default:
            return "Pitch bend" + channel + " = " + juce::String (e.value);
    }
}

const Binding* bindingFor (const Mapping& mapping, const Event& e)
{
    for (const auto& b : mapping.bindings)
        if (b.control.kind == e.kind && b.control.channel == e.channel && b.control.number == e.number)
            return &b;
    return nullptr;
}

std::optional<Command> translate (const Binding& b, const Event& e)
{
    const double s = b.invert ? -1.0 : 1.0;
    const double normalised = e.kind == Control::cc ? e.value / 127.0 : e.value / 16383.0;
    switch (Action::input (b.action.type))
    {
        case Action::Input::value:
        {
            // Comparing with invert flips the result, so releasing a note on an inverted binding
            // gives 1.0.
            if (e.kind == Control::note)
                return Command { b.action, Command::Phase::value, ((e.value > 0) != b.invert) ? 1.0 : 0.0 };
            return Command { b.action, Command::Phase::value, b.invert ? 1.0 - normalised : normalised };
        }
        case Action::Input::delta:
        {
            if (e.kind == Control::note)
                return e.value > 0 ? std::optional<Command> (Command { b.action, Command::Phase::delta, s }) : std::nullopt;
            double d = 0.0;
            switch (b.encoding)
            {
                case Encoding::relativeTwosComplement:
                    // Values above 63 count as negative: 1 stays 1, while 127 becomes 127 - 128 =
                    // -1.
                    d = e.value > 63 ? e.value - 128 : e.value;
                    break;
                case Encoding::relativeOffset64:
                    d = e.value - 64;
                    break;
                case Encoding::absolute:
                    // The distance from the middle becomes the step: CC 127 gives 0.5 * 16 = 8, CC
                    // 0 gives -8.
                    d = (normalised - 0.5) * 16.0;
                    break;
            }
            if (d == 0.0)
                return std::nullopt;
            return Command { b.action, Command::Phase::delta, s * d };
        }
        case Action::Input::button:
            break;
    }
    return Command { b.action, e.value > 0 ? Command::Phase::press : Command::Phase::release, 0.0 };
}
}
