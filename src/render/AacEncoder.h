#pragma once
#include "core/JuceIncludes.h"
#include <functional>

/** AAC export goes through the external ffmpeg program: this finds it and runs it. */
class AacEncoder
{
public:
    /// The full path of the first "ffmpeg" in an absolute folder of PATH that exists, is
    /// not a folder and is executable ("/usr/local/bin:/usr/bin:/bin" when PATH is unset);
    /// empty when there is none. Looks again on every call.
    static juce::String ffmpeg();

    /// Whether ffmpeg was found; decided on the first call and kept for the run, so
    /// installing or removing ffmpeg later changes nothing until the next start.
    static bool isAvailable();

    /// The search itself over a PATH-style list. Empty and relative entries are
    /// skipped: a relative entry would run whatever program lies in the folder the
    /// program happened to be started from.
    static juce::String findExecutable (const juce::String& name, const juce::String& searchPath);

    /** How a run of a program ended. */
    struct Run
    {
        enum class Outcome
        {
            exited,
            couldNotStart,
            cancelled
        };
        Outcome outcome = Outcome::couldNotStart;
        int exitCode = -1;   ///< the exit status, or -1 when it did not exit by itself
        juce::String output; ///< its standard output and error, as UTF-8
    };

    /// Runs a program (arguments[0] is its path) with its standard input closed,
    /// collecting its output without ever blocking on it. Every 20 ms or sooner it
    /// asks `cancelled` (may be empty); a cancel kills the program at once (SIGKILL)
    /// and reaps it before returning. Runs on the calling thread.
    static Run runProgram (const juce::StringArray& arguments, const std::function<bool()>& cancelled);

    /// Encodes a WAV file to AAC at 256 kbps in an MP4 (".m4a") file with ffmpeg.
    static Run encode (const juce::String& ffmpegPath, const juce::File& input, const juce::File& output,
                       const std::function<bool()>& cancelled);
};
