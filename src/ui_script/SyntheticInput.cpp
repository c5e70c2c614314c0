/*
 * Moves the real system pointer and feeds mouse events straight into the framework's native
 * windows, so a script can act like a hand on the mouse. The two are separate: glideTo() or
 * warpTo() places the pointer, then a MouseSender delivers the event for the same point. The
 * sender also stores its modifiers as the framework's current ones, which the real-time hook
 * reports to components that poll. clearOfOtherApps() shifts the showing windows and the pointer
 * by the same distance, so points worked out earlier in window coordinates stay right.
 */
#include "ui_script/SyntheticInput.h"
#include "core/Log.h"
#include <typeinfo>

namespace
{
// Screen x of the window at the first clearOfOtherApps() call, which all later shifts are measured
// from; the flag is needed because 0 is a valid position.
int demoHomeX = 0;
bool demoHomeSet = false;

juce::Point<float> pointerInWindow (juce::Component& window)
{
    const auto screen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    return window.getLocalPoint (nullptr, screen);
}

/// The union of every display's user area, 4 pixels in from each edge.
juce::Rectangle<int> usableArea()
{
    juce::Rectangle<int> area;
    for (auto& d : juce::Desktop::getInstance().getDisplays().displays)
        if (d.userArea.getWidth() >= 1 && d.userArea.getHeight() >= 1)
            area = area.isEmpty() ? d.userArea : area.getUnion (d.userArea);
    // A single 1920 pixel wide display at 0 gives x 4 and width 1912.
    return { area.getX() + 4, area.getY() + 4, juce::jmax (0, area.getWidth() - 8), juce::jmax (0, area.getHeight() - 8) };
}
}

