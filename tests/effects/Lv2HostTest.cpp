// The framework's LV2 host as the program's patches leave it: its resource folder names
// the process that made it (so a later start can remove one a killed process left), and
// its shared worker thread, named "lv2 worker", sleeps while no work is scheduled, and no
// timer reads messages for editors while none is open.
#include "EffectsHarness.h"
#include "TestSupport.h"
#include "ThreadWakeups.h"
#include <gtest/gtest.h>

namespace
{
/// The folders in `folder` whose names begin with `prefix`.
juce::Array<juce::File> foldersStartingWith (const juce::File& folder, const juce::String& prefix)
{
    juce::Array<juce::File> found;
    for (const auto& f : folder.findChildFiles (juce::File::findDirectories, false))
        if (f.getFileName().startsWith (prefix))
            found.add (f);
    return found;
}

/** An LV2 effect built with gcc that schedules one piece of work at each block it runs
    (the LV2 worker extension) and whose work writes how many pieces it has done so far to
    the file WORKER_COUNT names. */
bool buildWorkerPlugin (const juce::File& folder, juce::String& problem)
{
    const auto bundle = folder.getChildFile ("tamberlo-worker.lv2");
    bundle.createDirectory();
    bundle.getChildFile ("manifest.ttl")
        .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "<http://tamberlo.test/plugins/worker> a lv2:Plugin ;\n"
                          "    lv2:binary <worker.so> ;\n    rdfs:seeAlso <worker.ttl> .\n");
    bundle.getChildFile ("worker.ttl")
        .replaceWithText (
            "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
            "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n"
            "<http://tamberlo.test/plugins/worker> a lv2:Plugin, lv2:DelayPlugin ;\n"
            "    doap:name \"Worker\" ;\n"
            "    lv2:requiredFeature work:schedule ;\n    lv2:extensionData work:interface ;\n"
            "    lv2:port [ a lv2:AudioPort, lv2:InputPort ; lv2:index 0 ; lv2:symbol \"in\" ; lv2:name \"In\" ] ,\n"
            "        [ a lv2:AudioPort, lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n");
    const juce::String source = R"(#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
typedef void* LV2_Handle;
typedef struct { const char* URI; void* data; } LV2_Feature;
typedef int (*Respond) (void* handle, uint32_t size, const void* data);
typedef struct { void* handle; int (*schedule_work) (void* handle, uint32_t size, const void* data); } Schedule;
typedef struct {
    int (*work) (LV2_Handle, Respond, void*, uint32_t, const void*);
    int (*work_response) (LV2_Handle, uint32_t, const void*);
    int (*end_run) (LV2_Handle);
} WorkerInterface;
typedef struct LV2_Descriptor {
    const char* URI;
    LV2_Handle (*instantiate) (const struct LV2_Descriptor*, double, const char*, const LV2_Feature* const*);
    void (*connect_port) (LV2_Handle, uint32_t, void*);
    void (*activate) (LV2_Handle);
    void (*run) (LV2_Handle, uint32_t);
    void (*deactivate) (LV2_Handle);
    void (*cleanup) (LV2_Handle);
    const void* (*extension_data) (const char*);
} LV2_Descriptor;
typedef struct { Schedule* schedule; float* ports[2]; int done; char file[4096]; } Worker;
static LV2_Handle instantiate (const LV2_Descriptor* d, double r, const char* b, const LV2_Feature* const* features)
{
    (void) d; (void) r; (void) b;
    Worker* w = calloc (1, sizeof (Worker));
    for (int i = 0; features[i] != 0; ++i)
        if (strcmp (features[i]->URI, "http://lv2plug.in/ns/ext/worker#schedule") == 0)
            w->schedule = features[i]->data;
    // Read here, on the thread that makes it: the worker thread never reads the environment.
    const char* file = getenv ("WORKER_COUNT");
    if (w->schedule == 0 || file == 0) { free (w); return 0; }
    snprintf (w->file, sizeof (w->file), "%s", file);
    return w;
}
static void connect (LV2_Handle h, uint32_t port, void* data) { if (port < 2) ((Worker*) h)->ports[port] = data; }
static void nothing (LV2_Handle h) { (void) h; }
static void run (LV2_Handle h, uint32_t n)
{
    Worker* w = h;
    if (w->ports[0] != 0 && w->ports[1] != 0 && w->ports[0] != w->ports[1])
        memcpy (w->ports[1], w->ports[0], n * sizeof (float));
    const char piece = 1;
    w->schedule->schedule_work (w->schedule->handle, 1, &piece);
}
static void cleanup (LV2_Handle h) { free (h); }
static int work (LV2_Handle h, Respond respond, void* handle, uint32_t size, const void* data)
{
    (void) respond; (void) handle; (void) size; (void) data;
    Worker* w = h;
    ++w->done;
    char partial[4200];
    snprintf (partial, sizeof (partial), "%s.partial", w->file);
    FILE* f = fopen (partial, "w");
    if (f != 0) { fprintf (f, "%d\n", w->done); fclose (f); rename (partial, w->file); }
    return 0;
}
static int response (LV2_Handle h, uint32_t size, const void* data) { (void) h; (void) size; (void) data; return 0; }
static const WorkerInterface worker = { work, response, 0 };
static const void* extension (const char* uri)
{
    return strcmp (uri, "http://lv2plug.in/ns/ext/worker#interface") == 0 ? &worker : 0;
}
static const LV2_Descriptor descriptor = { "http://tamberlo.test/plugins/worker", instantiate, connect, nothing, run, nothing, cleanup, extension };
__attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor (uint32_t index) { return index == 0 ? &descriptor : 0; }
)";
    const auto file = bundle.getChildFile ("worker.c");
    file.replaceWithText (source);
    juce::ChildProcess gcc;
    if (! gcc.start (juce::StringArray { "gcc", "-shared", "-fPIC", "-O1", "-Wall", "-o",
                                         bundle.getChildFile ("worker.so").getFullPathName(), file.getFullPathName() },
                     juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return false;
    problem = gcc.readAllProcessOutput();
    return gcc.waitForProcessToFinish (120000) && gcc.getExitCode() == 0;
}

/// How many pieces of work the worker plug-in has done (0 before the first).
int workDone (const juce::File& count)
{
    return count.loadFileAsString().trim().getIntValue();
}
}

