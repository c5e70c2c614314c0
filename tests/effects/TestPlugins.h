// Plug-ins the tests build with gcc: VST3 bundles without the SDK, an LV2 bundle of effects,
// both halving their input.
// - A VST3 module exports ModuleEntry, ModuleExit and GetPluginFactory. Its factory call may
//   hang or crash; or its factory offers one audio effect written against the interfaces' binary
//   layout (a component that is its own audio processor and controller, one stereo bus each
//   way, 32-bit samples) whose creation is quick, hangs or crashes, and whose process() hangs or
//   crashes once it has played a while.
// - The LV2 effects' instantiate is quick, hangs, crashes, waits or forks a child that never
//   ends; their run() hangs, crashes or waits once they have played a while; they may carry an
//   X11 editor (ui:X11UI, the kind the framework's LV2 host embeds on Linux) whose instantiate
//   makes a real child window of the host's parent window through Xlib, hangs or crashes, and
//   whose idle call may hang or crash once it has been open a while.
#pragma once
#include "TestSupport.h"
#include "core/JuceIncludes.h"
#include <algorithm>
#include <optional>
#include <vector>

namespace test
{
/// A file the plug-ins append a line to at each call they make ("<name> <call>"), when set.
inline constexpr const char* pluginTraceVariable = "TAMBERLO_TEST_PLUGIN_TRACE";
/// While the file this names exists, the "slow" LV2 effect's instantiate waits (ten minutes at most).
inline constexpr const char* pluginHoldVariable = "TAMBERLO_TEST_PLUGIN_HOLD";

/** Builds test plug-ins into a folder (a plug-in folder of OMBREX_PLUGIN_PATH). */
class TestPlugins
{
public:
    /// What a plug-in does when it is examined (a VST3 module's factory call) or made, or from
    /// its runAfter-th run() or process() on.
    enum class Act
    {
        // Adds no code: the generated function goes straight on to its ordinary work, making its
        // object or halving the block. In the factory-only VST3 module, what follows is a null
        // return, so that module loads but offers no class.
        answer,
        // The call never returns, so the thread that made it is stuck until its process is ended.
        // A host sees this as silence, not as a failure it could catch.
        hang,
        // Ends the whole process by SIGABRT, not just the call. That is where the word "(Aborted)"
        // in the reasons the tests expect comes from.
        crash,
        /// Waits while the hold file (pluginHoldVariable) exists, ten minutes at most.
        wait,
        /// Starts a child process that never ends by itself (instantiate only).
        fork
    };

    /// The run() or process() call from which an effect's act applies: about a second of
    /// 512-frame blocks.
    static constexpr int runAfter = 100;

    // Makes the folder at once, so that it is there for a host's plug-in path even before a bundle
    // is built. Nothing here deletes it or the bundles: whoever chose the folder removes it.
    explicit TestPlugins (const juce::File& into) : folder (into) { folder.createDirectory(); }

    /// A bundle "<name>.vst3"; false (with gcc's words in `problem`) when it couldn't be built.
    bool vst3 (const juce::String& name, Act factory)
    {
        const auto bundle = folder.getChildFile (name + ".vst3");
        // A VST3 bundle on Linux keeps its library under Contents/x86_64-linux, with the bundle's
        // own base name: "Half.vst3" holds "Half.so". Hosts look for it there, so the two names
        // must change together.
        const auto binary = bundle.getChildFile ("Contents/x86_64-linux/" + name + ".so");
        // gcc doesn't create the folder of its output file, and compile() writes its C source
        // beside the binary too, so the folder has to exist before either.
        binary.getParentDirectory().createDirectory();
        // The trace comes before the act, so "<name> factory" is in the trace file even when the
        // factory call then hangs or aborts. The system headers come first because trace() needs
        // getenv, and the acts need abort and pause.
        const auto source = "#include <stdlib.h>\n#include <unistd.h>\n" + traceFunction()
            + "__attribute__((visibility(\"default\"))) int ModuleEntry (void* h) { (void) h; return 1; }\n"
              "__attribute__((visibility(\"default\"))) int ModuleExit (void) { return 1; }\n"
              "__attribute__((visibility(\"default\"))) void* GetPluginFactory (void)\n{\n    trace (\""
            + name + " factory\");\n" + body (factory) + "    return 0;\n}\n";
        return compile (source, binary);
    }

    // Filled in by position, as in { "CrashRun", "Crash Run", Act::answer, Act::crash }: the trace
    // then says "CrashRun make" while a host lists "Crash Run". Both texts are pasted as they are
    // into C string literals, and the name into a path as well, so keep quotes, backslashes and
    // slashes out of them.
    struct Vst3Effect
    {
        /// The bundle is "<name>.vst3"; its effect class is called `title`.
        juce::String name, title;
        /// What its factory's createInstance does.
        Act make;
        // Applies from the runAfter-th process() call that carries samples; a call with none isn't
        // counted. The act comes before the halving, so with Act::crash 99 blocks come back halved
        // and the 100th aborts. Left out, the effect just goes on halving.
        Act process = Act::answer;
    };

    /// A VST3 effect bundle. Every such bundle's class has the same class id, so the
    /// description of one names another's class once its file and name are changed.
    bool vst3 (const Vst3Effect& effect)
    {
        const auto bundle = folder.getChildFile (effect.name + ".vst3");
        const auto binary = bundle.getChildFile ("Contents/x86_64-linux/" + effect.name + ".so");
        binary.getParentDirectory().createDirectory();
        // The template's markers are replaced as plain text. @MAKE@ and @PROCESS@ are taken out
        // with their line end, because body() gives whole lines or nothing. With process =
        // Act::crash the test in process() reads "if (d->numSamples > 0 && ++e->processes >= 100)"
        // with abort() inside. 100 blocks of 512 frames are 51200 frames, some 1.07 s at 48000 Hz.
        const auto source = juce::String (vst3EffectSource)
                                .replace ("@NAME@", effect.name)
                                .replace ("@TITLE@", effect.title)
                                .replace ("@RUN_AFTER@", juce::String (runAfter))
                                .replace ("@MAKE@\n", body (effect.make))
                                .replace ("@PROCESS@\n", body (effect.process));
        // C wants functions declared before their use, so the headers, trace() and held() go ahead
        // of the effect. The trace part also brings in stdio.h, which the effect itself needs for
        // snprintf.
        return compile ("#include <stddef.h>\n#include <stdint.h>\n#include <stdlib.h>\n#include <string.h>\n"
                        "#include <unistd.h>\n#include <sys/stat.h>\n#include <sys/syscall.h>\n"
                            + traceFunction() + heldFunction() + source,
                        binary);
    }

