// Set recording: the WAV writer installed in the engine (the audio thread feeds its
// queue, "Ombrex recorder" writes it to disk) and the tracklist written beside it.
// Message thread.
#include "decks/LiveDecks.h"
#include "audio/DeckEngine.h"
#include "core/FileReplace.h"
#include "core/Log.h"
#include "core/UsageEvents.h"
#include <cmath>

namespace
{
/// Frames the recorder's queue holds between the audio thread and the disk.
constexpr int recorderQueueFrames = 0x40000;
constexpr int recordingBits = 24;
}

// An absolute OMBREX_DATA wins over an absolute XDG_MUSIC_DIR, and the platform's music folder
// comes last. Relative values are passed over, since juce::File needs a full path. The folder is
// only named here; startRecording creates it.
juce::File LiveDecks::recordingsFolder()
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

bool LiveDecks::isRecording() const
{
    return engine.isRecording();
}

void LiveDecks::toggleRecording()
{
    if (isRecording())
        stopRecording();
    else
        startRecording();
}

void LiveDecks::startRecording()
{
    const auto folder = recordingsFolder();
    // The time is written with dots because Windows allows no colon in a file name.
    const auto name = "Ombrex set " + clock.wallTime().formatted ("%Y-%m-%d %H.%M.%S");
    auto file = folder.getChildFile (name + ".wav");
    // A second recording within the same second gets a numbered name. JUCE's file output stream
    // appends to an existing file, so reusing the name would write a second WAV behind the first.
    if (file.exists())
        file = folder.getNonexistentChildFile (name, ".wav", false);

    if (engine.isRecording())
        engine.setRecorder (nullptr);

    // The rate goes into the WAV header, so it must be known before the writer is made. With no
    // running device 44100 stands in.
    const double rate = engine.isRunning() ? engine.deviceRate() : 44100.0;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (folder.createDirectory().wasOk())
    {
        std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
        if (stream != nullptr)
        {
            // A successful call hands the raw stream to the writer, hence the release below. On
            // failure the unique_ptr still owns the stream and closes it at the end of this block.
            writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, recordingBits, {}, 0));
            if (writer != nullptr)
                stream.release(); // the writer owns it now
        }
    }
    if (writer == nullptr)
    {
        // Opening the stream may already have created an empty file. The stream is closed by now,
        // which Windows requires before a file can be deleted.
        file.deleteFile();
        state.showError ("Couldn't start recording to " + file.getFullPathName());
        return;
    }

    // The rate, the disk thread and the frame count are set up before setRecorder, because from
    // that call on the audio thread can feed the queue.
    engine.setRecordingRate (rate);
    engine.recorderThread().startThread();
    engine.resetRecordedFrames();
    // The queue's 262144 frames cover a disk stall of about 5.9 seconds at 44100 Hz.
    engine.setRecorder (std::make_unique<QueuedAudioWriter> (writer.release(), engine.recorderThread(),
                                                                                   recorderQueueFrames));
    recordingFile = file;
    recordedTracks.clear();
    recordingTracklist = juce::File();
    recordingDroppedFrames = 0;
    recordingStart = nowHiRes();
    // Tracks already playing belong in the list from time zero. logRecordedTrack picks the live
    // deck itself, so with both decks playing the second call finds the same id and adds nothing.
    // Both calls need recordingStart and the emptied list from above.
    if (engineDeck (0).isPlaying())
        logRecordedTrack();
    if (engineDeck (1).isPlaying())
        logRecordedTrack();
}

void LiveDecks::stopRecording()
{
    // Once the writer is out of its slot and deleted, no callback touches it and its
    // queued frames are on disk.
    engine.setRecorder (nullptr);
    recordingDroppedFrames = engine.droppedRecordedFrames();
    const double elapsed = (nowHiRes() - recordingStart) / 1000.0;

    juce::String text;
    for (auto& logged : recordedTracks)
        if (auto* t = state.library.track (logged.trackId))
        {
            // Minutes are not folded into hours: 125.7 seconds gives "02:05" and 3725 seconds
            // gives "62:05". Tracks no longer in the library are left out of the text.
            const int whole = (int) logged.seconds;
            text << juce::String (whole / 60).paddedLeft ('0', 2) << ":" << juce::String (whole % 60).paddedLeft ('0', 2) << " "
                 << t->artist << utf8 (" \xe2\x80\x93 ") << t->title << "\r\n";
        }
    // Stays empty unless the write below succeeds, so a set path means this recording's tracklist
    // was written.
    recordingTracklist = juce::File();
    if (text.isNotEmpty())
    {
        const auto tracklist = recordingFile.withFileExtension ("txt");
        const auto bytes = text.toStdString();
        const auto problem = ombrex::replaceFile (tracklist, bytes.data(), bytes.size());
        if (problem.isEmpty())
            recordingTracklist = tracklist;
        else
        {
            ombrex::log ("decks", "tracklist not written: " + problem);
            state.showError ("Couldn't write the tracklist to " + tracklist.getFullPathName() + ".");
        }
    }

    if (recordingDroppedFrames > 0)
    {
        const double rate = engine.recordingRate() > 0.0 ? engine.recordingRate() : 44100.0;
        // Frames become seconds at the recording's own rate: 22050 frames lost at 44100 Hz are
        // reported as 0.5 seconds.
        const double lost = (double) recordingDroppedFrames / rate;
        ombrex::log ("decks", "set recording lost " + juce::String (recordingDroppedFrames) + " frames");
        state.showError ("The recording has gaps: " + juce::String (lost, 1) + " seconds of sound were lost because the disk "
                         "couldn't keep up. It was saved to " + recordingFile.getFullPathName() + ".");
    }

    juce::NamedValueSet values;
    values.set ("minutes", juce::String (juce::roundToInt (elapsed / 60.0)));
    values.set ("tracks", juce::String ((int) recordedTracks.size()));
    Analytics::event ("record_set", values);

    if (onRecordingFinished)
        onRecordingFinished();
}

// Notes the live deck's track with its offset from the start of the recording. A track is listed
// once, at its first appearance, even if it is played again later. Nothing is added while no deck
// is loud enough to count as live.
void LiveDecks::logRecordedTrack()
{
    if (! isRecording())
        return;
    const int d = liveDeck();
    if (d < 0)
        return;
    const auto& id = decks[(size_t) d].trackId;
    for (auto& logged : recordedTracks)
        if (logged.trackId == id)
            return;
    recordedTracks.push_back ({ id, (nowHiRes() - recordingStart) / 1000.0 });
}
