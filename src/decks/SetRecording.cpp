// Set recording: the WAV writer installed in the engine (the audio thread feeds its
// queue, "set recorder" writes it to disk) and the tracklist written beside it.
// Message thread.
#include "decks/SetRecording.h"
#include "audio/Deck.h"
#include "app_state/AppState.h"
#include "audio/DeckEngine.h"
#include "core/FileReplace.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include "decks/Mixer.h"
#include <cmath>

namespace live
{
namespace
{
/// Frames the recorder's queue holds between the audio thread and the disk.
constexpr int recorderQueueFrames = 0x40000;
// Bits per sample in the WAV file. The file is stereo, fixed where the writer is created.
constexpr int recordingBits = 24;
}

SetRecording::SetRecording (DecksModel& m, const Mixer& x) : model (m), mixer (x) {}

SetRecording::~SetRecording() = default;

// Only builds the path; startRecording creates the folder. An environment value that is empty or
// relative is passed over, because a relative path has no fixed place on disk.
juce::File SetRecording::recordingsFolder()
{
    juce::File base;
    const auto data = juce::SystemStats::getEnvironmentVariable ("OMBREX_DATA", {});
    if (data.isNotEmpty() && juce::File::isAbsolutePath (data))
        base = juce::File (data);
    else
    {
        const auto music = juce::SystemStats::getEnvironmentVariable ("XDG_MUSIC_DIR", {});
        base = music.isNotEmpty() && juce::File::isAbsolutePath (music)
            ? juce::File (music)
            : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    }
    return base.getChildFile ("Ombrex Recordings");
}

bool SetRecording::isRecording() const
{
    // The engine's recorder slot is the one source of this answer, so no flag kept here can drift
    // away from it.
    return model.engine().isRecording();
}

void SetRecording::toggleRecording()
{
    if (isRecording())
        stopRecording();
    else
        startRecording();
}

// The new writer is complete before a member changes, so a failed start leaves the last
// recording's file, tracks and tracklist readable.
void SetRecording::startRecording()
{
    auto& engine = model.engine();
    const auto folder = recordingsFolder();
    const auto name = "Ombrex set " + model.wallTime().formatted ("%Y-%m-%d %H.%M.%S");
    auto target = folder.getChildFile (name + ".wav");
    // The name is exact to the second, so a quick restart can produce it again. JUCE opens an
    // existing file for appending, so a free, numbered name is taken instead.
    if (target.exists())
        target = folder.getNonexistentChildFile (name, ".wav", false);

    if (engine.isRecording())
        engine.setRecorder (nullptr);

    // The WAV header and the engine's recording rate must agree, so both take this one value.
    const double rate = engine.isRunning() ? engine.deviceRate() : 44100.0;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (folder.createDirectory().wasOk())
    {
        std::unique_ptr<juce::OutputStream> stream = target.createOutputStream();
        if (stream != nullptr)
        {
            // On failure the writer does not take the stream, so the unique_ptr still closes it.
            // On success it must let go, or the stream would be deleted twice.
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, recordingBits, {}, 0));
            if (writer != nullptr)
                stream.release(); // the writer owns it now
        }
    }
    if (writer == nullptr)
    {
        // The stream was closed at the end of its scope above, so the empty file it may have
        // created can be removed.
        target.deleteFile();
        model.state().showError ("Couldn't start recording to " + target.getFullPathName());
        return;
    }

    // Rate, thread and frame count are ready before the recorder is installed, because the audio
    // thread may feed it from that moment.
    engine.setRecordingRate (rate);
    engine.recorderThread().startThread();
    engine.resetRecordedFrames();
    // The queue's 262144 frames cover about 5.9 seconds of a stalled disk at 44100 Hz.
    engine.setRecorder (std::make_unique<QueuedAudioWriter> (writer.release(), engine.recorderThread(), recorderQueueFrames));
    file = target;
    tracks.clear();
    tracklist = juce::File();
    droppedFrames = 0;
    recordingStart = model.nowHiRes();
    // Comes after the recorder, the cleared list and the start time, which logRecordedTrack reads.
    // It notes the mixer's live deck, not the deck tested here, so with both playing the second
    // call finds the track already listed.
    if (model.engineDeck (0).isPlaying())
        logRecordedTrack();
    if (model.engineDeck (1).isPlaying())
        logRecordedTrack();
}

void SetRecording::stopRecording()
{
    auto& engine = model.engine();
    auto& state = model.state();
    // Once the writer is out of its slot and deleted, no callback touches it and its
    // queued frames are on disk.
    engine.setRecorder (nullptr);
    // Read once the recorder is out, so the count is final.
    droppedFrames = engine.droppedRecordedFrames();
    const double elapsed = (model.nowHiRes() - recordingStart) / 1000.0;

    juce::String text;
    // Tracks no longer in the library are left out. Minutes are not split into hours: 3725.8
    // seconds becomes 62:05.
    for (auto& logged : tracks)
        if (auto* t = state.library().track (logged.trackId))
        {
            const int whole = (int) logged.seconds;
            text << juce::String (whole / 60).paddedLeft ('0', 2) << ":" << juce::String (whole % 60).paddedLeft ('0', 2) << " "
                 << t->artist << DecksModel::utf8 (" \xe2\x80\x93 ") << t->title << "\r\n";
        }
    // Stays empty unless the write below succeeds, so a tracklist path is offered only for a list
    // that was written.
    tracklist = juce::File();
    if (text.isNotEmpty())
    {
        const auto listFile = file.withFileExtension ("txt");
        const auto bytes = text.toStdString();
        const auto problem = ombrex::replaceFile (listFile, bytes.data(), bytes.size());
        if (problem.isEmpty())
            tracklist = listFile;
        else
        {
            ombrex::log ("decks", "tracklist not written: " + problem);
            state.showError ("Couldn't write the tracklist to " + listFile.getFullPathName() + ".");
        }
    }

    if (droppedFrames > 0)
    {
        // The fallback keeps the division valid when no rate is set. 22050 lost frames at 44100 Hz
        // read as 0.5 seconds.
        const double rate = engine.recordingRate() > 0.0 ? engine.recordingRate() : 44100.0;
        const double lost = (double) droppedFrames / rate;
        ombrex::log ("decks", "set recording lost " + juce::String (droppedFrames) + " frames");
        state.showError ("The recording has gaps: " + juce::String (lost, 1)
                         + " seconds of sound were lost because the disk "
                           "couldn't keep up. It was saved to "
                         + file.getFullPathName() + ".");
    }

    juce::NamedValueSet values;
    values.set ("minutes", juce::String (juce::roundToInt (elapsed / 60.0)));
    values.set ("tracks", juce::String ((int) tracks.size()));
    Analytics::event ("record_set", values);

    // Runs last, so the handler can already read the tracklist and the dropped frames.
    if (onRecordingFinished)
        onRecordingFinished();
}

void SetRecording::logRecordedTrack()
{
    if (! isRecording())
        return;
    const int d = mixer.liveDeck();
    if (d < 0)
        return;
    const auto& id = model.deck (d).trackId;
    // A track that comes back later keeps the time of its first entry.
    for (auto& logged : tracks)
        if (logged.trackId == id)
            return;
    tracks.push_back ({ id, (model.nowHiRes() - recordingStart) / 1000.0 });
}
}
