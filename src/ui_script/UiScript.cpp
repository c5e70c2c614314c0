/*
 * Runs a script of space-separated steps, such as "click:@Name" or "wait:2", against the live
 * interface. runUiScript() parses the step at an index, turns a leading @name into a point and
 * performs the action; next() then prints the step's line and schedules the following index, and
 * an index past the end completes the recording. Delays and glides hang on timers, so the steps,
 * the index and a weak window pointer travel from callback to callback, and the chain stops when
 * the window is gone. findControl() looks names up in the other desktop windows before the main
 * one.
 */
#include "ui_script/UiScript.h"
#include "ui_script/FrameRecorder.h"
#include "ui_script/SyntheticInput.h"
#include "ui_script/UiOverlay.h"
#include "core/Log.h"
#include "ui/NamedParts.h"
#include <algorithm>

namespace
{
using uiscript::className;
using Window = juce::Component::SafePointer<juce::Component>;

constexpr int shiftKey = juce::ModifierKeys::shiftModifier, commandKey = juce::ModifierKeys::commandModifier,
              altKey = juce::ModifierKeys::altModifier, leftButton = juce::ModifierKeys::leftButtonModifier,
              rightButton = juce::ModifierKeys::rightButtonModifier;

juce::String env (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

bool gliding()
{
    return env ("OMBREX_DEMO_UI_GLIDE").getIntValue() > 0;
}

juce::Point<float> pointOf (const juce::StringArray& args, int first)
{
    // A missing number counts as 0, so "click:10" means the point 10,0.
    return { uiscript::uiNumber (args, first), uiscript::uiNumber (args, first + 1) };
}

/// Ends the step just performed: its line now, the next step after `delay` ms.
void next (Window window, const juce::StringArray& steps, int index, int delay)
{
    ombrex::log (
        "ui", juce::String::formatted ("step %s @%lld", steps[index].toRawUTF8(), (long long) juce::Time::currentTimeMillis()));
    // The engine clock isn't passed on, because only step 0 uses it, to start the recorder.
    juce::Timer::callAfterDelay (juce::jmax (0, delay),
                                 [window, steps, index] { uiscript::runUiScript (window, steps, index + 1); });
}

// The title, or else the tooltip cut to tooltipChars characters; 0 or below leaves the tooltip
// whole.
juce::String labelOf (juce::Component& c, int tooltipChars)
{
    if (c.getTitle().isNotEmpty())
        return c.getTitle();
    if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&c))
        return tooltipChars > 0 ? tip->getTooltip().substring (0, tooltipChars) : tip->getTooltip();
    return {};
}

// Compares the start of the title, the tooltip, the button text and the accessibility title in
// turn, ignoring case, so a script can use a short beginning of a long label.
bool matches (juce::Component& c, const juce::String& name)
{
    if (c.getTitle().startsWithIgnoreCase (name))
        return true;
    auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&c);
    if (tip != nullptr && tip->getTooltip().startsWithIgnoreCase (name))
        return true;
    if (auto* button = dynamic_cast<juce::Button*> (&c); button != nullptr && button->getButtonText().startsWithIgnoreCase (name))
        return true;
    // Asked last, and only for components that have no tooltip interface.
    if (tip == nullptr)
        if (auto* handler = c.getAccessibilityHandler(); handler != nullptr && handler->getTitle().startsWithIgnoreCase (name))
            return true;
    return false;
}

/// A control found by name: a component, or a part one of them paints (area in its coordinates).
struct Found
{
    // Null means nothing was found. The pointer is plain, so use it before control returns to the
    // message loop.
    juce::Component* component = nullptr;
    juce::Rectangle<int> area;
};

/// True when `p` (in c's coordinates) is inside c and every ancestor: not scrolled or clipped away.
bool inView (juce::Component& c, juce::Point<int> p)
{
    // Starts with c itself, so a part painted outside its own component is out of view too.
    for (auto* at = &c; at != nullptr; at = at->getParentComponent())
        if (! at->getLocalBounds().contains (at->getLocalPoint (&c, p)))
            return false;
    return true;
}

