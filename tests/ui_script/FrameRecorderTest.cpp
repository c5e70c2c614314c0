// The frame recorder: its files, its count and its frames.txt, off-screen.
#include <gtest/gtest.h>
#include "TestSupport.h"
#include "ui_script/FrameRecorder.h"

namespace
{
// Records a plain painted component into a temporary folder and checks what lands on disk: the
// numbered JPEG frames and the text lines of frames.txt. The recorder clears old frames and writes
// its first lines when it is built, captures while messages are pumped or when capture is called,
// and adds the frame count on finish or destruction. The helpers poll with a time limit, split
// frames.txt into lines and count the frame files.
bool waitFor (const std::function<bool()>& done, int ms = 30000)
{
    for (auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
         ! done() && juce::Time::getMillisecondCounter() < end;)
        test::pumpMessages (10);
    // Asked once more after the loop, so a condition that came true during the last pump still
    // counts.
    return done();
}
}

TEST (FrameRecorder, FrameNamesAreSixOrMoreDigitsAndJpg)
{
    // A frame name needs six or more digits, a lower-case extension and nothing after it, so five
    // digits or a trailing .bak do not match.
    const std::pair<const char*, bool> names[] = {
        { "000000.jpg", true },      { "1234567.jpg", true }, { "12345.jpg", false },
        { "holiday.jpg", false },    { "000001.JPG", false }, { "00000a.jpg", false },
        { "000001.jpg.bak", false }, { "frames.txt", false }, { ".jpg", false },
    };
    for (auto [name, frame] : names)
        EXPECT_EQ (uiscript::FrameRecorder::isFrameName (name), frame) << name;
    EXPECT_EQ (uiscript::FrameRecorder::frameName (0), "000000.jpg");
    EXPECT_EQ (uiscript::FrameRecorder::frameName (42), "000042.jpg");
    // Six digits is a minimum width, not a limit: frame 1000000 gets seven, which isFrameName
    // accepts too.
    EXPECT_EQ (uiscript::FrameRecorder::frameName (1000000), "1000000.jpg");
}

namespace
{
/** A window for recording: a plain coloured component. */
struct Painted : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkorange); }
};

juce::StringArray lines (const juce::File& f)
{
    juce::StringArray l;
    l.addLines (f.loadFileAsString());
    l.removeEmptyStrings();
    return l;
}

// Counts by the recorder's own name rule, so holiday.jpg and 12345.jpg match the wildcard but add
// nothing. The search does not enter subfolders.
int frameFiles (const juce::File& folder)
{
    int n = 0;
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.jpg"))
        n += uiscript::FrameRecorder::isFrameName (f.getFileName()) ? 1 : 0;
    return n;
}
}

