#pragma once
#include "decks/DecksModel.h"

namespace live
{
/** Set recording: the master written to a WAV file (the engine's recorder slot, fed
    on the audio thread and written by "set recorder") and the tracks played
    meanwhile, written beside it as a tracklist when it stops. Message thread. */
class SetRecording
{
public:
    /** A track logged during a set recording: its identifier and seconds since the start. */
    struct RecordedTrack
    {
        juce::String trackId;
        double seconds = 0.0;
    };

    SetRecording (DecksModel& model, const Mixer& mixer);
    ~SetRecording();

    SetRecording (const SetRecording&) = delete;
    SetRecording& operator= (const SetRecording&) = delete;

    void toggleRecording();
    bool isRecording() const;
    /// Notes the live deck's track, once per track per recording.
    void logRecordedTrack();
    /// "Ombrex Recordings" below OMBREX_DATA, else below the user's music folder.
    static juce::File recordingsFolder();

    /// The WAV file of the current or last recording.
    const juce::File& recordingFile() const noexcept { return file; }
    /// The tracks of the current or last recording.
    const std::vector<RecordedTrack>& recordedTracks() const noexcept { return tracks; }
    /// The last recording's tracklist, or no file when none was written.
    const juce::File& recordingTracklist() const noexcept { return tracklist; }
    /// Frames the last recording lost because the disk could not keep up.
    juce::int64 recordingDroppedFrames() const noexcept { return droppedFrames; }

    /// Called after a recording has stopped and its tracklist is written.
    std::function<void()> onRecordingFinished;

private:
    DecksModel& model;
    const Mixer& mixer;
    juce::File file;
    std::vector<RecordedTrack> tracks;
    juce::File tracklist;
    juce::int64 droppedFrames = 0;
    double recordingStart = 0.0;

    void startRecording();
    void stopRecording();
};
}
