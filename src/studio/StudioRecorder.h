#pragma once
#include "audio/QueuedAudioWriter.h"
#include "core/JuceBase.h"
#include <memory>

namespace ombrex::sampler
{
class PadEngine;
class GrooveEngine;
}
class StudioContext;

/** Recording the pads' or the groove's output into WAV files. Message thread; the engines
    queue each block for a writer that empties the queue to disk on the recorder thread. */
class StudioRecorder
{
public:
    StudioRecorder (StudioContext& context, ombrex::sampler::PadEngine& padEngine, ombrex::sampler::GrooveEngine& grooveEngine);
    /// Detaches and closes both recordings.
    ~StudioRecorder();

    /// Starts or stops recording the pads' (or the groove's) output into a new WAV file.
    void toggleRecord (bool groove);
    bool isRecording (bool groove) const noexcept { return (groove ? grooveRecording : padsRecording).writer != nullptr; }
    /// The file of the last recording started.
    juce::File recordingFile (bool groove) const { return (groove ? grooveRecording : padsRecording).file; }

private:
    StudioContext& context;
    ombrex::sampler::PadEngine& padEngine;
    ombrex::sampler::GrooveEngine& grooveEngine;
    struct Recording
    {
        std::unique_ptr<QueuedAudioWriter> writer;
        juce::File file;
    };
    /// Writes recordings to disk; declared before the recordings, which it outlives.
    juce::TimeSliceThread recorderThread { "Ombrex pads recorder" };
    Recording padsRecording, grooveRecording;
};
