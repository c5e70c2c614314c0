// Plug-ins the tests build with gcc: VST3 bundles without the SDK (a module exporting
// ModuleEntry, ModuleExit and GetPluginFactory, whose factory call hangs or crashes) and an
// LV2 bundle of effects that halve their input, whose instantiate is quick, hangs, crashes,
// waits or forks a child that never ends, whose run() hangs, crashes or waits once it has
// played a while, and that may carry an X11 editor (ui:X11UI, the kind the framework's LV2
// host embeds on Linux) whose instantiate makes a real child window of the host's parent
// window through Xlib, hangs or crashes.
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
    /// What a plug-in does when it is examined (VST3: its factory) or made (LV2: instantiate),
    /// or (LV2) from its runAfter-th run() on.
    enum class Act
    {
        answer,
        hang,
        crash,
        /// Waits while the hold file (pluginHoldVariable) exists, ten minutes at most.
        wait,
        /// Starts a child process that never ends by itself (instantiate only).
        fork
    };

    /// The run() call from which an effect's run act applies: about a second of 512-frame blocks.
    static constexpr int runAfter = 100;

    explicit TestPlugins (const juce::File& into) : folder (into) { folder.createDirectory(); }

    /// A bundle "<name>.vst3"; false (with gcc's words in `problem`) when it couldn't be built.
    bool vst3 (const juce::String& name, Act factory)
    {
        const auto bundle = folder.getChildFile (name + ".vst3");
        const auto binary = bundle.getChildFile ("Contents/x86_64-linux/" + name + ".so");
        binary.getParentDirectory().createDirectory();
        const auto source = "#include <stdlib.h>\n#include <unistd.h>\n" + traceFunction()
            + "__attribute__((visibility(\"default\"))) int ModuleEntry (void* h) { (void) h; return 1; }\n"
              "__attribute__((visibility(\"default\"))) int ModuleExit (void) { return 1; }\n"
              "__attribute__((visibility(\"default\"))) void* GetPluginFactory (void)\n{\n    trace (\""
            + name + " factory\");\n" + body (factory) + "    return 0;\n}\n";
        return compile (source, binary);
    }

    struct Lv2Effect
    {
        juce::String symbol, name;
        Act instantiate;
        Act run = Act::answer;
        /// An X11 editor, and what its instantiate does (answer: a 320 x 200 child window of
        /// the parent it is given, named editorWindowName); none without.
        std::optional<Act> editor = std::nullopt;
    };

    /// The name of the window an answering editor makes inside the host's window.
    static constexpr const char* editorWindowName = "tamberlo test editor";

    /// The bundle "tamberlo-test.lv2" with these effects, whose URIs are uri (symbol).
    bool lv2 (const std::vector<Lv2Effect>& effects)
    {
        const auto bundle = folder.getChildFile ("tamberlo-test.lv2");
        bundle.createDirectory();
        juce::String manifest = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n";
        juce::String data = "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                            "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                            "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n\n";
        const bool editors = std::any_of (effects.begin(), effects.end(), [] (auto& e) { return e.editor.has_value(); });
        if (editors)
        {
            manifest = "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n" + manifest;
            data = "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n" + data;
        }
        juce::String cases, runCases, editorCases;
        for (size_t i = 0; i < effects.size(); ++i)
        {
            const auto& e = effects[i];
            manifest += "<" + uri (e.symbol)
                + "> a lv2:Plugin ;\n    lv2:binary <effects.so> ;\n"
                  "    rdfs:seeAlso <effects.ttl> .\n\n";
            if (e.editor)
            {
                // The UI lives in the effects' own library (one build for the bundle).
                manifest += "<" + editorUri (e.symbol)
                    + "> a ui:X11UI ;\n    ui:binary <effects.so> ;\n    rdfs:seeAlso <effects.ttl> .\n\n";
                editorCases += "    case " + juce::String ((int) i) + ":\n        trace (\"" + e.symbol + " editor\");\n"
                    + body (*e.editor) + "        break;\n";
            }
            data += "<" + uri (e.symbol) + "> a lv2:Plugin, lv2:DelayPlugin ;\n    doap:name \"" + e.name
                + "\" ;\n    doap:maintainer [ foaf:name \"Tamberlo Tests\" ] ;\n"
                + (e.editor ? "    ui:ui <" + editorUri (e.symbol) + "> ;\n" : juce::String())
                + "    lv2:port [ a lv2:AudioPort, lv2:InputPort ; lv2:index 0 ; lv2:symbol \"in\" ; lv2:name \"In\" ] ,\n"
                  "        [ a lv2:AudioPort, lv2:OutputPort ; lv2:index 1 ; lv2:symbol \"out\" ; lv2:name \"Out\" ] .\n\n";
            cases += "    case " + juce::String ((int) i) + ":\n        trace (\"" + e.symbol + " instantiate\");\n"
                + body (e.instantiate) + "        break;\n";
            runCases += "    case " + juce::String ((int) i) + ":\n        if (++e->runs >= " + juce::String (runAfter)
                + ")\n        {\n" + body (e.run) + "        }\n        break;\n";
        }
        bundle.getChildFile ("manifest.ttl").replaceWithText (manifest);
        bundle.getChildFile ("effects.ttl").replaceWithText (data);

        juce::String descriptors, table, editorDescriptors, editorTable;
        for (size_t i = 0; i < effects.size(); ++i)
        {
            const auto n = juce::String ((int) i);
            descriptors += "static LV2_Handle instantiate" + n
                + " (const LV2_Descriptor* d, double r, const char* b, const void* const* f)"
                  " { (void) d; (void) r; (void) b; (void) f; return make ("
                + n + "); }\n";
            table += "    { \"" + uri (effects[i].symbol) + "\", instantiate" + n
                + ", connect, activate, run, deactivate, cleanup, extension },\n";
            if (effects[i].editor)
            {
                editorDescriptors += "static LV2UI_Handle editor" + n
                    + " (const LV2UI_Descriptor* d, const char* p, const char* b, void* w, void* c, void** widget,"
                      " const LV2_Feature* const* f)"
                      " { (void) d; (void) p; (void) b; (void) w; (void) c; return makeEditor ("
                    + n + ", widget, f); }\n";
                editorTable += "    { \"" + editorUri (effects[i].symbol) + "\", editor" + n
                    + ", editorCleanup, editorPortEvent, extension },\n";
            }
        }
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
            + symbolList (effects)
            + "};\n"
              "static int held (void) { const char* f = getenv (\"TAMBERLO_TEST_PLUGIN_HOLD\");"
              " struct stat s; return f != 0 && stat (f, &s) == 0; }\n"
              "static LV2_Handle make (int index)\n{\n    switch (index)\n    {\n"
            + cases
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
            + (editors ? editorSource (editorCases, editorDescriptors, editorTable) : juce::String());
        return compile (source, bundle.getChildFile ("effects.so"),
                        editors ? juce::StringArray { "-lX11" } : juce::StringArray());
    }

    /// The URI of an effect's editor in the LV2 bundle.
    static juce::String editorUri (const juce::String& symbol) { return uri (symbol) + "#editor"; }

    /// An effect's URI in the LV2 bundle.
    static juce::String uri (const juce::String& symbol) { return "http://tamberlo.test/plugins/" + symbol; }

    /// A VST3 bundle's path.
    juce::String vst3Path (const juce::String& name) const { return folder.getChildFile (name + ".vst3").getFullPathName(); }

    juce::String problem;

