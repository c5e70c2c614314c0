// The live decks under a display for end-to-end tests: a private JACK server with
// the dummy backend, generated click tracks, their library records, and reading the
// "name=value" fields of an output line.
#pragma once
#include "EndToEndSupport.h"
#include "TestAudioFiles.h"
#include "library/Track.h"
#include <cmath>
#include <map>

namespace decks_e2e
{
/** A private JACK server with the dummy backend, for as long as the object lives. */
class JackServer
{
public:
    JackServer() : name ("tamberlo-e2e-" + juce::String ((int) ::getpid()))
    {
        pid = ::fork();
        if (pid == 0)
        {
            const int null = ::open ("/dev/null", O_WRONLY);
            ::dup2 (null, 1);
            ::dup2 (null, 2);
            ::execlp ("jackd", "jackd", "-n", name.toRawUTF8(), "-r", "-d", "dummy", "-r", "48000", "-p", "512", (char*) nullptr);
            ::_exit (127);
        }
        running = pid > 0 && e2e::run ("jack_wait -s '" + name + "' -w -t 30 >/dev/null 2>&1") == 0;
    }

    ~JackServer()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }
    }

    const juce::String name;
    bool running = false;

private:
    pid_t pid = -1;
};

/// The program plays into `jack`'s server, silently, in a window of the given size.
inline juce::StringPairArray jackEnvironment (const JackServer& jack, const juce::String& window = "1440x900")
{
    juce::StringPairArray environment;
    environment.set ("JACK_DEFAULT_SERVER", jack.name);
    environment.set ("JACK_NO_START_SERVER", "1");
    environment.set ("OMBREX_SILENT", "1");
    environment.set ("OMBREX_WINDOW", window);
    return environment;
}

/** Forty seconds of a decaying click on every beat over a quiet tone, first beat at 0.1 s. */
inline bool writeClickTrack (const juce::File& file, double bpm)
{
    juce::WavAudioFormat wav;
    const double rate = 44100.0, beat = 60.0 / bpm;
    return test::writeAudio (wav, file, rate, 2, (int) (40 * rate), 16, [rate, beat] (int, int i) {
        const double t = i / rate;
        const double since = t < 0.1 ? 1.0 : std::fmod (t - 0.1, beat);
        const double click = std::exp (-since * 60.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 90.0 * since);
        return (float) (0.7 * click + 0.05 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t));
    });
}

inline ombrex::Track libraryTrack (const juce::File& file, const juce::String& title, double bpm)
{
    ombrex::Track t;
    t.id = juce::Uuid().toDashedString().toUpperCase();
    t.title = title;
    t.artist = "Test Artist";
    t.path = file.getFullPathName();
    t.duration = 40.0;
    t.bpm = bpm;
    t.firstBeat = 0.1;
    t.keyText = "8A";
    t.analysis = ombrex::AnalysisState::done;
    return t;
}

/** The "name=value" fields of the last output line that starts with prefix. */
inline std::map<juce::String, double> lastLine (const juce::String& output, const juce::String& prefix)
{
    std::map<juce::String, double> fields;
    juce::StringArray lines;
    lines.addLines (output);
    for (int i = lines.size(); --i >= 0;)
        if (lines[i].startsWith (prefix))
        {
            juce::StringArray words;
            words.addTokens (lines[i], " ", {});
            for (auto& w : words)
                if (w.contains ("="))
                    fields[w.upToFirstOccurrenceOf ("=", false, false)] =
                        w.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
            break;
        }
    return fields;
}
}