    // One effect of the bundle. The effects share one library, and an effect is known inside it by
    // its position in the vector given to lv2(), while hosts know it by the URI made from its
    // symbol.
    struct Lv2Effect
    {
        // The symbol ends up in the URI, in C string literals and in the trace lines ("half
        // instantiate"), and the name in a quoted Turtle string. Neither is escaped, so plain
        // letters and digits are best. Symbols must differ within a bundle, because two equal ones
        // would give two plug-ins the same URI.
        juce::String symbol, name;
        // Carried out after the trace line and before the instance is allocated. After Act::wait
        // or Act::fork the parent process goes on to return a working instance; after Act::hang or
        // Act::crash no instance ever comes back.
        Act instantiate;
        // Carried out at the runAfter-th run() and again at each later one, before that block is
        // halved. This repetition is why Act::fork belongs to instantiate: here it would start
        // another child at each block. The count belongs to the instance, so an effect that the
        // host makes again starts from zero.
        Act run = Act::answer;
        /// An X11 editor, and what its instantiate does (answer: a 320 x 200 child window of
        /// the parent it is given, named editorWindowName); none without.
        std::optional<Act> editor = std::nullopt;
        /// What the open editor's idle call (ui:idleInterface, which the host calls some sixty
        /// times a second while it is open) does from its idleAfter-th call on; the editor has
        /// no idle call without.
        std::optional<Act> editorIdle = std::nullopt;
    };

    /// The idle call from which an editor's idle act applies: about half a second open.
    static constexpr int idleAfter = 30;

    /// The name of the window an answering editor makes inside the host's window.
    static constexpr const char* editorWindowName = "tamberlo test editor";