/// The first part of c named `name` (its start, any case) whose centre is in view.
std::optional<juce::Rectangle<int>> namedPartOf (juce::Component& c, const juce::String& name)
{
    if (auto* named = dynamic_cast<NamedParts*> (&c))
        for (const auto& part : named->namedParts())
            if (part.name.startsWithIgnoreCase (name) && inView (c, part.area.getCentre()))
                return part.area;
    return std::nullopt;
}

// Depth first: a child is tested, then the parts it paints, then its descendants. The container
// itself isn't tested, and the first match in child order wins.
Found search (juce::Component& container, const juce::String& name)
{
    for (auto* child : container.getChildren())
    {
        // Skips the whole subtree, so a name on a hidden page can't be picked.
        if (! child->isShowing())
            continue;
        if (matches (*child, name))
            return { child, child->getLocalBounds() };
        if (const auto part = namedPartOf (*child, name))
            return { child, *part };
        if (const auto found = search (*child, name); found.component != nullptr)
            return found;
    }
    return {};
}

void menuWindowsIn (juce::Component& c, juce::Array<juce::Component*>& out)
{
    for (auto* child : c.getChildren())
    {
        if (! child->isShowing())
            continue;
        // A part of the name is enough, since type names carry the namespace and may be mangled. A
        // menu window found is not searched for further ones.
        if (className (*child).contains ("MenuWindow"))
            out.add (child);
        else
            menuWindowsIn (*child, out);
    }
}

// The nth item from the top, or from the bottom for a negative n: of five items, 2 gives index 1
// and -1 gives index 4. The windows on the desktop are tried before menu windows that are children
// of the main window.
juce::Component* menuItem (juce::Component& top, int n)
{
    // Text after "#" that isn't a number also reads as 0 and so finds nothing.
    if (n == 0)
        return nullptr;
    juce::Array<juce::Component*> candidates;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent (i); c != nullptr && c != &top && c->isShowing())
            candidates.add (c);
    menuWindowsIn (top, candidates);

    for (auto* candidate : candidates)
    {
        std::vector<juce::Component*> items;
        // Leaves out children too small to count as items, so they don't shift the numbering.
        for (auto* child : candidate->getChildren())
            if (child->isVisible() && child->getWidth() >= 41 && child->getHeight() >= 14)
                items.push_back (child);
        // Child order need not be the order on screen, so the items are counted by their y
        // position.
        std::stable_sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
        const int count = (int) items.size();
        const int at = n > 0 ? n - 1 : count + n;
        // A window with too few items is passed over and the next candidate is tried.
        if (at >= 0 && at < count)
            return items[(size_t) at];
    }
    return nullptr;
}

void dumpLine (int depth, const juce::String& kind, const juce::String& label, juce::Rectangle<int> b)
{
    // Prints the centre and not the corner, so the two numbers can go straight into a click step.
    // The %*s indents by two spaces per level.
    ombrex::log ("dump",
                 juce::String::formatted ("%*s%s '%s' %d,%d %dx%d", depth * 2, "", kind.toRawUTF8(), label.toRawUTF8(),
                                          b.getX() + b.getWidth() / 2, b.getY() + b.getHeight() / 2, b.getWidth(),
                                          b.getHeight()));
}

void dumpChildren (juce::Component& top, juce::Component& parent, int depth)
{
    for (auto* c : parent.getChildren())
    {
        if (! c->isShowing() || c->getWidth() <= 3 || c->getHeight() <= 3)
            continue;
        // Converted to the top window's coordinates, the ones the steps use.
        dumpLine (depth, className (*c), labelOf (*c, 50), top.getLocalArea (c->getParentComponent(), c->getBounds()));
        if (auto* named = dynamic_cast<NamedParts*> (c))
            for (const auto& part : named->namedParts())
                if (inView (*c, part.area.getCentre()))
                    dumpLine (depth + 1, "part", part.name, top.getLocalArea (c, part.area));
        dumpChildren (top, *c, depth + 1);
    }
}

/// Dialogs opened by earlier steps stay above the always-on-top main window.
void keepDialogsOnTop (juce::Component& top)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::DocumentWindow*> (desktop.getComponent (i));
            w != nullptr && w != &top && w->isShowing() && ! w->isAlwaysOnTop())
        {
            // Done once per dialog, as the check above skips it from then on; toFront (false)
            // raises it without taking the keyboard focus.
            w->setAlwaysOnTop (true);
            w->toFront (false);
        }
}

