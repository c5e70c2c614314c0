/*
 * Polls SDL for game controllers and turns their input into controller events for
 * MidiController::receive. Each timer tick first drains SDL's queue, which opens and closes pads
 * and reports buttons and triggers, and then reads the sticks and d-pad of the pads still open.
 * Opening or closing a pad also updates the controller's list of names and its set of active
 * devices, so the controller must outlive this object.
 */
#include "midi/GamepadInput.h"
#include "midi/MidiController.h"
#include "core/QuitSignalCheck.h"
#include "core/UsageEvents.h"
#include <SDL.h>
#include <cmath>

using namespace ombrex::midi;

namespace
{
// Share of full stick travel that is ignored. The rest is stretched back to 0..1, so movement
// starts from zero at the edge instead of jumping.
constexpr double deadZone = 0.18;
constexpr int triggerThreshold = 16000;

int rounded (double v)
{
    return (int) std::lrint (v);
} // halves to even
}

GamepadInput::GamepadInput (MidiController& c) : milliseconds ([] { return (uint32_t) SDL_GetTicks(); }), controller (c)
{
    // The hints come before SDL_InitSubSystem because SDL reads them while it starts. The first
    // keeps SDL from installing its own handlers for interrupt and terminate signals.
    SDL_SetHint (SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint (SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    SDL_SetHint ("SDL_JOYSTICK_HIDAPI_COMBINE_JOY_CONS", "1");
    SDL_SetHint ("SDL_JOYSTICK_HIDAPI_SWITCH_PLAYER_LED", "1");
    // Positional face buttons (south = 0) on every pad, Nintendo's included.
    SDL_SetHint (SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    const bool initialised = SDL_InitSubSystem (SDL_INIT_GAMECONTROLLER) == 0;
    ombrex::QuitSignalCheck::afterStarting ("SDL's game controllers");
    // Without SDL no timer starts, and the destructor must not quit a subsystem that was never
    // started.
    if (! initialised)
        return;
    started = true;
    lastTick = milliseconds();
    startTimer (hotplugTickMs);
}

GamepadInput::~GamepadInput()
{
    // No tick may run while the pads are taken down. The handles are closed before the subsystem
    // quits.
    stopTimer();
    for (auto& pad : pads)
    {
        controller.gamepadNames.removeString (pad->name);
        controller.activeDevices.erase (pad->name);
        controller.sendChangeMessage();
        closePad (*pad);
    }
    pads.clear();
    if (started)
        SDL_QuitSubSystem (SDL_INIT_GAMECONTROLLER);
}

GamepadInput::Pad* GamepadInput::find (int id)
{
    for (auto& p : pads)
        if (p->id == id)
            return p.get();
    return nullptr;
}

void GamepadInput::closePad (Pad& pad)
{
    if (pad.handle != nullptr)
        SDL_GameControllerClose (static_cast<SDL_GameController*> (pad.handle));
    pad.handle = nullptr;
}

void GamepadInput::send (const Pad& pad, int kind, int number, int value)
{
    controller.receive ({ kind, 0, number, value }, pad.name);
}

void GamepadInput::added (int deviceIndex)
{
    // SDL passes a device index when a pad is added but an instance id in later events. Pads are
    // kept by instance id, and a device already open is left alone.
    if (find ((int) SDL_JoystickGetDeviceInstanceID (deviceIndex)) != nullptr)
        return;
    auto* handle = SDL_GameControllerOpen (deviceIndex);
    if (handle == nullptr)
        return;
    const int id = (int) SDL_JoystickInstanceID (SDL_GameControllerGetJoystick (handle));
    if (find (id) != nullptr)
    {
        // SDL counts opens of one device, so this gives back only the extra open and the pad's own
        // handle stays valid.
        SDL_GameControllerClose (handle);
        return;
    }
    auto pad = std::make_unique<Pad>();
    pad->handle = handle;
    pad->id = id;
    const char* sdlName = SDL_GameControllerName (handle);
    const auto base =
        "Gamepad: " + (sdlName != nullptr && *sdlName != 0 ? juce::String::fromUTF8 (sdlName) : juce::String ("Game controller"));
    pad->name = base;
    // A second pad of the same name becomes "name #2". A name freed by unplugging is given out
    // again.
    for (int n = 2; controller.gamepadNames.contains (pad->name); ++n)
        pad->name = base + " #" + juce::String (n);
    controller.gamepadNames.add (pad->name);

    if (auto* preset = presetFor (pad->name))
    {
        // A mapping that already has bindings is never replaced by plugging in a pad.
        if (controller.mapping.bindings.empty())
        {
            controller.loadPreset (*preset);
            Analytics::event ("midi_preset", { { "controller", preset->name } });
        }
        // Read after loadPreset, which stores the preset's name, so a pad that just brought its
        // preset is active at once. loadPreset itself activates only MIDI ports.
        if (controller.settings.getValue ("midi.preset") == preset->name)
            controller.activeDevices.insert (pad->name);
    }
    controller.updateTick();
    controller.sendChangeMessage();
    pads.push_back (std::move (pad));
}

void GamepadInput::removed (int id)
{
    for (auto it = pads.begin(); it != pads.end(); ++it)
        if ((*it)->id == id)
        {
            // The name is needed for both lists, so they are updated before erase destroys the
            // pad. The return matters too, since the iterator is invalid after it.
            controller.gamepadNames.removeString ((*it)->name);
            controller.activeDevices.erase ((*it)->name);
            controller.updateTick();
            controller.sendChangeMessage();
            closePad (**it);
            pads.erase (it);
            return;
        }
}

void GamepadInput::timerCallback()
{
    const uint32_t now = milliseconds();
    // The unsigned difference stays right when the millisecond counter wraps. The cap limits the
    // jump after a slow one-second tick or a stall to a tenth of a second of movement.
    const double dt = std::min (0.1, (now - lastTick) / 1000.0);
    lastTick = now;

    SDL_Event event;
    while (SDL_PollEvent (&event) != 0)
    {
        switch (event.type)
        {
            case SDL_CONTROLLERDEVICEADDED:
                added (event.cdevice.which);
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                removed (event.cdevice.which);
                break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                if (auto* pad = find (event.cbutton.which))
                    send (*pad, Control::note, event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN ? 127 : 0);
                break;
            case SDL_CONTROLLERAXISMOTION:
                if (event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
                    if (auto* pad = find (event.caxis.which))
                    {
                        const int side = event.caxis.axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 0 : 1;
                        const bool pressed = event.caxis.value > triggerThreshold;
                        // Axis events keep coming while a trigger moves, so only crossing the
                        // threshold sends a note.
                        if (pressed != pad->triggers[(size_t) side])
                        {
                            pad->triggers[(size_t) side] = pressed;
                            send (*pad, Control::note, 20 + side, pressed ? 127 : 0);
                        }
                    }
                break;
            default:
                break;
        }
    }

    // Sticks and the d-pad are read while a pad is open; otherwise only a plugged-in pad
    // is waited for.
    const int interval = pads.empty() ? hotplugTickMs : padTickMs;
    // Starting a running timer again would reset its countdown, so this happens only when the
    // interval changes.
    if (getTimerInterval() != interval)
        startTimer (interval);

    // A pad's events may have removed it above; what is left is read now.
    for (size_t i = 0; i < pads.size(); ++i)
    {
        auto& pad = *pads[i];
        auto* handle = static_cast<SDL_GameController*> (pad.handle);
        for (int stick = 0; stick < 2; ++stick)
        {
            const auto xAxis = stick == 0 ? SDL_CONTROLLER_AXIS_LEFTX : SDL_CONTROLLER_AXIS_RIGHTX;
            const auto yAxis = stick == 0 ? SDL_CONTROLLER_AXIS_LEFTY : SDL_CONTROLLER_AXIS_RIGHTY;

            const double x = SDL_GameControllerGetAxis (handle, xAxis) / 32767.0;
            // The axis reaches -32768, which lands just below -1. It is sent as 125, three steps
            // back in two's complement.
            if (x < -1.0)
                send (pad, Control::cc, stick * 2, 125);
            else if (std::abs (x) >= deadZone)
            {
                const double shaped = std::copysign ((std::abs (x) - deadZone) / (1.0 - deadZone), x);
                if (shaped != 0.0)
                {
                    // One to three steps per tick, repeated while the stick is held. At x = 0.59
                    // the shaped value is 0.5 and ceil(1.5) gives 2 steps: 2 to the right, 126 to
                    // the left.
                    const int steps = juce::jlimit (1, 3, (int) std::ceil (3.0 * std::abs (shaped)));
                    send (pad, Control::cc, stick * 2, shaped > 0 ? steps : 128 - steps);
                }
            }

            const double y = SDL_GameControllerGetAxis (handle, yAxis) / 32767.0;
            double rate = 0.0;
            if (y < -1.0)
                rate = dt;
            else if (std::abs (y) >= deadZone)
                rate = -std::copysign ((std::abs (y) - deadZone) / (1.0 - deadZone), y) * dt;
            if (rate != 0.0)
            {
                auto& level = pad.levels[(size_t) stick];
                const double old = level;
                level = juce::jlimit (0.0, 1.0, level + rate);
                // The level moves in finer steps than 7 bits can show. Half deflection over 10 ms
                // adds 0.005, or 0.635 of a cc step, so some ticks send nothing.
                if (rounded (127.0 * level) != rounded (127.0 * old))
                    send (pad, Control::cc, stick * 2 + 1, rounded (127.0 * level));
            }
        }

        const bool left = SDL_GameControllerGetButton (handle, SDL_CONTROLLER_BUTTON_DPAD_LEFT) != 0;
        const bool right = SDL_GameControllerGetButton (handle, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) != 0;
        // Pressing both sides or neither leaves the level alone. One side moves it 0.8 per second,
        // so the middle is 0.625 seconds from either end.
        if (left != right)
        {
            const double old = pad.dpadLevel;
            pad.dpadLevel = juce::jlimit (0.0, 1.0, old + (right ? 0.8 : -0.8) * dt);
            if (rounded (127.0 * pad.dpadLevel) != rounded (127.0 * old))
                send (pad, Control::cc, 10, rounded (127.0 * pad.dpadLevel));
        }
    }
}
