// Game controllers through SDL's real event path: virtual game controllers attached
// in the test stand in for hardware; the test moves the input's clock and ticks it.
#include "midi/GamepadInput.h"
#include "midi/MidiController.h"
#include "FakeMidiDevices.h"
#include <SDL.h>
#include <gtest/gtest.h>

using namespace ombrex::midi;

namespace
{
/** A virtual game controller (15 buttons, 6 axes), detached when it goes. */
struct VirtualPad
{
    explicit VirtualPad (const char* name)
    {
        SDL_VirtualJoystickDesc desc {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 15;
        desc.button_mask = (1u << 15) - 1;
        desc.axis_mask = (1u << 6) - 1;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx (&desc);
        EXPECT_GE (index, 0) << SDL_GetError();
        instance = SDL_JoystickGetDeviceInstanceID (index);
        joystick = SDL_JoystickOpen (index);
        EXPECT_NE (joystick, nullptr) << SDL_GetError();
        trigger (SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
        trigger (SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    }
    ~VirtualPad() { detach(); }

    void detach()
    {
        if (joystick == nullptr)
            return;
        SDL_JoystickClose (joystick);
        joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID (i) == instance)
                SDL_JoystickDetachVirtual (i);
    }

    void button (int b, bool down) { SDL_JoystickSetVirtualButton (joystick, b, down ? 1 : 0); }
    void axis (int a, int value) { SDL_JoystickSetVirtualAxis (joystick, a, (Sint16) value); }
    /// A trigger's game-controller value 0..32767 (SDL maps the joystick's whole range onto it).
    void trigger (int a, int value) { axis (a, 2 * value - 32768); }

    SDL_JoystickID instance = -1;
    SDL_Joystick* joystick = nullptr;
};

struct PadRig
{
    PadRig()
    {
        controller = std::make_unique<MidiController> (*settings, midi.devices(), true);
        controller->onCommand = [this] (const Command& c) { commands.push_back (c); };
        pads = controller->gamepads();
        pads->setClock ([this] { return now; });
        pads->timerCallback(); // takes up the test's clock
    }

    /// One 10 ms tick.
    void tick (uint32_t ms = 10)
    {
        now += ms;
        pads->timerCallback();
    }

    std::vector<Command> take()
    {
        auto c = std::move (commands);
        commands.clear();
        return c;
    }

    test::ScopedEnv video { "SDL_VIDEODRIVER", "dummy" };
    test::TempDataFolder data;
    std::unique_ptr<juce::PropertiesFile> settings =
        std::make_unique<juce::PropertiesFile> (data.file ("settings.xml"), juce::PropertiesFile::Options());
    test::FakeMidi midi;
    std::unique_ptr<MidiController> controller;
    GamepadInput* pads = nullptr;
    uint32_t now = 5000;
    std::vector<Command> commands;
};
}

TEST (GamepadInput, APadLoadsItsPresetAndDrivesActions)
{
    PadRig r;
    ASSERT_TRUE (r.pads->isStarted()) << SDL_GetError();
    VirtualPad pad ("Test Pad");
    r.tick();
    ASSERT_EQ (r.pads->openPads().size(), 1u);
    const auto name = r.pads->openPads()[0]->name;
    EXPECT_TRUE (name.startsWith ("Gamepad: ")) << name;
    EXPECT_EQ (r.controller->gamepadList(), juce::StringArray (name));
    EXPECT_EQ (r.controller->inputNames(), juce::StringArray (name));
    EXPECT_EQ (r.controller->currentMapping().name, "Game controller");
    EXPECT_TRUE (r.controller->isActive (name));

    // West face button: load deck A, press and release.
    pad.button (SDL_CONTROLLER_BUTTON_X, true);
    r.tick();
    pad.button (SDL_CONTROLLER_BUTTON_X, false);
    r.tick();
    auto c = r.take();
    ASSERT_EQ (c.size(), 2u);
    EXPECT_EQ (c[0].action, (Action { Action::load, 0, 0 }));
    EXPECT_EQ (c[0].phase, Command::Phase::press);
    EXPECT_EQ (c[1].phase, Command::Phase::release);

    // The right trigger plays deck B once it passes the threshold; jitter below sends nothing.
    pad.trigger (SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 15000);
    r.tick();
    EXPECT_TRUE (r.take().empty());
    pad.trigger (SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 20000);
    r.tick();
    pad.trigger (SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 25000);
    r.tick();
    pad.trigger (SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);
    r.tick();
    c = r.take();
    ASSERT_EQ (c.size(), 2u);
    EXPECT_EQ (c[0].action, (Action { Action::play, 1, 0 }));
    EXPECT_EQ (c[0].phase, Command::Phase::press);
    EXPECT_EQ (c[1].phase, Command::Phase::release);

    // The left stick turns deck A's jog every tick: 3 steps fully right, 1 just past
    // the dead zone, -3 fully left.
    struct Step
    {
        int raw;
        double delta;
    };
    for (const auto& s : { Step { 32767, 3.0 }, Step { (int) (0.2 * 32767), 1.0 }, Step { -32768, -3.0 }, Step { -32767, -3.0 } })
    {
        pad.axis (SDL_CONTROLLER_AXIS_LEFTX, s.raw);
        r.tick();
        r.tick();
        c = r.take();
        ASSERT_EQ (c.size(), 2u) << s.raw;
        for (const auto& k : c)
        {
            EXPECT_EQ (k.action, (Action { Action::jog, 0, 0 }));
            EXPECT_DOUBLE_EQ (k.value, s.delta) << s.raw;
        }
    }
    pad.axis (SDL_CONTROLLER_AXIS_LEFTX, 1000);
    r.tick();
    EXPECT_TRUE (r.take().empty());

    // The left stick pushed up from the top level sends nothing; pulled fully down
    // deck A's fader falls by 0.01 a tick and reaches 0 after a second.
    pad.axis (SDL_CONTROLLER_AXIS_LEFTY, -32768);
    r.tick();
    EXPECT_TRUE (r.take().empty());
    pad.axis (SDL_CONTROLLER_AXIS_LEFTY, 32767);
    for (int i = 0; i < 100; ++i)
        r.tick();
    c = r.take();
    ASSERT_FALSE (c.empty());
    EXPECT_EQ (c.front().action, (Action { Action::volume, 0, 0 }));
    EXPECT_NEAR (c.front().value, 126.0 / 127.0, 1e-9);
    EXPECT_NEAR (c.back().value, 0.0, 1e-9);
    pad.axis (SDL_CONTROLLER_AXIS_LEFTY, 0);

    // D-pad right held half a second moves the crossfader from the centre to 114;
    // both held changes nothing.
    pad.button (SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    for (int i = 0; i < 50; ++i)
        r.tick();
    c = r.take();
    ASSERT_FALSE (c.empty());
    EXPECT_EQ (c.back().action, (Action { Action::crossfader, 0, 0 }));
    EXPECT_NEAR (c.back().value, 114.0 / 127.0, 1e-9);
    pad.button (SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    r.tick();
    r.tick();
    c = r.take();
    for (const auto& k : c)
        EXPECT_NE (k.action.type, Action::crossfader);

    pad.detach();
    r.tick();
    EXPECT_TRUE (r.pads->openPads().empty());
    EXPECT_TRUE (r.controller->gamepadList().isEmpty());
    EXPECT_FALSE (r.controller->isActive (name));
}

TEST (GamepadInput, TwoIdenticalPadsAreToldApart)
{
    PadRig r;
    ASSERT_TRUE (r.pads->isStarted()) << SDL_GetError();
    // Without a pad only a plugged-in one is waited for, once a second; the lights'
    // tick has no device to serve.
    EXPECT_EQ (r.pads->tickInterval(), GamepadInput::hotplugTickMs);
    EXPECT_FALSE (r.controller->isTicking());
    auto first = std::make_unique<VirtualPad> ("Twin Pad");
    VirtualPad second ("Twin Pad");
    r.tick();
    ASSERT_EQ (r.pads->openPads().size(), 2u);
    EXPECT_EQ (r.pads->tickInterval(), GamepadInput::padTickMs);
    EXPECT_TRUE (r.controller->isTicking());
    const auto a = r.pads->openPads()[0]->name, b = r.pads->openPads()[1]->name;
    EXPECT_NE (a, b);
    EXPECT_EQ (b, a + " #2");
    EXPECT_EQ (r.controller->activeDeviceKeys().size(), 2u);

    first.reset();
    r.tick();
    ASSERT_EQ (r.pads->openPads().size(), 1u);
    EXPECT_EQ (r.controller->gamepadList(), juce::StringArray (b));
    EXPECT_TRUE (r.controller->isActive (b));

    // The pad left over still plays.
    second.button (SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    r.tick();
    const auto c = r.take();
    ASSERT_EQ (c.size(), 1u);
    EXPECT_EQ (c[0].action, (Action { Action::cue, 0, 0 }));

    // The last pad gone, the sticks are no longer read every 10 ms.
    second.detach();
    r.tick();
    EXPECT_TRUE (r.pads->openPads().empty());
    EXPECT_EQ (r.pads->tickInterval(), GamepadInput::hotplugTickMs);
    EXPECT_FALSE (r.controller->isTicking());
}