void finishScript()
{
    // Read before the recorder finishes, which can take a while, so the printed time is when the
    // script itself ended.
    const auto now = juce::Time::currentTimeMillis();
    if (auto& recorder = uiscript::frameRecorder())
        recorder->finish();
    ombrex::log ("ui", juce::String::formatted ("done %lld", (long long) now));
}

void click (Window window, const uiscript::MouseSender& send, const juce::String& verb, juce::Point<float> p,
            juce::StringArray steps, int index, int focusWaits = 0)
{
    auto* top = window.getComponent();
    if (top == nullptr)
        return;
    // A real click gives its window the keyboard under a click-to-focus window manager,
    // and the framework hears of it before the click; a sent one doesn't. The framework's
    // menus close at once while it believes none of the program's windows has the
    // keyboard, so the click waits (two seconds at most) until it has heard of it, after
    // the script's own new window say, whose focus the window manager gives later.
    if (auto* peer = top->getPeer(); peer != nullptr && ! juce::Process::isForegroundProcess() && focusWaits < 40)
    {
        peer->grabFocus();
        // Starts the whole click again with the counter raised; after 40 rounds of 50 ms the click
        // goes ahead even without the focus.
        juce::Timer::callAfterDelay (50, [window, send, verb, p, steps, index, focusWaits] {
            click (window, send, verb, p, steps, index, focusWaits + 1);
        });
        return;
    }
    // For the log only: it names the component in the main window, while the event itself may go
    // to a popup above it.
    if (auto* hit = top->getComponentAt (p))
    {
        const auto bounds = top->getPeer() != nullptr ? top->getPeer()->getBounds() : juce::Rectangle<int>();
        ombrex::log ("ui",
                     juce::String::formatted ("hit %s '%s' peer %d %d %d %d", className (*hit).toRawUTF8(),
                                              hit->getTitle().toRawUTF8(), bounds.getX(), bounds.getY(), bounds.getWidth(),
                                              bounds.getHeight()));
    }
    const int buttons = verb == "rclick" ? rightButton : leftButton;
    const int keys = verb == "shiftclick" ? shiftKey : verb == "altclick" ? altKey : verb == "cmdclick" ? commandKey : 0;
    const bool glide = gliding();
    if (glide)
        uiscript::overlayFor (top)->addClick (p);
    // A move without buttons comes first, so the control sees the pointer enter before the press.
    send (p, juce::ModifierKeys (keys));
    // A double click is two press and release pairs sent back to back, close enough in time for
    // the framework to count them as one.
    for (int i = 0; i < (verb == "dclick" ? 2 : 1); ++i)
    {
        send (p, juce::ModifierKeys (buttons | keys));
        send (p, juce::ModifierKeys (keys));
    }
    // Otherwise the shift, alt or command key of this click would still count as held in later
    // steps.
    juce::ModifierKeys::currentModifiers = {};
    next (window, steps, index, glide ? 450 : 120);
}

// The state of one drag, shared by the timer callbacks that carry it on.
struct Drag
{
    Window window;
    uiscript::MouseSender send;
    juce::Point<float> from, to;
    // steps sets the pace only when duration is below 1 ms; a timed drag goes by the clock.
    int duration, steps;
    // Filled in when the button goes down, so the glide to the starting point doesn't use up the
    // drag's time.
    double t0;
    juce::StringArray script;
    int index;
};

// An untimed drag runs through this loop in one call; a timed one does a single move per call and
// comes back by timer.
void dragStep (std::shared_ptr<Drag> d, int i)
{
    for (;; ++i)
    {
        if (d->window == nullptr)
            return;
        // Untimed with 20 steps, i = 1 gives 0.05 and i = 20 gives 1, which ends the drag.
        const double f = d->duration < 1
            ? (double) i / d->steps
            : juce::jlimit (0.0, 1.0, (juce::Time::getMillisecondCounterHiRes() - d->t0) / d->duration);
        const auto q = d->from + (d->to - d->from) * (float) f;
        uiscript::warpTo (d->window, q);
        // The button bit stays set in each move, which is what makes it a drag for the framework.
        d->send (q, juce::ModifierKeys (leftButton));
        if (f >= 1.0)
        {
            // Sent without buttons, so this is the release, at the exact end point.
            d->send (d->to, {});
            next (d->window, d->script, d->index, gliding() ? 300 : 120);
            return;
        }
        if (d->duration >= 1)
        {
            juce::Timer::callAfterDelay (16, [d, i] { dragStep (d, i + 1); });
            return;
        }
    }
}