    /// The bundle "tamberlo-test.lv2" with these effects, whose URIs are uri (symbol).
    bool lv2 (const std::vector<Lv2Effect>& effects)
    {
        // The bundle's name is fixed, so a second call for the same folder writes over the first
        // one's files and doesn't add to them. Effects that are to exist side by side have to be
        // given in one call.
        const auto bundle = folder.getChildFile ("tamberlo-test.lv2");
        bundle.createDirectory();
        // The manifest is what an LV2 host reads first: it says which plug-ins exist, and where
        // their library and fuller description are. Names and ports go into effects.ttl, which
        // rdfs:seeAlso leads to.
        juce::String manifest = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
        juce::String data = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                            "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                            "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n\n";
        // One editor anywhere in the bundle is enough to bring in the X11 source and the link to
        // libX11. Without one, the bundle builds with no X11 headers or library on the machine.
        const bool editors = std::any_of (effects.begin(), effects.end(), [] (auto& e) { return e.editor.has_value(); });
        if (editors)
        {
            // Put in front because Turtle needs a prefix declared before the first term that uses
            // it. The data file gets the same line for its ui:ui links.
            manifest = "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n" + manifest;
            data = "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n" + data;
        }
        // Each string gathers the case labels of one switch in the generated C: cases for make(),
        // runCases for run(), editorCases for makeEditor() and idleCases for editorIdle().
        juce::String cases, runCases, editorCases, idleCases;
        // The position i identifies the effect throughout the library: it is the case label, the
        // argument of make(), the index into names[] and the place in the descriptor table. The
        // second loop below must go through the effects in the same order.
        for (size_t i = 0; i < effects.size(); ++i)
        {
            const auto& e = effects[i];
            // The file names in angle brackets are relative URIs, resolved against the manifest's
            // own place, so the bundle works from whatever folder it was built in.
            manifest += "<" + uri (e.symbol)
                + "> a lv2:Plugin ;\n    lv2:binary <effects.so> ;\n"
                  "    rdfs:seeAlso <effects.ttl> .\n\n";
            if (e.editor)
            {
                // The UI lives in the effects' own library (one build for the bundle).
                manifest += "<" + editorUri (e.symbol) + "> a ui:X11UI ;\n    ui:binary <effects.so> ;\n"
                    + (e.editorIdle ? "    lv2:extensionData ui:idleInterface ;\n" : "") + "    rdfs:seeAlso <effects.ttl> .\n\n";
                // The label is the effect's position, not the editor's: if only effects 0 and 2
                // have editors, the cases are 0 and 2, while the editor table has entries 0 and 1.
                // The functions editor0 and editor2 carry the right number across.
                editorCases += "    case " + juce::String ((int) i) + ":\n        trace (\"" + e.symbol + " editor\");\n"
                    + body (*e.editor) + "        break;\n";
                // An idle act counts only together with an editor, since this sits inside the
                // editor's branch. The count is kept in the open editor, so closing and opening it
                // starts again from zero. With Act::hang the first 29 calls return at once and the
                // 30th never does.
                if (e.editorIdle)
                    idleCases += "    case " + juce::String ((int) i) + ":\n        if (++e->idles >= " + juce::String (idleAfter)
                        + ")\n        {\n" + body (*e.editorIdle) + "        }\n        break;\n";
            }
            // The port numbers are a contract with the generated connect(), which takes port 0 as
            // the input and port 1 as the output, and with lv2Description(), which promises one
            // channel each way. Change the ports in all three places together.
            data += "<" + uri (e.symbol) + "> a lv2:Plugin, lv2:DelayPlugin ;\n    doap:name \"" + e.name
                + "\" ;\n    doap:maintainer [ foaf:name \"Tamberlo Tests\" ] ;\n"
                + (e.editor ? "    ui:ui <" + editorUri (e.symbol) + "> ;\n" : juce::String())
                + "    lv2:port [ a lv2:AudioPort, lv2:InputPort ; lv2:index 0 ; lv2:symbol \"in\" ; lv2:name \"In\" ] ,\n"
                  "        [ a lv2:AudioPort, lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n\n";
            // Traced before the act, so a test can count an instantiate that never returns or that
            // kills its process. For "slow" at position 0 this gives case 0, the line "slow
            // instantiate", then the loop that waits for the hold file.
            cases += "    case " + juce::String ((int) i) + ":\n        trace (\"" + e.symbol + " instantiate\");\n"
                + body (e.instantiate) + "        break;\n";
            // With Act::crash at position 0 this becomes "case 0: if (++e->runs >= 100) { abort();
            // } break;". Runs 1 to 99 leave the switch and go on to the halving loop. A run() of
            // no frames counts as well, unlike an empty process() in the VST3 effect.
            runCases += "    case " + juce::String ((int) i) + ":\n        if (++e->runs >= " + juce::String (runAfter)
                + ")\n        {\n" + body (e.run) + "        }\n        break;\n";
        }
        bundle.getChildFile ("manifest.ttl").replaceWithText (manifest);
        bundle.getChildFile ("effects.ttl").replaceWithText (data);

        juce::String descriptors, table, editorDescriptors, editorTable;
        for (size_t i = 0; i < effects.size(); ++i)
        {
            const auto n = juce::String ((int) i);
            // Each effect gets an instantiate function of its own whose only job is to hand its
            // number on, as in "return make (1);". The host's arguments are cast to void so that
            // -Wall stays quiet about them.
            descriptors += "static LV2_Handle instantiate" + n
                + " (const LV2_Descriptor* d, double r, const char* b, const void* const* f)"
                  " { (void) d; (void) r; (void) b; (void) f; return make ("
                + n + "); }\n";
            // The initialisers are positional, so they must keep the field order of
            // LV2_Descriptor: URI, instantiate, connect_port, activate, run, deactivate, cleanup,
            // extension_data. Apart from the URI and instantiate, the effects share their
            // functions, which tell them apart by the index stored in the instance.
            table += "    { \"" + uri (effects[i].symbol) + "\", instantiate" + n
                + ", connect, activate, run, deactivate, cleanup, extension },\n";
            if (effects[i].editor)
            {
                // Of the host's arguments only two matter to the editor: widget, where the new
                // window's id is returned, and the feature list, which holds the parent window.
                editorDescriptors += "static LV2UI_Handle editor" + n
                    + " (const LV2UI_Descriptor* d, const char* p, const char* b, void* w, void* c, void** widget,"
                      " const LV2_Feature* const* f)"
                      " { (void) d; (void) p; (void) b; (void) w; (void) c; return makeEditor ("
                    + n + ", widget, f); }\n";
                // Only effects with an editor add a row, so the table has no gaps. A host asks
                // lv2ui_descriptor() for 0, 1, 2 and so on until it gets null, and a gap would
                // hide the rows behind it.
                editorTable += "    { \"" + editorUri (effects[i].symbol) + "\", editor" + n
                    + ", editorCleanup, editorPortEvent, editorExtension },\n";
            }
        }
        // The LV2 structures are written out here, so no LV2 headers are needed, but their layout
        // must stay exactly the standard's. The pieces are in order of use: names[] and held()
        // before make(), the shared functions before the descriptors that point to them. run()
        // leaves the output alone until both ports are connected. cleanup() builds its line in 128
        // bytes, and " cleanup" with the closing zero takes 9 of them, so a symbol may have at
        // most 119 characters.
        const auto source = "#include <stdint.h>\n#include <stdlib.h>\n#include <string.h>\n#include <unistd.h>\n"
                            "#include <sys/stat.h>\n#include <signal.h>\n"
            + traceFunction()
            + "typedef void* LV2_Handle;\n"
              "typedef struct LV2_Descriptor {\n"
              "    const char* URI;\n"
              "    LV2_Handle (*instantiate) (const struct LV2_Descriptor*, double, const char*, const void* const*);\n"
              "    void (*connect_port) (LV2_Handle, uint32_t, void*);\n"
              "    void (*activate) (LV2_Handle);\n"
              "    void (*run) (LV2_Handle, uint32_t);\n"
              "    void (*deactivate) (LV2_Handle);\n"
              "    void (*cleanup) (LV2_Handle);\n"
              "    const void* (*extension_data) (const char*);\n"
              "} LV2_Descriptor;\n"
              "typedef struct { int index; int runs; const float* in; float* out; } Effect;\n"
              "static const char* names[] = {"
            + symbolList (effects) + "};\n" + heldFunction()
            + "static LV2_Handle make (int index)\n{\n    switch (index)\n    {\n" + cases
            + "    }\n    Effect* e = calloc (1, sizeof (Effect));\n    e->index = index;\n    return e;\n}\n"
              "static void connect (LV2_Handle h, uint32_t port, void* data)\n"
              "{ Effect* e = h; if (port == 0) e->in = data; else if (port == 1) e->out = data; }\n"
              "static void activate (LV2_Handle h) { (void) h; }\n"
              "static void run (LV2_Handle h, uint32_t n)\n{\n    Effect* e = h;\n    switch (e->index)\n    {\n"
            + runCases
            + "    }\n    if (e->in != 0 && e->out != 0)\n        for (uint32_t i = 0; i < n; ++i)\n"
              "            e->out[i] = 0.5f * e->in[i];\n}\n"
              "static void deactivate (LV2_Handle h) { (void) h; }\n"
              "static void cleanup (LV2_Handle h)\n"
              "{ Effect* e = h; char line[128]; strcpy (line, names[e->index]); strcat (line, \" cleanup\");"
              " trace (line); free (e); }\n"
              "static const void* extension (const char* uri) { (void) uri; return 0; }\n"
            + descriptors + "static const LV2_Descriptor descriptors[] = {\n" + table
            + "};\n"
              "__attribute__((visibility(\"default\"))) const LV2_Descriptor* lv2_descriptor (uint32_t index)\n"
              "{ return index < sizeof (descriptors) / sizeof (descriptors[0]) ? &descriptors[index] : 0; }\n"
            + (editors ? editorSource (editorCases, idleCases, editorDescriptors, editorTable) : juce::String());
        // Effects and editors are built in one go, so one act that doesn't compile fails the whole
        // bundle.
        return compile (source, bundle.getChildFile ("effects.so"),
                        editors ? juce::StringArray { "-lX11" } : juce::StringArray());
    }

