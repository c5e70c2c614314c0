// Set recording: the WAV equals what the master played, the tracklist names the tracks
// in order, and every failure is reported rather than announced as done.
#include "DecksHarness.h"
#include "audio/Deck.h"

using test::DecksHarness;

namespace
{
// The stream is released because the reader takes ownership of it, and the true argument has it
// deleted if the file cannot be opened as WAV. The result is then null, which callers check before
// use.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

/** Holds the recorder's writing thread until released: its queue fills up meanwhile. */
struct StalledDisk : juce::TimeSliceClient
{
    // Runs on the recorder's own thread, which serves its clients one after another: as long as
    // this call does not return, the client that writes the file gets no turn.
    int useTimeSlice() override
    {
        // -1 waits without a time limit, so a test that adds this client has to signal release, or
        // the thread never goes on.
        release.wait (-1);
        return -1; // taken off the thread
    }
    // The event keeps a signal that arrives before the wait begins, so it does not matter whether
    // the thread has reached useTimeSlice when the test releases it.
    juce::WaitableEvent release;
};
}

TEST (SetRecording, WritesWhatTheMasterPlaysAndTheTracksInOrder)
{
    DecksHarness h;
    const auto a = h.addTrack ("Intro");
    const auto b = h.addTrack ("Main");
    for (auto [id, d] : { std::pair { a, 0 }, std::pair { b, 1 } })
    {
        h.decks->loader().load (id, d, false);
        ASSERT_TRUE (h.waitDecoded (d));
    }
    // -1 is deck A's end of the crossfader and 1 is deck B's, so the master plays deck A alone
    // until the change further down.
    h.decks->mixer().setCrossfader (-1.0);
    h.decks->transport().togglePlay (0);
    h.run (4096);

    h.decks->recording().toggleRecording();
    ASSERT_TRUE (h.decks->recording().isRecording());
    const auto file = h.decks->recording().recordingFile();
    EXPECT_EQ (file.getParentDirectory(), h.data.folder.getChildFile ("Ombrex Recordings"));
    // The name comes from the harness's clock, not the real time, which is why it can be compared
    // in full.
    EXPECT_EQ (file.getFileName(), "Ombrex set 2024-05-12 21.30.05.wav");
    // Audio already ran before the recording began, so this is the offset of the file's first
    // frame within everything the harness has put out.
    const auto from = h.framesRun;
    h.play (2000.0);

    // Deck B comes in and takes over the master: the once-a-second pass logs it.
    h.decks->transport().togglePlay (1);
    h.decks->mixer().setCrossfader (1.0);
    // 2000 ms have been played and 1001 ms are added, so deck B's track is logged just after 3 s
    // and gets 00:03 in the list.
    h.advance (1001.0); // the next once-a-second pass, 3 s into the set
    h.play (1500.0);
    h.decks->recording().toggleRecording(); // deck A's track again later: still listed once
    const auto frames = h.framesRun - from;
    EXPECT_FALSE (h.decks->recording().isRecording());

    auto reader = openWav (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    // An exact match, and an assertion, because the loops below use frames to index both the
    // file's samples and the harness's output.
    ASSERT_EQ (reader->lengthInSamples, frames);
    juce::AudioBuffer<float> recorded (2, (int) frames);
    reader->read (&recorded, 0, (int) frames, 0, true, true);
    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < (int) frames; ++i)
            worst = std::max (worst, (double) std::abs (recorded.getSample (c, i) - h.outputs[(size_t) c][(size_t) (from + i)]));
    // One step of 24-bit audio is 2^-23, about 1.2e-7, so the limit allows roughly two and a half
    // steps.
    EXPECT_LE (worst, 3.0e-7); // 24-bit rounding
    EXPECT_EQ (h.decks->recording().recordingDroppedFrames(), 0);

    const auto tracklist = file.withFileExtension ("txt");
    EXPECT_EQ (h.decks->recording().recordingTracklist(), tracklist);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (tracklist.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(),
               juce::String (juce::CharPointer_UTF8 ("00:00 Artist Intro \xe2\x80\x93 Intro\r\n"
                                                     "00:03 Artist Main \xe2\x80\x93 Main\r\n")));
    ASSERT_EQ (h.decks->recording().recordedTracks().size(), 2u);
    const auto events = h.eventsNamed ("record_set");
    ASSERT_EQ (events.size(), 1u);
    // The set lasted about 4.5 s, which is reported as 0 minutes.
    EXPECT_EQ (events[0]["minutes"].toString(), "0");
    EXPECT_EQ (events[0]["tracks"].toString(), "2");
    EXPECT_TRUE (h.errorsSoFar().isEmpty());
}