Found findControl (juce::Component& top, const juce::String& name)
{
    Found found;
    // "#2" is the second item of an open menu, "#-1" the last; other names are searched for.
    if (name.startsWithChar ('#'))
    {
        if (auto* item = menuItem (top, name.substring (1).getIntValue()))
            found = { item, item->getLocalBounds() };
    }
    else
    {
        auto& desktop = juce::Desktop::getInstance();
        // Other windows go first, from the end of the desktop's list, so a button in an open
        // dialog wins over one of the same name in the main window.
        for (int i = desktop.getNumComponents(); --i >= 0 && found.component == nullptr;)
            if (auto* c = desktop.getComponent (i); c != nullptr && c != &top && c->isShowing())
                found = search (*c, name);
        if (found.component == nullptr)
            found = search (top, name);
    }
    return found;
}

/// Picks the first enabled item whose text starts with `item` (any case) in the list box
/// named `name`, as a pick in its menu does; false when there is no such box or item.
bool chooseItem (juce::Component& top, const juce::String& name, const juce::String& item)
{
    // The cast gives null both for a name that isn't found and for a control that isn't a list
    // box.
    auto* box = dynamic_cast<juce::ComboBox*> (findControl (top, name).component);
    if (box == nullptr || ! box->isEnabled())
        return false;
    for (int i = 0; i < box->getNumItems(); ++i)
        if (box->getItemText (i).startsWithIgnoreCase (item) && box->isItemEnabled (box->getItemId (i)))
        {
            // Notifies synchronously, so the listeners have run before the step's line is printed.
            box->setSelectedItemIndex (i, juce::sendNotificationSync);
            return true;
        }
    return false;
}
}