namespace uiscript
{
juce::String className (const juce::Component& c)
{
    // Gives the object's real class, not juce::Component; some compilers return a mangled name, so
    // look for a part of it and don't compare the whole.
    juce::String name (typeid (c).name());
    return name.startsWithChar ('*') ? name.substring (1) : name;
}

int glideMilliseconds()
{
    static const int ms = juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_UI_GLIDE", "0").getIntValue();
    return ms;
}

void warpTo (juce::Component* window, juce::Point<float> point)
{
    if (window == nullptr)
        return;
    // The source scales the logical position to physical pixels by the desktop's scale factor.
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (window->localPointToGlobal (point));
}

void glideTo (juce::Component::SafePointer<juce::Component> window, juce::Point<float> target, std::function<void()> then)
{
    const int duration = glideMilliseconds();
    if (window == nullptr)
        return;
    // Without a glide, `then` has already run when this function returns.
    if (duration < 1)
    {
        warpTo (window, target);
        if (then)
            then();
        return;
    }

    const auto start = pointerInWindow (*window);
    const double t0 = juce::Time::getMillisecondCounterHiRes();
    // The step function holds itself through the timers it schedules; it lets go of
    // itself when the glide ends or the window is gone.
    auto step = std::make_shared<std::function<void()>>();
    *step = [window, start, target, then, t0, duration, step]() mutable {
        if (window == nullptr)
        {
            *step = nullptr;
            return;
        }
        // Progress comes from the clock and not from a step count, so late timers make the glide
        // coarser but not longer.
        const double t = juce::jlimit (0.0, 1.0, (juce::Time::getMillisecondCounterHiRes() - t0) / duration);
        // Eases in and out: a quarter of the time covers 2.5 * 0.0625 = 0.156 of the way, half the
        // time covers half.
        const auto e = (float) ((3.0 - 2.0 * t) * t * t);
        // Converted to screen coordinates at each step, so the glide follows a window that moves
        // meanwhile.
        warpTo (window, start + (target - start) * e);
        if (t >= 1.0)
        {
            juce::Timer::callAfterDelay (120, then);
            *step = nullptr;
            return;
        }
        juce::Timer::callAfterDelay (16, [step] {
            if (*step)
                (*step)();
        });
    };
    (*step)();
}

void MouseSender::operator() (juce::Point<float> p, juce::ModifierKeys mods) const
{
    auto* mainPeer = top != nullptr ? top->getPeer() : nullptr;
    if (mainPeer == nullptr)
        return;
    const auto s = top->localPointToGlobal (p);
    auto* peer = mainPeer;
    auto local = p;
    const int peers = juce::ComponentPeer::getNumPeers();
    // Walked from the end, so where two other windows overlap the later one in the list gets the
    // event; the main window gets it when no other contains the point.
    for (int i = peers - 1; i >= 0; --i)
    {
        auto* candidate = juce::ComponentPeer::getPeer (i);
        if (candidate == nullptr || candidate == mainPeer)
            continue;
        auto& c = candidate->getComponent();
        if (c.isShowing() && c.getScreenBounds().toFloat().contains (s))
        {
            peer = candidate;
            local = c.getLocalPoint (nullptr, s);
            break;
        }
    }

    if (juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_UI_DEBUG", {}).isNotEmpty())
        ombrex::log ("ui",
                     juce::String::formatted (
                         "mouse %.0f,%.0f mods %d -> %s (%d peers)", (double) p.x, (double) p.y, mods.getRawFlags(),
                         (peer == mainPeer ? juce::String ("main") : className (peer->getComponent())).toRawUTF8(), peers));

    // Set before delivery, because handlers may ask for the current modifiers while the event is
    // being handled.
    juce::ModifierKeys::currentModifiers = mods;
    // There is no separate press or release call: the framework sees a press when a button bit
    // appears in mods and a release when it goes away.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local, mods, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

/// The framework keeps its real-time modifier query for peers: reached through a
/// class derived from the peer that is never made.
struct PeerHook : juce::ComponentPeer
{
    static void install()
    {
        // Replaces the query for the rest of the process, so the state of the real keys no longer
        // shows through it.
        getNativeRealtimeModifiers = [] { return juce::ModifierKeys::currentModifiers; };
    }
};

void RealtimeHook::install()
{
    PeerHook::install();
}

std::optional<int> clearingOffset (juce::Rectangle<int> area, int shift, const juce::Array<juce::Point<float>>& screenPoints)
{
    // Tries 0, -40, 40, -80, 80 and so on up to 1600 pixels, so the smallest shift from home wins.
    for (int k = 0; k <= 40; ++k)
        for (int candidate : { -40 * k, 40 * k })
        {
            // The points already include the current shift: with shift -80, candidate 0 means
            // moving them by +80.
            const int dx = candidate - shift;
            bool fits = true;
            for (auto p : screenPoints)
            {
                const float x = p.x + (float) dx;
                // Only x is shifted, so a point above or below the area fits no candidate. The
                // right and bottom edges count as outside.
                fits = fits && (float) area.getX() <= x && x < (float) area.getRight() && (float) area.getY() <= p.y
                    && p.y < (float) area.getBottom();
            }
            if (fits)
                return candidate;
        }
    return std::nullopt;
}

void clearOfOtherApps (juce::Component* window, std::initializer_list<juce::Point<float>> points)
{
    if (window == nullptr)
        return;
    if (! demoHomeSet)
    {
        demoHomeX = window->getScreenX();
        demoHomeSet = true;
    }
    const int shift = window->getScreenX() - demoHomeX;
    juce::Array<juce::Point<float>> screen;
    for (auto p : points)
        screen.add (window->localPointToGlobal (p));

    const auto offset = clearingOffset (usableArea(), shift, screen);
    // Nothing is moved in this case, and the caller carries on with its step.
    if (! offset)
    {
        ombrex::log ("ui", "another app's window covers the point: the click may not arrive");
        return;
    }
    const int dx = *offset - shift;
    if (dx == 0)
        return;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing())
            c->setBounds (c->getScreenBounds().translated (dx, 0));
    // The pointer moves along, so it stays over the same spot of the window and the next glide
    // starts from there.
    const auto pointer = desktop.getMainMouseSource().getScreenPosition();
    desktop.getMainMouseSource().setScreenPosition (pointer + juce::Point<float> ((float) dx, 0.0f));
    ombrex::log ("ui",
                 juce::String::formatted ("moved the windows %.0f px (%s)", (double) dx,
                                          shift + dx == 0 ? "back" : "clear of another app's window"));
}
}