/** The worker effect built into a data folder of its own and found there by the framework's
    LV2 format, which makes its instances. */
struct WorkerBundle
{
    test::TempDataFolder data;
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;

    /// False, with what went wrong in `problem`, when it couldn't be built or found.
    bool build (juce::String& problem)
    {
        if (! buildWorkerPlugin (data.folder, problem))
            return false;
        format.searchPathsForPlugins (juce::FileSearchPath (data.folder.getFullPathName()), true, true);
        format.findAllTypesForFile (found, "http://tamberlo.test/plugins/worker");
        if (found.size() != 1)
            problem = "the format found " + juce::String (found.size()) + " worker effects";
        return found.size() == 1;
    }

    /// An instance prepared for 512-frame blocks at 48 kHz; none, with the format's words in
    /// `problem`, when it couldn't be made.
    std::unique_ptr<juce::AudioPluginInstance> make (juce::String& problem)
    {
        auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, problem);
        if (instance != nullptr)
            instance->prepareToPlay (48000.0, 512);
        return instance;
    }
};

TEST (Lv2Host, TheResourceFolderNamesItsProcess)
{
    test::TempDataFolder data;
    const auto temporary = data.file ("tmp");
    ASSERT_TRUE (temporary.createDirectory());
    const test::ScopedEnv tmp ("TMPDIR", temporary.getFullPathName());
    const auto prefix = "tamberlo-lv2-" + juce::String ((int) ::getpid()) + "-";
    {
        juce::LV2PluginFormat first, second;
        const auto folders = foldersStartingWith (temporary, prefix);
        ASSERT_EQ (folders.size(), 2) << "one for each format, none of another name";
        EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
        for (const auto& folder : folders)
            EXPECT_GT (folder.getNumberOfChildFiles (juce::File::findDirectories), 0) << "the framework's bundles";
    }
    EXPECT_EQ (temporary.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "deleted as the formats go";
}

TEST (Lv2Host, TheWorkerRestsUntilWorkIsScheduled)
{
    WorkerBundle worker;
    juce::String problem;
    ASSERT_TRUE (worker.build (problem)) << problem;
    const auto count = worker.data.file ("count");
    const test::ScopedEnv counted ("WORKER_COUNT", count.getFullPathName());
    EXPECT_TRUE (test::threadsNamed ("lv2 worker").empty()) << "made with the first instance";
    auto instance = worker.make (problem);
    ASSERT_NE (instance, nullptr) << problem;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto runBlocks = [&] (int blocks) {
        for (int block = 0; block < blocks; ++block)
            instance->processBlock (buffer, midi);
    };

    // Each block schedules a piece of work, which the worker does soon after.
    runBlocks (20);
    EXPECT_TRUE (test::waitUntil ([&] { return workDone (count) == 20; }, 60000)) << workDone (count);
    const auto workers = test::threadsNamed ("lv2 worker");
    ASSERT_EQ (workers.size(), 1u) << "one worker of that name for every instance";

    // With nothing scheduled it sleeps: looking for work every millisecond, it was switched
    // out about a thousand times here.
    ASSERT_TRUE (test::waitUntilAsleep (workers));
    EXPECT_EQ (test::mostSwitchesDuring (workers, 1000), 0);
    // And wakes for the next piece.
    runBlocks (1);
    EXPECT_TRUE (test::waitUntil ([&] { return workDone (count) == 21; }, 60000)) << workDone (count);

    // The last instance's end wakes it to end (a worker that never woke would hold this).
    instance.reset();
    EXPECT_TRUE (test::waitUntil ([] { return test::threadsNamed ("lv2 worker").empty(); }, 60000));
}

// The messages an instance sends its editor were read sixty times a second from the first
// instance on, editor or not: an effect on a stopped deck kept the framework's timer
// thread and the message thread waking some 550 times a second between them.
TEST (Lv2Host, NoTimerRunsForEditorsWhileNoneIsOpen)
{
    WorkerBundle worker;
    juce::String problem;
    ASSERT_TRUE (worker.build (problem)) << problem;
    const test::ScopedEnv counted ("WORKER_COUNT", worker.data.file ("count").getFullPathName());
    auto instance = worker.make (problem);
    ASSERT_NE (instance, nullptr) << problem;
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
        instance->processBlock (buffer, midi);

    // The message loop runs as in the program; a timer would fire in it.
    test::pumpMessages (200);
    const auto timers = test::threadsNamed ("JUCE Timer");
    const auto before = test::contextSwitches();
    test::pumpMessages (1000);
    const auto after = test::contextSwitches();
    for (int id : timers)
        EXPECT_EQ (after.at (id) - before.at (id), 0) << "the timer thread woke with no editor open";
}
