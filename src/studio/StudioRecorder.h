#pragma once
#include "audio/QueuedAudioWriter.h"
#include "core/JuceBase.h"
#include "core/ThreadStop.h"
#include <memory>
#include <vector>

namespace ombrex::sampler
{
class PadEngine;
class GrooveEngine;
}
class StudioContext;

/** Recording the pads' or the groove's output into WAV files. Message thread; the engines
    queue each block for a writer that empties the queue to disk on the recorder thread.
    A stopped recording's writer is handed to its engine, which frees it (closing the file)
    once no callback can still write to it; the file is taken into the library then. */
class StudioRecorder
{
public:
    StudioRecorder (StudioContext& context, ombrex::sampler::PadEngine& padEngine, ombrex::sampler::GrooveEngine& grooveEngine);
    /// Detaches both recordings; their engines close them.
    ~StudioRecorder();

    /// Starts or stops recording the pads' (or the groove's) output into a new WAV file.
    void toggleRecord (bool groove);
    bool isRecording (bool groove) const noexcept { return (groove ? grooveRecording : padsRecording).on; }
    /// The file of the last recording started.
    juce::File recordingFile (bool groove) const { return (groove ? grooveRecording : padsRecording).file; }
    /// The studio's timer, after the engines collected what they retired: a stopped
    /// recording whose file a late callback kept open is taken in once it is closed.
    void landClosedRecordings();
    /// A stopped recording waits to be taken in.
    bool hasClosing() const noexcept { return ! closing.empty(); }

private:
    StudioContext& context;
    ombrex::sampler::PadEngine& padEngine;
    ombrex::sampler::GrooveEngine& grooveEngine;

    /** What an engine holds while a recording runs and until no callback can write to it:
        the writer, and the thread it writes on (declared first, so it outlives the writer). */
    struct Writing
    {
        std::shared_ptr<juce::TimeSliceThread> thread;
        std::unique_ptr<QueuedAudioWriter> writer;
    };
    struct Recording
    {
        bool on = false;
        juce::File file;
        std::weak_ptr<Writing> writing; ///< held by the engine
    };
    /** A stopped recording whose writer a late callback kept: taken in once it is gone. */
    struct Closing
    {
        std::weak_ptr<Writing> writing;
        juce::File file;
    };
    /// Writes recordings to disk; started with the first recording.
    std::shared_ptr<juce::TimeSliceThread> recorderThread =
        ombrex::sharedTimeSliceThread ("pads recorder", "the pads' recording writer");
    Recording padsRecording, grooveRecording;
    std::vector<Closing> closing;

    bool setRecorder (bool groove, QueuedAudioWriter* writer, std::shared_ptr<Writing> owner);
    /// Takes a closed recording into the library (or says where it is) when it holds audio.
    void land (const juce::File& file);
};