TEST (SetRecording, NamesTimesAndCountsAsTheSetRan)
{
    DecksHarness h;
    const auto id = h.addTrack ("Late");
    h.decks->loader().load (id, 0, false);
    int finished = 0;
    h.decks->recording().onRecordingFinished = [&] { ++finished; };

    h.decks->recording().toggleRecording();
    const auto first = h.decks->recording().recordingFile();
    // 75.9 s in, the track comes on.
    h.time.highResolution += 75900.0;
    h.decks->transport().togglePlay (0);
    // Called by hand in place of the once-a-second pass. The second call finds the same track
    // still playing and must not list it again.
    h.decks->recording().logRecordedTrack();
    h.decks->recording().logRecordedTrack();
    // 75.9 s and 3624.1 s make 3700 s, or 61 min 40 s. The event rounds this to the nearest
    // minute, 62, while the tracklist cuts 75.9 s down to 01:15.
    h.time.highResolution += 3624100.0; // 61 min 40 s in all
    h.decks->recording().toggleRecording();
    EXPECT_EQ (finished, 1);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (first.withFileExtension ("txt").loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (juce::CharPointer_UTF8 ("01:15 Artist Late \xe2\x80\x93 Late\r\n")));
    EXPECT_EQ (h.eventsNamed ("record_set").back()["minutes"].toString(), "62");

    // A second start within the same second gets "_2"; a set with no track found writes no list.
    h.decks->transport().togglePlay (0);
    // Only the high-resolution clock was moved, so the wall clock still gives the first
    // recording's name. The deck was stopped just before, which leaves no track to log.
    h.decks->recording().toggleRecording();
    EXPECT_EQ (h.decks->recording().recordingFile().getFileName(), "Ombrex set 2024-05-12 21.30.05_2.wav");
    EXPECT_TRUE (h.decks->recording().recordedTracks().empty());
    h.decks->recording().toggleRecording();
    EXPECT_TRUE (h.decks->recording().recordingFile().existsAsFile());
    EXPECT_FALSE (h.decks->recording().recordingFile().withFileExtension ("txt").exists());
    // With nothing logged, the tracklist is an empty File, which callers can tell from a path to a
    // list that was written.
    EXPECT_EQ (h.decks->recording().recordingTracklist(), juce::File());
    EXPECT_EQ (h.eventsNamed ("record_set").back()["tracks"].toString(), "0");
    EXPECT_EQ (finished, 2);
}

TEST (SetRecording, FramesLostToAFullQueueAreCountedAndReported)
{
    DecksHarness h;
    h.decks->loader().load (h.addTrack ("a"), 0, false);
    ASSERT_TRUE (h.waitDecoded (0));
    h.plain (0);
    h.decks->transport().togglePlay (0);
    h.decks->recording().toggleRecording();
    StalledDisk disk;
    // Added after the recording has started, so that the recorder is already queuing frames when
    // its thread is held.
    h.engine().recorderThread().addTimeSliceClient (&disk);
    // Twice what the queue holds, while nothing leaves it.
    h.run (2 * 0x40000);
    // The release must come before the removal: removing a client waits for its running callback,
    // which would otherwise never return.
    disk.release.signal();
    h.engine().recorderThread().removeTimeSliceClient (&disk);
    h.decks->recording().toggleRecording();

    const auto reader = openWav (h.decks->recording().recordingFile());
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (h.decks->recording().recordingDroppedFrames(), 0);
    // No frame may vanish uncounted: those in the file and those dropped add up to the 524288 that
    // were run, twice 0x40000 (262144).
    EXPECT_EQ (reader->lengthInSamples + h.decks->recording().recordingDroppedFrames(), 2 * 0x40000);
    ASSERT_EQ (h.errorsSoFar().size(), 1);
    EXPECT_TRUE (h.errorsSoFar()[0].startsWith ("The recording has gaps: "));
}

TEST (SetRecording, AFailedTracklistOrStartIsReportedNotAnnounced)
{
    DecksHarness h;
    h.decks->loader().load (h.addTrack ("a"), 0, false);
    h.decks->transport().togglePlay (0);
    h.decks->recording().toggleRecording();
    // Something that is not a file stands where the tracklist goes.
    const auto tracklist = h.decks->recording().recordingFile().withFileExtension ("txt");
    // A folder with the tracklist's name makes writing that file fail while the WAV beside it is
    // unaffected.
    ASSERT_TRUE (tracklist.createDirectory().wasOk());
    bool finished = false;
    // The callback still comes when the tracklist fails, and it runs inside toggleRecording:
    // finished is checked directly after that call. The path must already be empty by then, so
    // that nobody is pointed to a list that does not exist.
    h.decks->recording().onRecordingFinished = [&] {
        finished = true;
        EXPECT_EQ (h.decks->recording().recordingTracklist(), juce::File());
    };
    h.decks->recording().toggleRecording();
    EXPECT_TRUE (finished);
    ASSERT_EQ (h.errorsSoFar().size(), 1);
    EXPECT_EQ (h.errorsSoFar()[0], "Couldn't write the tracklist to " + tracklist.getFullPathName() + ".");

    // A recordings folder that cannot be made: nothing starts.
    const auto folder = live::SetRecording::recordingsFolder();
    folder.deleteRecursively();
    // A plain file now has the folder's name, so the folder can't be created again. It has to be
    // deleted first, since text cannot replace a directory.
    folder.replaceWithText ("in the way");
    h.time.wall = h.time.wall + juce::RelativeTime::seconds (1.0);
    h.decks->recording().toggleRecording();
    EXPECT_FALSE (h.decks->recording().isRecording());
    // The count goes from 1 to 2: the failed start adds a single message of its own, and the first
    // error is kept.
    ASSERT_EQ (h.errorsSoFar().size(), 2);
    EXPECT_TRUE (h.errorsSoFar()[1].startsWith ("Couldn't start recording to " + folder.getFullPathName()));
}
