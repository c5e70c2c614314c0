#include "ui/PaintLog.h"
#include <cstdio>
#include <memory>

namespace
{
struct Log
{
    std::unique_ptr<juce::FileOutputStream> out;
    double started = 0.0;
    double shownAt = 0.0;
    double flushedAt = 0.0;
    juce::String shown; ///< the screen whose first paint is awaited, or empty
};

Log* log()
{
    static Log* instance = []() -> Log* {
        const auto path = juce::SystemStats::getEnvironmentVariable ("OMBREX_PAINT_LOG", {});
        if (path.isEmpty())
            return nullptr;
        static Log l;
        l.out = std::make_unique<juce::FileOutputStream> (juce::File::getCurrentWorkingDirectory().getChildFile (path));
        if (! l.out->openedOk())
            return nullptr;
        l.out->setPosition (0);
        l.out->truncate();
        return &l;
    }();
    return instance;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
}

namespace PaintLog
{
bool enabled()
{
    return log() != nullptr;
}

void paintStarted()
{
    if (auto* l = log())
        l->started = nowMs();
}

void paintFinished()
{
    auto* l = log();
    if (l == nullptr || l->started <= 0.0)
        return;
    const double end = nowMs();
    char line[160];
    std::snprintf (line, sizeof (line), "paint %.3f\n", end - l->started);
    l->out->writeText (line, false, false, nullptr);
    if (l->shown.isNotEmpty())
    {
        std::snprintf (line, sizeof (line), "first %s %.3f %.3f\n", l->shown.toRawUTF8(), end - l->shownAt, end - l->started);
        l->out->writeText (line, false, false, nullptr);
        l->shown = {};
        // A reader waits for this line: it may be the last paint for a while.
        l->flushedAt = 0.0;
    }
    // Flushed twice a second, so that a reader sees the paints of a run as it goes.
    if (end - l->flushedAt > 500.0)
    {
        l->out->flush();
        l->flushedAt = end;
    }
    l->started = 0.0;
}

void screenShown (const juce::String& name)
{
    if (auto* l = log())
    {
        l->shown = name;
        l->shownAt = nowMs();
    }
}
}