private:
    juce::File folder;

    static juce::String body (Act act)
    {
        switch (act)
        {
            case Act::answer:
                return {};
            case Act::hang:
                return "        for (;;)\n            pause();\n";
            case Act::crash:
                return "        abort();\n";
            case Act::wait:
                return "        for (int i = 0; i < 60000 && held(); ++i)\n            usleep (10000);\n";
            case Act::fork:
                return "        if (fork() == 0)\n            for (;;)\n                pause();\n";
        }
        return {};
    }

    /// The editors: a window of their own inside the parent the host gives them, on a
    /// connection to the display of their own, kept until cleanup.
    static juce::String editorSource (const juce::String& cases, const juce::String& descriptors, const juce::String& table)
    {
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
               "typedef struct { Display* display; Window window; } Editor;\n"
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
            + descriptors + "static const LV2UI_Descriptor editors[] = {\n" + table
            + "};\n"
              "__attribute__((visibility(\"default\"))) const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)\n"
              "{ return index < sizeof (editors) / sizeof (editors[0]) ? &editors[index] : 0; }\n";
    }

    static juce::String traceFunction()
    {
        return "#include <stdio.h>\n"
               "static void trace (const char* line)\n"
               "{\n"
               "    const char* file = getenv (\"TAMBERLO_TEST_PLUGIN_TRACE\");\n"
               "    FILE* f = file != 0 ? fopen (file, \"a\") : 0;\n"
               "    if (f != 0) { fprintf (f, \"%s\\n\", line); fclose (f); }\n"
               "}\n";
    }

    static juce::String symbolList (const std::vector<Lv2Effect>& effects)
    {
        juce::StringArray quoted;
        for (auto& e : effects)
            quoted.add ("\"" + e.symbol + "\"");
        return quoted.joinIntoString (", ");
    }

    bool compile (const juce::String& source, const juce::File& binary, const juce::StringArray& libraries = {})
    {
        const auto file = binary.getSiblingFile (binary.getFileNameWithoutExtension() + ".c");
        file.replaceWithText (source);
        juce::ChildProcess gcc;
        juce::StringArray command {
            "gcc", "-shared", "-fPIC", "-O1", "-Wall", "-o", binary.getFullPathName(), file.getFullPathName()
        };
        command.addArray (libraries);
        if (! gcc.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            problem = "gcc didn't start";
            return false;
        }
        const auto output = gcc.readAllProcessOutput();
        if (! gcc.waitForProcessToFinish (120000) || gcc.getExitCode() != 0 || ! binary.existsAsFile())
        {
            problem = output;
            return false;
        }
        file.deleteFile();
        return true;
    }
};
}