    /// The URI of an effect's editor in the LV2 bundle.
    static juce::String editorUri (const juce::String& symbol) { return uri (symbol) + "#editor"; }

    /// An effect's URI in the LV2 bundle.
    static juce::String uri (const juce::String& symbol) { return "http://tamberlo.test/plugins/" + symbol; }

    /// How a host names an effect of the LV2 bundle: its URI, one audio port each way.
    static juce::PluginDescription lv2Description (const juce::String& symbol, const juce::String& name)
    {
        // Written by hand and not taken from a scan, so a test can ask for an effect that crashes
        // or hangs when made without anything having to make it first.
        juce::PluginDescription d;
        d.name = name;
        d.pluginFormatName = "LV2";
        // For LV2 the identifier is the plug-in's URI, not a path: the host finds the library
        // through the bundles on its plug-in path. It has to match the URI in the manifest letter
        // for letter.
        d.fileOrIdentifier = uri (symbol);
        d.numInputChannels = d.numOutputChannels = 1;
        return d;
    }

    /// A VST3 bundle's path.
    juce::String vst3Path (const juce::String& name) const { return folder.getChildFile (name + ".vst3").getFullPathName(); }

    // What went wrong in the last build that failed: gcc's output, or a sentence when gcc couldn't
    // be started. A later build that succeeds doesn't clear it, so read it only after a false.
    juce::String problem;

private:
    juce::File folder;

    // The act as C statements, ready to paste into a function or a case. The text is either empty
    // or whole lines ending in a line break, and leaves no variable behind, so code can follow it
    // directly. Act::wait calls held(), which must be defined earlier in the same source.
    static juce::String body (Act act)
    {
        switch (act)
        {
            case Act::answer:
                return {};
            // pause() sleeps without using the processor, but it returns after a signal that has a
            // handler, hence the loop around it.
            case Act::hang:
                return "        for (;;)\n            pause();\n";
            case Act::crash:
                return "        abort();\n";
            // Looks for the hold file before each sleep of 10 ms: with no file it goes on at once,
            // and once the file is deleted it goes on within about one sleep. 60000 sleeps of 10
            // ms are 600 s, the ten minutes that keep a forgotten hold file from blocking for
            // good.
            case Act::wait:
                return "        for (int i = 0; i < 60000 && held(); ++i)\n            usleep (10000);\n";
            // fork() gives 0 in the child alone, so the child stays in the loop while the parent
            // passes the if and finishes its call. The child keeps its parent's process group, and
            // ending the parent by its process id alone would leave it running.
            case Act::fork:
                return "        if (fork() == 0)\n            for (;;)\n                pause();\n";
        }
        // Reached by no listed act. The switch has no default on purpose of this line: a compiler
        // that checks enum switches can then point out an act that was added without its code.
        return {};
    }

    /// The editors: a window of their own inside the parent the host gives them, on a
    /// connection to the display of their own, kept until cleanup.
    static juce::String editorSource (const juce::String& cases, const juce::String& idleCases, const juce::String& descriptors,
                                      const juce::String& table)
    {
        // makeEditor() first carries out its act, then looks for the parent window in the
        // null-ended feature list; with no parent or no display it returns null, a failed
        // instantiate to the host. XSync waits until the server has made and mapped the window:
        // the host uses another connection, where the id might otherwise not exist yet. The id
        // itself travels as a number inside the widget pointer. Cleanup destroys the window before
        // closing the connection it belongs to. editorIdle() returns 0, which tells the host that
        // the editor is still open.
        return "#include <X11/Xlib.h>\n"
               "typedef void* LV2UI_Handle;\n"
               "typedef struct { const char* URI; void* data; } LV2_Feature;\n"
               "typedef struct LV2UI_Descriptor {\n"
               "    const char* URI;\n"
               "    LV2UI_Handle (*instantiate) (const struct LV2UI_Descriptor*, const char*, const char*, void*, void*,"
               " void**, const LV2_Feature* const*);\n"
               "    void (*cleanup) (LV2UI_Handle);\n"
               "    void (*port_event) (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*);\n"
               "    const void* (*extension_data) (const char*);\n"
               "} LV2UI_Descriptor;\n"
               "typedef struct { Display* display; Window window; int index; int idles; } Editor;\n"
               "static LV2UI_Handle makeEditor (int index, void** widget, const LV2_Feature* const* features)\n{\n"
               "    switch (index)\n    {\n"
            + cases
            + "    }\n"
              "    Window parent = 0;\n"
              "    for (; features != 0 && *features != 0; ++features)\n"
              "        if (strcmp ((*features)->URI, \"http://lv2plug.in/ns/extensions/ui#parent\") == 0)\n"
              "            parent = (Window) (uintptr_t) (*features)->data;\n"
              "    Display* display = parent != 0 ? XOpenDisplay (0) : 0;\n"
              "    if (display == 0)\n        return 0;\n"
              "    Editor* e = calloc (1, sizeof (Editor));\n"
              "    e->display = display;\n"
              "    e->index = index;\n"
              "    e->window = XCreateSimpleWindow (display, parent, 0, 0, 320, 200, 0, 0, 0x336699);\n"
              "    XStoreName (display, e->window, \""
            + editorWindowName
            + "\");\n"
              "    XMapWindow (display, e->window);\n"
              "    XSync (display, False);\n"
              "    *widget = (void*) (uintptr_t) e->window;\n"
              "    return e;\n}\n"
              "static void editorCleanup (LV2UI_Handle h)\n"
              "{ Editor* e = h; XDestroyWindow (e->display, e->window); XCloseDisplay (e->display); free (e); }\n"
              "static void editorPortEvent (LV2UI_Handle h, uint32_t i, uint32_t s, uint32_t f, const void* b)\n"
              "{ (void) h; (void) i; (void) s; (void) f; (void) b; }\n"
              "typedef struct { int (*idle) (LV2UI_Handle); } LV2UI_Idle_Interface;\n"
              "static int editorIdle (LV2UI_Handle h)\n{\n    Editor* e = h;\n    switch (e->index)\n    {\n"
            + idleCases
            + "    }\n    return 0;\n}\n"
              "static const LV2UI_Idle_Interface idleInterface = { editorIdle };\n"
              "static const void* editorExtension (const char* uri)\n"
              "{ return strcmp (uri, \"http://lv2plug.in/ns/extensions/ui#idleInterface\") == 0 ? &idleInterface : 0; }\n"
            + descriptors + "static const LV2UI_Descriptor editors[] = {\n" + table
            + "};\n"
              "__attribute__((visibility(\"default\"))) const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)\n"
              "{ return index < sizeof (editors) / sizeof (editors[0]) ? &editors[index] : 0; }\n";
    }