TEST (FrameRecorder, DeletesOnlyItsOwnOldFramesAndCountsFramesWritten)
{
    test::TempDataFolder temp;
    const auto folder = temp.file ("frames");
    folder.createDirectory();
    // The first three names must survive; the last two match the frame pattern and must be
    // deleted.
    for (auto* name : { "holiday.jpg", "notes.txt", "12345.jpg", "000777.jpg", "1234567.jpg" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("keep?"));
    folder.getChildFile ("sub").createDirectory();
    ASSERT_TRUE (folder.getChildFile ("sub/000001.jpg").replaceWithText ("inside a subfolder"));
    ASSERT_TRUE (folder.getChildFile ("frames.txt").replaceWithText ("old"));

    Painted window;
    window.setSize (1440, 900);
    {
        uiscript::FrameRecorder recorder (window, folder);
        // Checked before any message is pumped, so the old frames have to be gone once the
        // constructor returns.
        EXPECT_FALSE (folder.getChildFile ("000777.jpg").exists());
        EXPECT_FALSE (folder.getChildFile ("1234567.jpg").exists());
        for (auto* kept : { "holiday.jpg", "notes.txt", "12345.jpg", "sub/000001.jpg" })
            EXPECT_TRUE (folder.getChildFile (kept).existsAsFile()) << kept;
        EXPECT_TRUE (waitFor ([&] { return recorder.captured() >= 6; }));
        recorder.finish();
        recorder.finish(); // once only: no second count

        const auto text = lines (folder.getChildFile ("frames.txt"));
        // Five lines without an engine clock: start, rate, scale, count and end. The old content
        // of frames.txt must not remain.
        ASSERT_EQ (text.size(), 5) << text.joinIntoString ("|");
        EXPECT_TRUE (text[0].startsWith ("start_ms "));
        EXPECT_EQ (text[1], "fps 30");
        EXPECT_FLOAT_EQ (text[2].fromFirstOccurrenceOf ("scale ", false, false).getFloatValue(), 1920.0f / 1440.0f);
        EXPECT_EQ (text[3], "frames " + juce::String (frameFiles (folder))) << "the count is the frames on disk";
        EXPECT_EQ (recorder.written(), recorder.captured());
        EXPECT_TRUE (text[4].startsWith ("end_ms "));
        // Read from the raw text, because splitting into lines hides which line ending was
        // written.
        EXPECT_TRUE (folder.getChildFile ("frames.txt").loadFileAsString().contains ("fps 30\r\n"));

        const auto frame = juce::ImageFileFormat::loadFrom (folder.getChildFile ("000000.jpg"));
        // The 1440 by 900 window is scaled by 1920 / 1440 = 4/3, which makes 1920 by 1200.
        EXPECT_EQ (frame.getWidth(), 1920);
        EXPECT_EQ (frame.getHeight(), 1200);
    }
    EXPECT_TRUE (folder.getChildFile ("holiday.jpg").existsAsFile());
}

TEST (FrameRecorder, EngineClockLinesOnlyWhenTheClockIsRegistered)
{
    test::TempDataFolder temp;
    Painted window;
    window.setSize (640, 360);
    {
        uiscript::FrameRecorder recorder (window, temp.file ("a"));
        EXPECT_FALSE (temp.file ("a/frames.txt").loadFileAsString().contains ("start_sample"));
    }
    const uiscript::EngineClock clock = [] { return std::pair<juce::int64, double> { 123456789, 48000.0 }; };
    {
        uiscript::FrameRecorder recorder (window, temp.file ("b"), clock);
        // Read while the recorder is still alive and unfinished, so the clock lines must already
        // be written at the start.
        const auto text = lines (temp.file ("b/frames.txt"));
        // StringArray::contains compares whole lines, so the rate must be printed as 48000 without
        // decimals.
        EXPECT_TRUE (text.contains ("start_sample 123456789")) << text.joinIntoString ("|");
        EXPECT_TRUE (text.contains ("sample_rate 48000")) << text.joinIntoString ("|");
    }
    // The destructor finishes a recording that was never finished.
    EXPECT_TRUE (temp.file ("a/frames.txt").loadFileAsString().contains ("frames "));
}

TEST (FrameRecorder, LateCaptureFillsTheMissedFramesWithCopies)
{
    test::TempDataFolder temp;
    Painted window;
    window.setSize (320, 200);
    uiscript::FrameRecorder recorder (window, temp.folder);
    // A 200 ms stall of the message thread: the next capture stands for six frame slots.
    juce::Thread::sleep (200);
    recorder.capture();
    recorder.finish();
    // At 30 frames a second 200 ms spans six slots, so frames 0 to 6 make seven. It is a lower
    // bound because the sleep may last longer.
    EXPECT_GE (recorder.captured(), 7);
    EXPECT_EQ (frameFiles (temp.folder), recorder.captured());
    // Frames 2 and 5 belong at about 67 and 167 ms, both inside the stall, so one capture fills
    // both.
    const auto a = temp.folder.getChildFile ("000002.jpg"), b = temp.folder.getChildFile ("000005.jpg");
    EXPECT_TRUE (a.hasIdenticalContentTo (b));
}
