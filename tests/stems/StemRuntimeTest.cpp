// The separation runtime's threads: a session's pool took the name of the thread that made
// it, and the runtime's own thread stayed until the process ended, so the quit's last line
// named "stems" threads after every split. Now the pool's threads are the program's, named
// "stems worker N" and joined with their model, and the runtime is unloaded, its own thread
// with it, once no model is left.
#include "stems/StemModel.h"
#include "stems/StemRuntime.h"
#include "stems/DemucsSeparator.h"
#include "core/ThreadNames.h"
#include "StemTestSupport.h"
#include <gtest/gtest.h>
#include <thread>

using ombrex::DemucsSeparator;

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// The sanitized program keeps libraries loaded for its leak check (tools/sanitizer), and
// with the runtime's library its own thread.
constexpr bool runtimeThreadEndsWithTheLibrary = false;
#else
constexpr bool runtimeThreadEndsWithTheLibrary = true;
#endif

/// The threads the runtime brought: named after their maker, or with a name of the runtime's.
juce::StringArray runtimeThreads (const juce::String& maker)
{
    juce::StringArray found;
    for (const auto& name : ombrex::otherThreadNames())
        if (name == maker || name.startsWith ("stems"))
            found.add (name);
    return found;
}

void runOnce (StemModel& model)
{
    std::vector<float> mix ((size_t) DemucsSeparator::mixSize, 0.25f), spec ((size_t) DemucsSeparator::specSize, 0.5f);
    std::vector<float> specOut ((size_t) model.sourceCount() * spec.size()), waveOut ((size_t) model.sourceCount() * mix.size());
    model.run (mix.data(), spec.data(), specOut.data(), waveOut.data());
}
}

TEST (StemRuntime, SessionThreadsAreNamedAndNoRuntimeThreadOutlivesTheLastModel)
{
    test::ScopedEnv four ("OMBREX_STEM_MODEL", stemtest::models().getChildFile ("htdemucs.onnx").getFullPathName());
    test::ScopedEnv six ("OMBREX_STEM_MODEL_6S", stemtest::models().getChildFile ("htdemucs_6s.onnx").getFullPathName());
    ASSERT_FALSE (StemRuntime::loaded());
    // Models loaded and run on a thread of another name, as the stems thread does; the runtime
    // stays while either lives, and goes with the second.
    struct Step
    {
        const char* what;
        int keepFirst, keepSecond; // 1: the model lives after the step
        bool loadedAfter;
    };
    const Step steps[] {
        { "both models made and run", 1, 1, true },
        { "the 4-stem model released, the 6-stem one kept", 0, 1, true },
        { "the last model released", 0, 0, false },
    };
    std::unique_ptr<StemModel> first, second;
    const juce::String maker ("model maker");
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        std::thread worker ([&] {
            ombrex::nameThisThread (maker);
            if (step.keepFirst == 1 && first == nullptr)
            {
                first = StemModel::load (4, false);
                runOnce (*first);
            }
            if (step.keepSecond == 1 && second == nullptr)
            {
                second = StemModel::load (6, false);
                runOnce (*second);
            }
            if (step.keepFirst == 0)
                first.reset();
            if (step.keepSecond == 0)
                second.reset();
            // Seen from the maker: besides itself, no thread carries its name.
            int named = 0;
            for (const auto& name : ombrex::otherThreadNames())
                named += name == maker ? 1 : 0;
            EXPECT_EQ (named, 0) << runtimeThreads (maker).joinIntoString (", ");
        });
        worker.join();
        EXPECT_EQ (StemRuntime::loaded(), step.loadedAfter);

        if (step.loadedAfter)
        {
            const auto threads = runtimeThreads (maker);
            int workers = 0, runtime = 0;
            for (const auto& name : threads)
            {
                workers += name.startsWith ("stems worker ") ? 1 : 0;
                runtime += name == "stems runtime" ? 1 : 0;
            }
            EXPECT_EQ (workers + runtime, threads.size()) << threads.joinIntoString (", ");
            EXPECT_EQ (workers, StemRuntime::workersRunning()) << threads.joinIntoString (", ");
            // The runtime's own thread waits on a timer and isn't there on every machine; when
            // it is, it carries the runtime's name.
            EXPECT_LE (runtime, 1) << threads.joinIntoString (", ");
        }
        else
        {
            // A joined thread may take a moment to leave the process's list.
            const auto left = [&] {
                auto threads = runtimeThreads (maker);
                if (! runtimeThreadEndsWithTheLibrary)
                    threads.removeString ("stems runtime");
                return threads;
            };
            EXPECT_TRUE (test::waitUntil ([&] { return left().isEmpty(); }, 30000)) << left().joinIntoString (", ");
            EXPECT_EQ (StemRuntime::workersRunning(), 0);
        }
    }
    // The runtime loads again for a later split.
    auto again = StemModel::load (4, false);
    EXPECT_NO_THROW (runOnce (*again));
    EXPECT_TRUE (StemRuntime::loaded());
    again.reset();
    EXPECT_FALSE (StemRuntime::loaded());
    EXPECT_TRUE (StemModel::runtimeVersion().isNotEmpty());
}