    // Asks afresh at each call, so a test can let go by deleting the file while the plug-in waits
    // in another process. An unset variable counts as not held.
    static juce::String heldFunction()
    {
        // The variable's name is spelt out in the C text and must stay equal to
        // pluginHoldVariable. The unused attribute is for sources without Act::wait, where -Wall
        // would otherwise warn about a static function that nothing calls.
        return "__attribute__((unused)) static int held (void)\n"
               "{\n"
               "    const char* f = getenv (\"TAMBERLO_TEST_PLUGIN_HOLD\");\n"
               "    struct stat s;\n"
               "    return f != 0 && stat (f, &s) == 0;\n"
               "}\n";
    }

    /// The VST3 effect after its includes and trace: the interfaces as the host calls them
    /// through their tables of functions (FUnknown's three first, then each interface's own in
    /// order), their ids as the binary interface lays them out (four 32-bit words, each from its
    /// highest byte, off Windows), its structures in their natural alignment.
    static constexpr const char* vst3EffectSource = R"(typedef int32_t tresult;
enum { kNoInterface = -1, kResultOk = 0, kResultFalse = 1, kInvalidArgument = 2, kNotImplemented = 3 };
#define UID(a, b, c, d) { (char) ((a) >> 24), (char) ((a) >> 16), (char) ((a) >> 8), (char) (a), \
    (char) ((b) >> 24), (char) ((b) >> 16), (char) ((b) >> 8), (char) (b), \
    (char) ((c) >> 24), (char) ((c) >> 16), (char) ((c) >> 8), (char) (c), \
    (char) ((d) >> 24), (char) ((d) >> 16), (char) ((d) >> 8), (char) (d) }
static const char unknownIid[16] = UID (0x00000000u, 0x00000000u, 0xC0000000u, 0x00000046u);
static const char pluginBaseIid[16] = UID (0x22888DDBu, 0x156E45AEu, 0x8358B348u, 0x08190625u);
static const char factoryIid[16] = UID (0x7A4D811Cu, 0x52114A1Fu, 0xAED9D2EEu, 0x0B43BF9Fu);
static const char factory2Iid[16] = UID (0x0007B650u, 0xF24B4C0Bu, 0xA464EDB9u, 0xF00B2ABBu);
static const char componentIid[16] = UID (0xE831FF31u, 0xF2D54301u, 0x928EBBEEu, 0x25697802u);
static const char processorIid[16] = UID (0x42043F99u, 0xB7DA453Cu, 0xA569E79Du, 0x9AAEC33Du);
static const char controllerIid[16] = UID (0xDCD7BBE3u, 0x7742448Du, 0xA874AACCu, 0x979C759Eu);
static const char effectCid[16] = UID (0x54414D42u, 0x45524C4Fu, 0x48414C46u, 0x54455354u);
typedef struct { char vendor[64]; char url[256]; char email[128]; int32_t flags; } FactoryInfo;
typedef struct { char cid[16]; int32_t cardinality; char category[32]; char name[64]; } ClassInfo;
typedef struct { char cid[16]; int32_t cardinality; char category[32]; char name[64]; uint32_t classFlags;
                 char subCategories[128]; char vendor[64]; char version[64]; char sdkVersion[64]; } ClassInfo2;
typedef struct { int32_t mediaType, direction, channelCount; uint16_t name[128]; int32_t busType; uint32_t flags; } BusInfo;
typedef struct { int32_t processMode, sampleSize, maxSamplesPerBlock; double sampleRate; } ProcessSetup;
typedef struct { int32_t numChannels; uint64_t silenceFlags; float** channels; } AudioBusBuffers;
typedef struct { int32_t processMode, sampleSize, numSamples, numInputs, numOutputs;
                 AudioBusBuffers* inputs; AudioBusBuffers* outputs; void* rest[5]; } ProcessData;
static int same (const char* a, const char* b) { return memcmp (a, b, 16) == 0; }
/* Made, initialised and prepared on the host's message thread, as VST3 plug-ins must be (many
   real ones misbehave otherwise): the main thread of the processes that make them. Elsewhere
   this one says so and refuses. */
static int offMessageThread (const char* call)
{
    if (syscall (SYS_gettid) == getpid ())
        return 0;
    char line[160];
    snprintf (line, sizeof (line), "@NAME@ %s off the message thread", call);
    trace (line);
    return 1;
}

/* The factory: one static object, its table of functions first, as every interface object. */
typedef struct Factory { const struct FactoryVtbl* vtbl; } Factory;
typedef struct FactoryVtbl {
    tresult (*queryInterface) (Factory*, const char*, void**);
    uint32_t (*addRef) (Factory*);
    uint32_t (*release) (Factory*);
    tresult (*getFactoryInfo) (Factory*, FactoryInfo*);
    int32_t (*countClasses) (Factory*);
    tresult (*getClassInfo) (Factory*, int32_t, ClassInfo*);
    tresult (*createInstance) (Factory*, const char*, const char*, void**);
    tresult (*getClassInfo2) (Factory*, int32_t, ClassInfo2*);
} FactoryVtbl;

/* The effect: one object that is its component, its processor and its controller. */
typedef struct Effect {
    const struct ComponentVtbl* component;
    const struct ProcessorVtbl* processor;
    const struct ControllerVtbl* controller;
    int refs;
    int processes;
} Effect;
#define EFFECT(self, part) ((Effect*) ((char*) (self) - offsetof (Effect, part)))
typedef struct ComponentVtbl {
    tresult (*queryInterface) (void*, const char*, void**);
    uint32_t (*addRef) (void*);
    uint32_t (*release) (void*);
    tresult (*initialize) (void*, void*);
    tresult (*terminate) (void*);
    tresult (*getControllerClassId) (void*, char*);
    tresult (*setIoMode) (void*, int32_t);
    int32_t (*getBusCount) (void*, int32_t, int32_t);
    tresult (*getBusInfo) (void*, int32_t, int32_t, int32_t, BusInfo*);
    tresult (*getRoutingInfo) (void*, void*, void*);
    tresult (*activateBus) (void*, int32_t, int32_t, int32_t, uint8_t);
    tresult (*setActive) (void*, uint8_t);
    tresult (*setState) (void*, void*);
    tresult (*getState) (void*, void*);
} ComponentVtbl;
typedef struct ProcessorVtbl {
    tresult (*queryInterface) (void*, const char*, void**);
    uint32_t (*addRef) (void*);
    uint32_t (*release) (void*);
    tresult (*setBusArrangements) (void*, uint64_t*, int32_t, uint64_t*, int32_t);
    tresult (*getBusArrangement) (void*, int32_t, int32_t, uint64_t*);
    tresult (*canProcessSampleSize) (void*, int32_t);
    uint32_t (*getLatencySamples) (void*);
    tresult (*setupProcessing) (void*, ProcessSetup*);
    tresult (*setProcessing) (void*, uint8_t);
    tresult (*process) (void*, ProcessData*);
    uint32_t (*getTailSamples) (void*);
} ProcessorVtbl;
typedef struct ControllerVtbl {
    tresult (*queryInterface) (void*, const char*, void**);
    uint32_t (*addRef) (void*);
    uint32_t (*release) (void*);
    tresult (*initialize) (void*, void*);
    tresult (*terminate) (void*);
    tresult (*setComponentState) (void*, void*);
    tresult (*setState) (void*, void*);
    tresult (*getState) (void*, void*);
    int32_t (*getParameterCount) (void*);
    tresult (*getParameterInfo) (void*, int32_t, void*);
    tresult (*getParamStringByValue) (void*, uint32_t, double, uint16_t*);
    tresult (*getParamValueByString) (void*, uint32_t, uint16_t*, double*);
    double (*normalizedParamToPlain) (void*, uint32_t, double);
    double (*plainParamToNormalized) (void*, uint32_t, double);
    double (*getParamNormalized) (void*, uint32_t);
    tresult (*setParamNormalized) (void*, uint32_t, double);
    tresult (*setComponentHandler) (void*, void*);
    void* (*createView) (void*, const char*);
} ControllerVtbl;

static tresult effectQuery (Effect* e, const char* iid, void** obj)
{
    if (same (iid, unknownIid) || same (iid, pluginBaseIid) || same (iid, componentIid))
        *obj = &e->component;
    else if (same (iid, processorIid))
        *obj = &e->processor;
    else if (same (iid, controllerIid))
        *obj = &e->controller;
    else
    {
        *obj = 0;
        return kNoInterface;
    }
    __atomic_add_fetch (&e->refs, 1, __ATOMIC_SEQ_CST);
    return kResultOk;
}
static uint32_t effectAddRef (Effect* e) { return (uint32_t) __atomic_add_fetch (&e->refs, 1, __ATOMIC_SEQ_CST); }
static uint32_t effectRelease (Effect* e)
{
    const int left = __atomic_sub_fetch (&e->refs, 1, __ATOMIC_SEQ_CST);
    if (left == 0)
        free (e);
    return (uint32_t) left;
}

static tresult cQuery (void* s, const char* iid, void** obj) { return effectQuery (EFFECT (s, component), iid, obj); }
static uint32_t cAddRef (void* s) { return effectAddRef (EFFECT (s, component)); }
static uint32_t cRelease (void* s) { return effectRelease (EFFECT (s, component)); }
static tresult cInitialize (void* s, void* context)
{
    (void) s; (void) context;
    return offMessageThread ("initialize") ? kResultFalse : kResultOk;
}
static tresult cTerminate (void* s) { (void) s; return kResultOk; }
static tresult cControllerClassId (void* s, char* cid) { (void) s; (void) cid; return kNotImplemented; }
static tresult cIoMode (void* s, int32_t mode) { (void) s; (void) mode; return kResultOk; }
/* One stereo audio bus each way, no event bus. */
static int32_t cBusCount (void* s, int32_t type, int32_t dir) { (void) s; (void) dir; return type == 0 ? 1 : 0; }
static tresult cBusInfo (void* s, int32_t type, int32_t dir, int32_t index, BusInfo* bus)
{
    (void) s;
    if (type != 0 || index != 0)
        return kInvalidArgument;
    memset (bus, 0, sizeof (BusInfo));
    bus->mediaType = type;
    bus->direction = dir;
    bus->channelCount = 2;
    bus->name[0] = 'M'; bus->name[1] = 'a'; bus->name[2] = 'i'; bus->name[3] = 'n';
    bus->flags = 1;
    return kResultOk;
}
static tresult cRoutingInfo (void* s, void* in, void* out) { (void) s; (void) in; (void) out; return kNotImplemented; }
static tresult cActivateBus (void* s, int32_t t, int32_t d, int32_t i, uint8_t on) { (void) s; (void) t; (void) d; (void) i; (void) on; return kResultOk; }
static tresult cSetActive (void* s, uint8_t on)
{
    (void) s; (void) on;
    return offMessageThread ("setActive") ? kResultFalse : kResultOk;
}
static tresult cSetState (void* s, void* stream) { (void) s; (void) stream; return kResultOk; }
static tresult cGetState (void* s, void* stream) { (void) s; (void) stream; return kNotImplemented; }
static const ComponentVtbl componentVtbl = { cQuery, cAddRef, cRelease, cInitialize, cTerminate, cControllerClassId, cIoMode,
    cBusCount, cBusInfo, cRoutingInfo, cActivateBus, cSetActive, cSetState, cGetState };

static tresult pQuery (void* s, const char* iid, void** obj) { return effectQuery (EFFECT (s, processor), iid, obj); }
static uint32_t pAddRef (void* s) { return effectAddRef (EFFECT (s, processor)); }
static uint32_t pRelease (void* s) { return effectRelease (EFFECT (s, processor)); }
static tresult pSetArrangements (void* s, uint64_t* ins, int32_t nIns, uint64_t* outs, int32_t nOuts)
{
    (void) s;
    return nIns == 1 && nOuts == 1 && ins[0] == 3 && outs[0] == 3 ? kResultOk : kResultFalse;
}
static tresult pGetArrangement (void* s, int32_t dir, int32_t index, uint64_t* arrangement)
{
    (void) s; (void) dir;
    if (index != 0)
        return kInvalidArgument;
    *arrangement = 3;
    return kResultOk;
}
static tresult pSampleSize (void* s, int32_t size) { (void) s; return size == 0 ? kResultOk : kResultFalse; }
static uint32_t pLatency (void* s) { (void) s; return 0; }
static tresult pSetup (void* s, ProcessSetup* setup)
{
    (void) s;
    char line[160];
    snprintf (line, sizeof (line), "@NAME@ setupProcessing %d", (int) setup->sampleRate);
    trace (line);
    return offMessageThread ("setupProcessing") ? kResultFalse : kResultOk;
}
static tresult pSetProcessing (void* s, uint8_t on) { (void) s; (void) on; return kResultOk; }
static tresult pProcess (void* s, ProcessData* d)
{
    Effect* e = EFFECT (s, processor);
    if (d->numSamples > 0 && ++e->processes >= @RUN_AFTER@)
    {
@PROCESS@
    }
    if (d->numInputs < 1 || d->numOutputs < 1 || d->sampleSize != 0)
        return kResultOk;
    const AudioBusBuffers* in = &d->inputs[0];
    const AudioBusBuffers* out = &d->outputs[0];
    for (int32_t c = 0; c < in->numChannels && c < out->numChannels; ++c)
        for (int32_t i = 0; i < d->numSamples; ++i)
            out->channels[c][i] = 0.5f * in->channels[c][i];
    return kResultOk;
}
static uint32_t pTail (void* s) { (void) s; return 0; }
static const ProcessorVtbl processorVtbl = { pQuery, pAddRef, pRelease, pSetArrangements, pGetArrangement, pSampleSize,
    pLatency, pSetup, pSetProcessing, pProcess, pTail };

/* A controller without parameters or a view. */
static tresult eQuery (void* s, const char* iid, void** obj) { return effectQuery (EFFECT (s, controller), iid, obj); }
static uint32_t eAddRef (void* s) { return effectAddRef (EFFECT (s, controller)); }
static uint32_t eRelease (void* s) { return effectRelease (EFFECT (s, controller)); }
static tresult eStream (void* s, void* stream) { (void) s; (void) stream; return kResultOk; }
static tresult eGetState (void* s, void* stream) { (void) s; (void) stream; return kNotImplemented; }
static int32_t eCount (void* s) { (void) s; return 0; }
static tresult eInfo (void* s, int32_t i, void* info) { (void) s; (void) i; (void) info; return kInvalidArgument; }
static tresult eToString (void* s, uint32_t id, double v, uint16_t* text) { (void) s; (void) id; (void) v; (void) text; return kInvalidArgument; }
static tresult eFromString (void* s, uint32_t id, uint16_t* text, double* v) { (void) s; (void) id; (void) text; (void) v; return kInvalidArgument; }
static double eSame (void* s, uint32_t id, double v) { (void) s; (void) id; return v; }
static double eGet (void* s, uint32_t id) { (void) s; (void) id; return 0.0; }
static tresult eSet (void* s, uint32_t id, double v) { (void) s; (void) id; (void) v; return kInvalidArgument; }
static tresult eHandler (void* s, void* handler) { (void) s; (void) handler; return kResultOk; }
static void* eView (void* s, const char* name) { (void) s; (void) name; return 0; }
static const ControllerVtbl controllerVtbl = { eQuery, eAddRef, eRelease, cInitialize, cTerminate, eStream, eStream, eGetState,
    eCount, eInfo, eToString, eFromString, eSame, eSame, eGet, eSet, eHandler, eView };

static tresult fQuery (Factory* f, const char* iid, void** obj)
{
    if (same (iid, unknownIid) || same (iid, factoryIid) || same (iid, factory2Iid))
    {
        *obj = f;
        return kResultOk;
    }
    *obj = 0;
    return kNoInterface;
}
/* The factory lives as long as the module. */
static uint32_t fAddRef (Factory* f) { (void) f; return 1; }
static uint32_t fRelease (Factory* f) { (void) f; return 1; }
static tresult fInfo (Factory* f, FactoryInfo* info)
{
    (void) f;
    memset (info, 0, sizeof (FactoryInfo));
    strcpy (info->vendor, "Tamberlo Tests");
    return kResultOk;
}
static int32_t fCount (Factory* f) { (void) f; return 1; }
static tresult fClass (Factory* f, int32_t index, ClassInfo* info)
{
    (void) f;
    if (index != 0)
        return kInvalidArgument;
    memset (info, 0, sizeof (ClassInfo));
    memcpy (info->cid, effectCid, 16);
    info->cardinality = 0x7FFFFFFF;
    strcpy (info->category, "Audio Module Class");
    strcpy (info->name, "@TITLE@");
    return kResultOk;
}
static tresult fClass2 (Factory* f, int32_t index, ClassInfo2* info)
{
    (void) f;
    if (index != 0)
        return kInvalidArgument;
    memset (info, 0, sizeof (ClassInfo2));
    memcpy (info->cid, effectCid, 16);
    info->cardinality = 0x7FFFFFFF;
    strcpy (info->category, "Audio Module Class");
    strcpy (info->name, "@TITLE@");
    strcpy (info->subCategories, "Fx");
    strcpy (info->vendor, "Tamberlo Tests");
    strcpy (info->version, "1.0.0");
    strcpy (info->sdkVersion, "VST 3.7.7");
    return kResultOk;
}
static tresult fCreate (Factory* f, const char* cid, const char* iid, void** obj)
{
    (void) f;
    *obj = 0;
    if (! same (cid, effectCid))
        return kInvalidArgument;
    trace ("@NAME@ make");
    if (offMessageThread ("make"))
        return kResultFalse;
@MAKE@
    Effect* e = calloc (1, sizeof (Effect));
    e->component = &componentVtbl;
    e->processor = &processorVtbl;
    e->controller = &controllerVtbl;
    e->refs = 1;
    const tresult result = effectQuery (e, iid, obj);
    effectRelease (e);
    return result;
}
static const FactoryVtbl factoryVtbl = { fQuery, fAddRef, fRelease, fInfo, fCount, fClass, fCreate, fClass2 };
static Factory factory = { &factoryVtbl };
__attribute__((visibility("default"))) int ModuleEntry (void* h) { (void) h; return 1; }
__attribute__((visibility("default"))) int ModuleExit (void) { return 1; }
__attribute__((visibility("default"))) void* GetPluginFactory (void) { return &factory; }
)";

    // The variable's name is repeated in the C text and must stay equal to pluginTraceVariable.
    // The including source has to bring in stdlib.h for getenv. With the variable unset or the
    // file not openable, a call does nothing, so tracing never changes how a plug-in behaves.
    static juce::String traceFunction()
    {
        // The file is opened for appending and closed again at each line. Closing flushes the
        // line, so it survives an abort() or a kill right after it, and appending lets several
        // plug-in processes share one file.
        return "#include <stdio.h>\n"
               "static void trace (const char* line)\n"
               "{\n"
               "    const char* file = getenv (\"TAMBERLO_TEST_PLUGIN_TRACE\");\n"
               "    FILE* f = file != 0 ? fopen (file, \"a\") : 0;\n"
               "    if (f != 0) { fprintf (f, \"%s\\n\", line); fclose (f); }\n"
               "}\n";
    }

    // The symbols as C string literals in the order of the effects, for the names[] table: effects
    // "half" and "slow" give "half", "slow" in quotes with a comma between. cleanup() looks its
    // symbol up there by the instance's index, so the order must not change.
    static juce::String symbolList (const std::vector<Lv2Effect>& effects)
    {
        juce::StringArray quoted;
        for (auto& e : effects)
            quoted.add ("\"" + e.symbol + "\"");
        return quoted.joinIntoString (", ");
    }

    // Writes the C source, runs gcc on it and waits for the end. True means that gcc reported
    // success and the library is there; otherwise `problem` has the reason. The folder of the
    // binary must already exist.
    bool compile (const juce::String& source, const juce::File& binary, const juce::StringArray& libraries = {})
    {
        // The source lies beside the binary under the same base name: effects.so is built from
        // effects.c.
        const auto file = binary.getSiblingFile (binary.getFileNameWithoutExtension() + ".c");
        file.replaceWithText (source);
        juce::ChildProcess gcc;
        // Given as separate arguments, not as one command line, so a folder with spaces in its
        // path needs no quoting. Warnings from -Wall don't fail the build, and their text is
        // dropped when it succeeds.
        juce::StringArray command {
            "gcc", "-shared", "-fPIC", "-O1", "-Wall", "-o", binary.getFullPathName(), file.getFullPathName()
        };
        // Libraries follow the source file because the linker works through its inputs in order:
        // one named before the code that needs it may be passed over.
        command.addArray (libraries);
        if (! gcc.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            problem = "gcc didn't start";
            return false;
        }
        // Read to its end before waiting for gcc: with many messages the pipe could fill up, and
        // gcc would then block on writing while this process waited for it to exit.
        const auto output = gcc.readAllProcessOutput();
        // The order counts: the exit code means something only once gcc has finished, which the
        // first test makes sure of.
        if (! gcc.waitForProcessToFinish (120000) || gcc.getExitCode() != 0 || ! binary.existsAsFile())
        {
            problem = output;
            return false;
        }
        // Only a build that worked removes its source. After a failure the .c file stays beside
        // the binary's place, so the lines named in gcc's messages can be looked up while the
        // folder exists.
        file.deleteFile();
        return true;
    }
};
}
