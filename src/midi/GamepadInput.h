#pragma once
#include "core/JuceBase.h"
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MidiController;

/** Game controllers as small DJ controllers: SDL's game-controller subsystem, polled on
    the message thread every 10 ms while a pad is open, and once a second without one
    (SDL tells of a pad plugged in only when asked). Buttons become notes (SDL's button index),
    triggers notes 20 and 21, the sticks' horizontal axes relative cc 0 and 2, their
    vertical axes integrated absolute cc 1 and 3, and d-pad left/right an integrated
    cc 10; every event goes to MidiController::receive under the pad's name.

    Two pads with the same SDL name get distinct names (" #2", " #3", …), so each one
    has its own device key and unplugging one leaves the other listed and active. */
class GamepadInput : private juce::Timer
{
public:
    explicit GamepadInput (MidiController& controller);
    ~GamepadInput() override;

    /** One open game controller. */
    struct Pad
    {
        void* handle = nullptr; ///< the SDL game controller
        int id = -1;            ///< SDL joystick instance id
        juce::String name;      ///< "Gamepad: " + SDL's name, unique among open pads
        std::array<double, 2> levels { 1.0, 1.0 };
        double dpadLevel = 0.5;
        std::array<bool, 2> triggers {};
    };

    /// The tick: drains SDL's events, then sends stick and d-pad movement.
    void timerCallback() override;
    bool isStarted() const { return started; }
    /// Milliseconds between ticks: 10 while a pad is open, else 1000 (0: not started).
    int tickInterval() const { return getTimerInterval(); }
    static constexpr int padTickMs = 10, hotplugTickMs = 1000;
    const std::vector<std::unique_ptr<Pad>>& openPads() const { return pads; }

    /// Replaces the millisecond clock the tick measures with (tests move their own).
    void setClock (std::function<uint32_t()> clock) { milliseconds = std::move (clock); }

private:
    std::function<uint32_t()> milliseconds;
    MidiController& controller;
    std::vector<std::unique_ptr<Pad>> pads;
    uint32_t lastTick = 0;
    bool started = false;

    Pad* find (int id);
    void added (int deviceIndex);
    void removed (int id);
    void send (const Pad& pad, int kind, int number, int value);
    void closePad (Pad& pad);
};
