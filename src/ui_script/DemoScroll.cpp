/*
 * Sends wheel steps to the showing viewports whose content is taller than their view, and logs
 * their positions before and after. scrollCheck collects the viewports and queues timers, then
 * returns at once; the steps and later log lines need the message loop to run for another 2.5
 * seconds. Safe pointers allow a viewport to be deleted in the meantime. The other public
 * functions name a list or read the environment variables that request a demonstration.
 */
#include "ui_script/DemoScroll.h"
#include "ui_script/SyntheticInput.h"
#include "core/Log.h"
#include <cstdio>

namespace
{
juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

void findLists (juce::Component& c, juce::Array<juce::Component::SafePointer<juce::Viewport>>& out)
{
    // Children of a component that is not showing cannot show either, so the whole branch is
    // skipped.
    if (! c.isShowing())
        return;
    if (auto* v = dynamic_cast<juce::Viewport*> (&c))
        if (auto* viewed = v->getViewedComponent(); viewed != nullptr && viewed->getHeight() > v->getViewHeight())
            out.add (v);
    // The search goes on below a match, so a list nested in another list is found too.
    for (auto* child : c.getChildren())
        findLists (*child, out);
}

int viewedHeight (const juce::Viewport& v)
{
    return v.getViewedComponent() != nullptr ? v.getViewedComponent()->getHeight() : 0;
}

void wheelStep (juce::Component::SafePointer<juce::Viewport> list)
{
    if (list == nullptr)
        return;
    const juce::Point<int> centre (list->getWidth() / 2, list->getHeight() / 2);
    // Aims at the innermost component in the middle, as a real wheel would; one that does not
    // handle the wheel passes it up to the viewport.
    auto* target = list->getComponentAt (centre);
    if (target == nullptr)
        target = list.getComponent();
    // The event needs the position in the target's own coordinates, not the list's.
    const auto at = target->getLocalPoint (list.getComponent(), centre.toFloat());
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, target, target, now, at, now, 0, false);
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    // A negative delta scrolls down, so the logged y should grow until the end is reached.
    wheel.deltaY = -0.25f;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    target->mouseWheelMove (event, wheel);
}
}

namespace uiscript
{
juce::String listName (const juce::Viewport& list)
{
    auto* parent = list.getParentComponent();
    const auto name = parent != nullptr ? className (*parent) : juce::String();
    // Keeps plain letters only, so "List_2" would become "List".
    return name.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
}

int scrollCheck (juce::Component& root)
{
    juce::Array<juce::Component::SafePointer<juce::Viewport>> lists;
    findLists (root, lists);
    ombrex::log ("scroll", juce::String::formatted ("%d scrollable lists", lists.size()));
    for (auto& list : lists)
    {
        const auto name = listName (*list);
        ombrex::log ("scroll",
                     juce::String::formatted ("%s: before y=%d of %d (view %d)", name.toRawUTF8(), list->getViewPositionY(),
                                              viewedHeight (*list), list->getViewHeight()));
        // The last of the 20 steps comes at 760 ms, before the first reading at 1000 ms. The
        // second reading, at 2500 ms, shows whether the list stayed where it was.
        for (int i = 0; i < 20; ++i)
            juce::Timer::callAfterDelay (40 * i, [list] { wheelStep (list); });
        for (auto [delay, label] : { std::pair<int, const char*> { 1000, "after" }, { 2500, "1.5 s later" } })
            juce::Timer::callAfterDelay (delay, [list, name, label = juce::String (label)] {
                if (list != nullptr)
                    ombrex::log ("scroll",
                                 juce::String::formatted ("%s: %s y=%d of %d", name.toRawUTF8(), label.toRawUTF8(),
                                                          list->getViewPositionY(), viewedHeight (*list)));
                std::fflush (stdout);
            });
    }
    std::fflush (stdout);
    return lists.size();
}

double scrollCheckDelay()
{
    // Unset or non-numeric text reads as 0.
    return env ("OMBREX_DEMO_SCROLL").getDoubleValue();
}

bool scrollCheckPicks()
{
    return env ("OMBREX_DEMO_SCROLL_PICK") == "1";
}

juce::String settingsDemoRequest()
{
    const auto request = env ("OMBREX_DEMO_SETTINGS");
    if (request.isEmpty())
        return {};
    if (env ("OMBREX_DATA").isEmpty())
    {
        ombrex::log (
            "ui", "OMBREX_DEMO_SETTINGS needs OMBREX_DATA: the demo changes settings, so it runs only on a separate data folder");
        return {};
    }
    return request;
}
}
