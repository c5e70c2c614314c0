#pragma once
#include "core/JuceIncludes.h"
#include "ui/MouseActivity.h"
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** A picture that moves only while its state moves. Its owner gives it the step, which
    advances the picture by one tick, repaints what changed and says whether the picture
    still moves (something it shows plays, a meter falls, an animation settles), and may
    give it states to follow, cheap snapshots compared from tick to tick: one that differs
    from the last counts as movement too. Its timer runs while either moves and for a few
    ticks after (`Pace::settleTicks` in a row without movement), then stops, and the
    picture rests with no timer at all.

    At rest nothing samples, so what may start a movement wakes it: the change
    broadcasters and the component it watches (a press, drag, release or wheel turn inside
    the component, the component shown or hidden), and wake() for a change it can't hear,
    one that comes from outside the picture. A wake-up starts the timer, or keeps it
    running the settle ticks more. It starts awake unless told otherwise: a new picture
    takes its first looks.

    Message thread. */
class Motion : private juce::Timer, private juce::ChangeListener
{
public:
    struct Pace
    {
        /// The timer's interval while something moves.
        int milliseconds = 33;
        /// Ticks in a row without movement after which the timer stops (1: at the first).
        int settleTicks = 1;
    };

    /// Whether a watched component's visibility bounds the timer.
    enum class Shown
    {
        any,      ///< it runs shown or hidden; a change of visibility wakes it
        required, ///< it runs only while the component is visible: showing wakes it, hiding stops it
    };

    /// How a new picture begins.
    enum class Start
    {
        awake,  ///< taking its first looks, as after a wake-up
        atRest, ///< with no timer until the first wake-up
    };

    /// step: one tick of the picture (advance, repaint what changed); true while it still moves.
    Motion (Pace pace, std::function<bool()> step, Start start = Start::awake);
    ~Motion() override;

    Motion (const Motion&) = delete;
    Motion& operator= (const Motion&) = delete;

    /// Follows a state by its snapshots: a tick whose snapshot differs from the last tick's
    /// counts as movement. Snapshot: a value type with ==.
    template <typename Snapshot>
    void follow (std::function<Snapshot()> sample)
    {
        followed.push_back ([sample = std::move (sample), last = std::optional<Snapshot>()]() mutable {
            auto now = sample();
            const bool changed = ! last.has_value() || ! (*last == now);
            last = std::move (now);
            return changed;
        });
    }

    /// Each change message of the source (a change broadcaster, or anything that takes
    /// change listeners) wakes it. The source must outlive this.
    template <typename Source>
    void watch (Source& source)
    {
        source.addChangeListener (this);
        unwatch.push_back ([&source, this] { source.removeChangeListener (this); });
    }
    /// The presses, drags, releases and wheel turns inside the component and its showing or
    /// hiding wake it; `shown` says whether it runs while the component is hidden. The
    /// component must outlive this.
    void watchInput (juce::Component& component, Shown shown = Shown::any);

    /// Starts the timer, or keeps it running the settle ticks more: something changed that
    /// the watches don't hear. Nothing while a component it requires is hidden.
    void wake();
    /// Called at every wake-up (watched or explicit): what woke the picture may have started
    /// something its neighbours follow.
    std::function<void()> onWake;

    /// One tick now, as the timer runs it: the step, the followed states, then the timer
    /// goes on (started if it had stopped early), or stops once settled.
    void tick();
    /// Stops the timer at once, whatever moves; the next wake-up starts it again.
    void rest();

    /// The interval to go on at from this tick (a step that looks less often while little
    /// moves); the next wake-up goes back to the pace's.
    void setInterval (int milliseconds);

    /// Whether the timer runs.
    bool isRunning() const noexcept { return isTimerRunning(); }
    /// The timer's interval in milliseconds, 0 while it rests.
    int interval() const noexcept { return isTimerRunning() ? getTimerInterval() : 0; }

    /** What a picture last drew, in the form that decides its look (a meter's bar in whole
        steps and its colour, a lit segment count): a new form is drawn, the same one is
        not. The picture rests in its rest form, the value-initialised one (an empty
        meter): it still moves while it shows anything else, which falls on later ticks. */
    template <typename Form>
    class Drawn
    {
    public:
        /// Takes the form to show now; whether it differs from the one drawn (repaint then).
        bool show (const Form& now)
        {
            if (form == now)
                return false;
            form = now;
            return true;
        }
        /// Whether the picture shows its rest form.
        bool rests() const { return form == Form {}; }
        const Form& shown() const noexcept { return form; }

    private:
        Form form {};
    };

private:
    const Pace pace;
    std::function<bool()> step;
    std::vector<std::function<bool()>> followed;
    std::vector<std::function<void()>> unwatch;
    struct ComponentWatch;
    std::unique_ptr<ComponentWatch> shownWatch;
    int quietTicks = 0;
    int currentInterval;

    bool mayRun() const;
    void timerCallback() override { tick(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { wake(); }
};