namespace uiscript
{
juce::StringArray splitUiScript (const juce::String& script)
{
    juce::StringArray steps;
    // Splits at each space with no quoting, so a space inside a name or text has to be written as
    // %20.
    steps.addTokens (script, " ", "");
    return steps;
}

UiStep parseUiStep (const juce::String& step)
{
    UiStep s;
    // Only the first colon separates: "caption:Now: play" isn't one step because of its space, but
    // "caption:a:b" gives the text "a:b".
    const int colon = step.indexOfChar (':');
    s.verb = colon < 0 ? step : step.substring (0, colon);
    // Kept whole beside the split args, for verbs whose text may contain commas.
    s.text = colon < 0 ? juce::String() : step.substring (colon + 1);
    if (colon >= 0)
        s.args.addTokens (s.text, ",", "");
    return s;
}

float uiNumber (const juce::StringArray& args, int i)
{
    return juce::isPositiveAndBelow (i, args.size()) ? args[i].getFloatValue() : 0.0f;
}

juce::String uiUnescape (const juce::String& text)
{
    // Callers unescape after splitting, so %20 and %2C can put a space or a comma inside one
    // argument.
    return juce::URL::removeEscapeChars (text);
}

// The key code and the character that goes with it; arrow keys have no character.
UiKey uiKeyFor (const juce::String& name)
{
    if (name == "space")
        return { 32, 32 };
    if (name == "up")
        return { juce::KeyPress::upKey, 0 };
    if (name == "down")
        return { juce::KeyPress::downKey, 0 };
    if (name == "left")
        return { juce::KeyPress::leftKey, 0 };
    if (name == "right")
        return { juce::KeyPress::rightKey, 0 };
    if (name == "tab")
        return { 9, 9 };
    if (name == "return")
        return { 13, 13 };
    if (name == "escape")
        return { 27, 27 };
    // Only the first character of any other name counts; above 127 it is sent as a code without a
    // character.
    const auto c = name.isEmpty() ? (juce::juce_wchar) 0 : name[0];
    return { (int) c, c > 127 ? (juce::juce_wchar) 0 : c };
}

std::optional<juce::Point<float>> uiTarget (juce::Component& top, const juce::String& name)
{
    const auto found = findControl (top, name);
    if (found.component == nullptr)
        return std::nullopt;
    // The control may be in another window, in which case the point can lie outside top's bounds;
    // MouseSender finds the window under it again.
    return top.getLocalPoint (found.component, found.area.toFloat().getCentre());
}

bool uiNamed (juce::Component& c, const juce::String& name)
{
    return matches (c, name);
}

void dumpComponents (juce::Component& top)
{
    dumpChildren (top, top, 0);
}

void runUiScript (Window window, juce::StringArray steps, int index, EngineClock engineClock)
{
    // Tested before the window, so a recording is completed even when the last step closed the
    // window.
    if (index >= steps.size())
    {
        finishScript();
        return;
    }
    if (window == nullptr)
        return;
    auto* top = window->getTopLevelComponent();
    auto* peer = top->getPeer();
    if (peer == nullptr)
    {
        // Tries the same step again every half second for as long as the window exists but has no
        // native window.
        juce::Timer::callAfterDelay (500,
                                     [window, steps, index, engineClock] { runUiScript (window, steps, index, engineClock); });
        return;
    }
    // From here on the steps carry the top-level window, even if the script was started on a
    // child.
    Window safeTop (top);

    if (index == 0)
    {
        // The X11 window cannot change its stacking flag in place: the framework makes a
        // new window for it, so the peer read above is gone after this.
        top->setAlwaysOnTop (true);
        top->toFront (true);
        peer = top->getPeer();
        if (peer == nullptr)
        {
            juce::Timer::callAfterDelay (
                500, [window, steps, index, engineClock] { runUiScript (window, steps, index, engineClock); });
            return;
        }
        RealtimeHook::install();
        if (const auto folder = env ("OMBREX_DEMO_UI_FRAMES"); folder.isNotEmpty())
        {
            // The old recorder has to finish before the new one is built: a plain assignment would
            // construct the new one first, and both would work on the folder at once.
            frameRecorder().reset();
            frameRecorder() = std::make_unique<FrameRecorder> (
                *top, juce::File::getCurrentWorkingDirectory().getChildFile (folder), engineClock);
        }
        const auto b = peer->getBounds();
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ombrex::log ("ui",
                     juce::String::formatted ("window %d %d %d %d scale %.2f start %lld", b.getX(), b.getY(), b.getWidth(),
                                              b.getHeight(), display != nullptr ? display->scale : 1.0,
                                              (long long) juce::Time::currentTimeMillis()));
    }
    // Repeated before each step, because any step may have opened a dialog.
    keepDialogsOnTop (*top);

    const bool glide = gliding();
    auto step = parseUiStep (steps[index]);
    auto& args = step.args;
    if (step.verb == "choose")
    {
        // A list box's item by its text ("choose:@Format,FLAC"): the menu a synthetic click
        // opens can close again at once, before a step can reach its items.
        const auto name = uiUnescape (args[0].fromFirstOccurrenceOf ("@", false, false));
        // A failed choice is logged and the script goes on.
        if (! chooseItem (*top, name, uiUnescape (args[1])))
            ombrex::log ("ui", "not found: " + name + " item " + uiUnescape (args[1]));
        next (safeTop, steps, index, glide ? 350 : 120);
        return;
    }
    if (args.size() > 0 && args[0].startsWithChar ('@'))
    {
        const auto name = uiUnescape (args[0].substring (1));
        if (const auto p = uiTarget (*top, name))
        {
            // The numbers after the name are offsets from the control's centre: with the centre at
            // 200,100, "@Name,10,-5" becomes 210,95.
            juce::StringArray resolved { juce::String (p->x + uiNumber (args, 1)), juce::String (p->y + uiNumber (args, 2)) };
            // Name and offsets together become two numbers, so the rest follows from index 2 on:
            // "drag:@Name,0,0,400,300" yields start x and y, then 400,300 as the end.
            for (int i = 3; i < args.size(); ++i)
                resolved.add (args[i]);
            args = resolved;
        }
        else
            ombrex::log ("ui", "not found: " + name);
    }

    const MouseSender send { safeTop };
    const auto& verb = step.verb;
    const auto p = pointOf (args, 0);
    const bool recording = frameRecorder() != nullptr;

    if (verb == "click" || verb == "dclick" || verb == "rclick" || verb == "shiftclick" || verb == "altclick"
        || verb == "cmdclick")
    {
        // Done before the glide; p is in window coordinates and so holds after the shift.
        if (recording)
            clearOfOtherApps (top, { p });
        // `send` is copied into the callback, which may run long after this function has returned.
        glideTo (safeTop, p, [safeTop, send, verb, p, steps, index] { click (safeTop, send, verb, p, steps, index); });
    }
    else if (verb == "move")
        glideTo (safeTop, p, [safeTop, steps, index] { next (safeTop, steps, index, 120); });
    else if (verb == "down" || verb == "up")
    {
        if (recording)
            clearOfOtherApps (top, { p });
        glideTo (safeTop, p, [safeTop, send, verb, p, glide, steps, index] {
            if (safeTop == nullptr)
                return;
            if (verb == "down")
            {
                // A move without buttons first, so the next event counts as a press at this point.
                send (p, {});
                if (glide)
                    overlayFor (safeTop)->addClick (p);
                // No release follows here: the button counts as held over the next steps until an
                // event without it is sent, as "up" does.
                send (p, juce::ModifierKeys (leftButton));
            }
            else
                send (p, {});
            next (safeTop, steps, index, 120);
        });
    }
    else if (verb == "hold")
    {
        if (recording)
            clearOfOtherApps (top, { p });
        // The third argument is in seconds: 1.5 holds the button for 1500 ms.
        const int ms = (int) (uiNumber (args, 2) * 1000.0f);
        glideTo (safeTop, p, [safeTop, send, p, glide, ms, steps, index] {
            if (safeTop == nullptr)
                return;
            send (p, {});
            send (p, juce::ModifierKeys (leftButton));
            if (glide)
                overlayFor (safeTop)->addClick (p);
            // The step ends only after the release, so nothing else from the script runs while the
            // button is held.
            juce::Timer::callAfterDelay (ms, [safeTop, send, p, steps, index] {
                if (safeTop == nullptr)
                    return;
                send (p, {});
                next (safeTop, steps, index, 120);
            });
        });
    }
    else if (verb == "drag")
    {
        const auto to = pointOf (args, 2);
        // Both ends have to be clear, as the windows can't shift halfway through the drag.
        if (recording)
            clearOfOtherApps (top, { p, to });
        // The optional fifth number is in seconds; without it a drag takes 900 ms when gliding and
        // is done in one go otherwise.
        const int duration = args.size() > 4 ? (int) (uiNumber (args, 4) * 1000.0f) : glide ? 900 : 0;
        // At least 20 moves: 900 ms gives 900 / 16 = 56, no duration gives 20.
        auto drag =
            std::make_shared<Drag> (Drag { safeTop, send, p, to, duration, juce::jmax (20, duration / 16), 0.0, steps, index });
        glideTo (safeTop, p, [drag, glide] {
            if (drag->window == nullptr)
                return;
            drag->send (drag->from, {});
            drag->send (drag->from, juce::ModifierKeys (leftButton));
            if (glide)
                overlayFor (drag->window)->addClick (drag->from);
            drag->t0 = juce::Time::getMillisecondCounterHiRes();
            // Starts at 1, since the press above already covers the starting point.
            dragStep (drag, 1);
        });
    }
    else if (verb == "wheel" || verb == "cmdwheel")
    {
        const float amount = uiNumber (args, 2);
        glideTo (safeTop, p, [safeTop, verb, p, amount, glide, steps, index] {
            auto* main = safeTop != nullptr ? safeTop->getPeer() : nullptr;
            if (main == nullptr)
                return;
            // The wheel call takes no modifiers of its own, so the command key is passed through
            // the framework's current ones and cleared afterwards.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (verb == "cmdwheel" ? commandKey : 0);
            juce::MouseWheelDetails wheel;
            wheel.deltaX = 0.0f;
            wheel.deltaY = amount;
            wheel.isReversed = false;
            wheel.isSmooth = true;
            wheel.isInertial = false;
            // Goes to the main window's peer, whatever other window lies over the point, so p
            // needs no conversion.
            main->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, p, juce::Time::currentTimeMillis(), wheel);
            juce::ModifierKeys::currentModifiers = {};
            next (safeTop, steps, index, glide ? 60 : 120);
        });
    }
    else if (verb == "key" || verb == "shiftkey" || verb == "cmdkey")
    {
        // Takes the whole text and not the args, so that "key:," sends a comma.
        const auto key = uiKeyFor (step.text);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (verb == "shiftkey"     ? shiftKey
                                                                       : verb == "cmdkey" ? commandKey
                                                                                          : 0);
        // The framework passes the key on to whichever component has the keyboard focus.
        peer->handleKeyPress (key.code, key.character);
        juce::ModifierKeys::currentModifiers = {};
        next (safeTop, steps, index, glide ? 350 : 120);
    }
    else if (verb == "type")
    {
        const auto text = uiUnescape (step.text);
        // The function holds itself through the timers and is emptied at the end of the text or
        // when the window is gone, which breaks the cycle.
        auto typeFrom = std::make_shared<std::function<void (int)>>();
        *typeFrom = [safeTop, text, glide, steps, index, typeFrom] (int i) {
            // Looked up for each character, because a typed key may close the window or replace
            // its peer.
            auto* main = safeTop != nullptr ? safeTop->getPeer() : nullptr;
            if (main == nullptr)
            {
                *typeFrom = nullptr;
                return;
            }
            if (i >= text.length())
            {
                next (safeTop, steps, index, glide ? 300 : 120);
                *typeFrom = nullptr;
                return;
            }
            // One key press per character, 110 ms apart when gliding, so a viewer can follow the
            // typing.
            main->handleKeyPress ((int) text[i], text[i]);
            juce::Timer::callAfterDelay (glide ? 110 : 10, [typeFrom, i] {
                if (*typeFrom)
                    (*typeFrom) (i + 1);
            });
        };
        (*typeFrom) (0);
    }
    else if (verb == "caption")
    {
        overlayFor (top)->setCaption (uiUnescape (step.text));
        next (safeTop, steps, index, 120);
    }
    else if (verb == "wait")
    {
        // Its line comes when the time is over: a step sent only once this one is done
        // (standard input) then runs after the wait, not beside it.
        juce::Timer::callAfterDelay (juce::jmax (0, (int) (uiNumber (args, 0) * 1000.0f)), [safeTop, steps, index] {
            if (safeTop != nullptr)
                next (safeTop, steps, index, 0);
        });
    }
    else if (verb == "shot")
    {
        // Covers the main window's own components at twice the logical size; popups and dialogs
        // with windows of their own aren't in it.
        const auto image = top->createComponentSnapshot (top->getLocalBounds(), true, 2.0f);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (step.text);
        // The output stream appends to an existing file, so an earlier shot has to go first.
        file.deleteFile();
        if (juce::FileOutputStream out (file, 16384); out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
        next (safeTop, steps, index, 120);
    }
    else if (verb == "dump")
    {
        dumpComponents (*top);
        next (safeTop, steps, index, 120);
    }
    else if (verb == "close")
    {
        auto& desktop = juce::Desktop::getInstance();
        // Gathered before anything is closed, because closing a window changes the desktop's list.
        juce::Array<juce::Component::SafePointer<juce::DocumentWindow>> windows;
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* w = dynamic_cast<juce::DocumentWindow*> (desktop.getComponent (i));
                w != nullptr && w != top && w->isShowing())
                windows.add (w);
        // A window's close may delete it or others: each is checked before it is closed.
        for (auto& w : windows)
            if (w != nullptr)
                w->closeButtonPressed();
        next (safeTop, steps, index, 120);
    }
    else if (verb == "find")
        next (safeTop, steps, index, 0); // only names a control: its line says it shows
    else if (verb == "log")
    {
        ombrex::log ("ui", step.text);
        next (safeTop, steps, index, 120);
    }
    else
        next (safeTop, steps, index, 120);
}

void scheduleUiScript (juce::Component& screen, const juce::String& script, EngineClock engineClock)
{
    if (script.isEmpty())
        return;
    Window safe (&screen);
    // Gives the program six seconds to build its interface; if the screen is gone by then, the
    // script doesn't start.
    juce::Timer::callAfterDelay (6000, [safe, script, engineClock = std::move (engineClock)] {
        if (safe == nullptr)
            return;
        auto* top = safe.getComponent();
        // Climbs to the outermost parent, because step coordinates refer to the whole window and
        // not to the screen passed in.
        while (top->getParentComponent() != nullptr)
            top = top->getParentComponent();
        runUiScript (Window (top), splitUiScript (script), 0, engineClock);
    });
}
}
