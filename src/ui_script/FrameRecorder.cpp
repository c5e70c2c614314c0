/*
 * Paints the automated window, and the program's other desktop windows above it, into one picture
 * per capture and hands each picture to a pool job that encodes and stores it. The message thread
 * owns the frame count and the clock, and the jobs report back through two atomic counters. A
 * capture claims the frame numbers from the next free one up to the slot its own start time falls
 * in, so the numbering keeps pace with real time even when painting is slow. finish() stops the
 * timer, waits for the queue and then adds the totals to the frames.txt the constructor began.
 */
#include "ui_script/FrameRecorder.h"
#include "ui_script/UiOverlay.h"
#include "core/FileReplace.h"
#include "core/ReadFile.h"
#include "core/Log.h"
#include "core/ThreadStop.h"
#include "ui/Theme.h"

namespace
{
/// Encodes one captured image and writes it under its frame number, then copies it
/// to the numbers of the frames the capture came too late for. Runs on the pool.
class FrameWriter
{
public:
    FrameWriter (juce::Image i, int f, int l, juce::File d, std::atomic<int>& w)
        : image (std::move (i)), first (f), last (l), folder (std::move (d)), written (w)
    {
    }

    void operator()() const
    {
        const auto file = folder.getChildFile (uiscript::FrameRecorder::frameName (first));
        bool ok = false;
        {
            // Written under a hidden name and renamed: a frame file is whole or absent.
            ombrex::PartialFile partial (file);
            if (auto out = std::make_unique<juce::FileOutputStream> (partial.file(), 16384); out->openedOk())
            {
                juce::JPEGImageFormat jpeg;
                jpeg.setQuality (0.92f);
                ok = jpeg.writeImageToStream (image, *out);
                // Encoded bytes can still sit in the stream's 16384-byte buffer, so a full disk
                // may only show in the status after this flush.
                out->flush();
                ok = ok && ! out->getStatus().failed();
            }
            // The stream has gone out of scope by now, so the file is closed before it is renamed.
            ok = ok && partial.commit();
        }
        // A failed write leaves a gap: with first 7 and last 9, none of the three files appears
        // and the count grows by none.
        if (! ok)
            return;
        ++written;
        // With first 7 and last 9, the picture is stored as 000007.jpg and copied to 000008.jpg
        // and 000009.jpg; with first equal to last the loop does nothing.
        for (int n = first + 1; n <= last; ++n)
            if (file.copyFileTo (folder.getChildFile (uiscript::FrameRecorder::frameName (n))))
                ++written;
    }

private:
    // Copies of a juce::Image share their pixels, so copying the job along with its lambda is
    // cheap.
    juce::Image image;
    int first, last;
    juce::File folder;
    // Refers to the recorder's own counter, so the recorder has to outlive every job.
    std::atomic<int>& written;
};

/// The framework's window class that keeps the platform's title bar, which the
/// component itself does not paint: a recording draws a stand-in for it.
void drawTitleBar (juce::Graphics& g, const juce::DocumentWindow& window, int x, int y, int w, int h)
{
    g.setColour (juce::Colour (0xff2b2b2d));
    // The component's bounds leave out a native title bar, so the bar goes into the 28 pixels
    // above y.
    g.fillRect (x, y - 28, w, 28);
    g.setColour (juce::Colour (0xff58585a));
    for (int i = 0; i < 3; ++i)
        g.fillEllipse ((float) (x + 10 + 20 * i), (float) (y - 20), 12.0f, 12.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xbf));
    g.setFont (Theme::font (13.0f, Theme::SemiBold));
    // The third circle ends at x + 62, so the title starts clear of it at x + 76.
    g.drawText (window.getName(), x + 76, y - 28, juce::jmax (0, w - 76), 28, juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
    g.drawRect (x, y - 28, w, h + 28, 1);
}

void drawPointer (juce::Graphics& g, juce::Point<float> at)
{
    juce::Path arrow;
    arrow.startNewSubPath (0.0f, 0.0f);
    arrow.lineTo (0.0f, 17.0f);
    arrow.lineTo (4.2f, 13.2f);
    arrow.lineTo (7.2f, 19.8f);
    arrow.lineTo (10.0f, 18.6f);
    arrow.lineTo (7.1f, 12.2f);
    arrow.lineTo (12.4f, 12.2f);
    arrow.closeSubPath();
    // The tip is the path's origin, and scaling comes before the move, so the tip lands exactly on
    // the pointer position.
    arrow.applyTransform (juce::AffineTransform::scale (1.15f).translated (at));

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
    g.fillPath (arrow, juce::AffineTransform::translation (1.0f, 1.5f));
    g.setColour (juce::Colours::black);
    g.strokePath (arrow, juce::PathStrokeType (1.1f, juce::PathStrokeType::curved));
    g.setColour (juce::Colours::white);
    g.fillPath (arrow);
}

/// Enough digits that the text reads back as the same float.
juce::String numberText (double v)
{
    return juce::String::formatted ("%.9g", v);
}
}

namespace uiscript
{
std::unique_ptr<FrameRecorder>& frameRecorder()
{
    static std::unique_ptr<FrameRecorder> recorder;
    return recorder;
}

bool FrameRecorder::isFrameName (const juce::String& name)
{
    if (! name.endsWith (".jpg"))
        return false;
    const auto digits = name.dropLastCharacters (4);
    // Padding gives six digits at least, so 1000000.jpg is a frame name too, while 12.jpg is left
    // alone when old frames are deleted.
    return digits.length() >= 6 && digits.containsOnly ("0123456789");
}

juce::String FrameRecorder::frameName (int number)
{
    return juce::String (number).paddedLeft ('0', 6) + ".jpg";
}

FrameRecorder::FrameRecorder (juce::Component& w, const juce::File& f, const EngineClock& clock) : window (&w), folder (f)
{
    folder.createDirectory();
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.jpg", juce::File::findFiles))
        if (isFrameName (entry.getFile().getFileName()))
            entry.getFile().deleteFile();

    // Makes the picture 1920 pixels wide: a 1280 pixel window gives 1.5. The factor stays fixed,
    // so a window resized during the recording yields pictures of another size.
    frameScale = 1920.0f / (float) juce::jmax (1, w.getWidth());
    startMs = juce::Time::currentTimeMillis();
    // A second clock for the pace of the frames: unlike the wall time above, it doesn't jump when
    // the system time is set.
    start = juce::Time::getMillisecondCounterHiRes();

    juce::String text;
    text << "start_ms " << startMs << "\r\n"
         << "fps 30\r\n"
         << "scale " << numberText ((double) frameScale) << "\r\n";
    if (clock)
    {
        const auto [sample, rate] = clock();
        text << "start_sample " << sample << "\r\n"
             << "sample_rate " << numberText (rate) << "\r\n";
    }
    const auto bytes = text.toStdString();
    ombrex::replaceFile (folder.getChildFile ("frames.txt"), bytes.data(), bytes.size());

    ombrex::log ("frames", juce::String::formatted ("start %lld %s", (long long) startMs, folder.getFullPathName().toRawUTF8()));
    capture();
    // Ticks faster than the 33.3 ms between frames, so that a due frame is picked up soon.
    startTimer (10);
}

// The pool is the last member and so the first to be destroyed, ahead of the counters its jobs
// write to.
FrameRecorder::~FrameRecorder()
{
    finish();
    // A capture after the finish may have queued one more write.
    ombrex::finishPoolPatiently (pool, "the frame writers");
}

void FrameRecorder::timerCallback()
{
    const int due = (int) ((juce::Time::getMillisecondCounterHiRes() - start) * 30.0 / 1000.0);
    // count is the next number to hand out: 100 ms after the start due is 3, so a capture follows
    // if frame 3 or an earlier one is still open.
    if (count <= due)
        capture();
}

void FrameRecorder::capture()
{
    auto* top = window.getComponent();
    if (top == nullptr)
        return;
    // Taken before painting, so the frame number reflects when the picture was begun and not how
    // long it took.
    const double now = juce::Time::getMillisecondCounterHiRes();

    juce::Image image (juce::Image::RGB, juce::roundToInt ((float) top->getWidth() * frameScale),
                       juce::roundToInt ((float) top->getHeight() * frameScale), true, juce::NativeImageType());
    {
        juce::Graphics g (image);
        // From here on everything is drawn in the window's logical coordinates.
        g.addTransform (juce::AffineTransform::scale (frameScale));

        UiOverlay* overlay = nullptr;
        for (auto* child : top->getChildren())
            if (auto* o = dynamic_cast<UiOverlay*> (child))
                overlay = o;
        const bool overlayShown = overlay != nullptr && overlay->isVisible();
        // Hidden for the main pass and painted last, so that the rings and the caption lie above
        // popups and dialogs as well.
        if (overlayShown)
            overlay->setVisible (false);
        top->paintEntireComponent (g, true);
        if (overlayShown)
            overlay->setVisible (true);

        const auto origin = top->getScreenPosition();
        auto& desktop = juce::Desktop::getInstance();
        // Later windows paint over earlier ones, so the desktop's list order becomes the stacking
        // order in the picture.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* c = desktop.getComponent (i);
            if (c == nullptr || c == top || ! c->isShowing() || c->getWidth() <= 3)
                continue;
            const auto at = c->getScreenPosition() - origin;
            // Drawn before the origin moves, because drawTitleBar() takes the window's position as
            // arguments.
            if (auto* doc = dynamic_cast<juce::DocumentWindow*> (c); doc != nullptr && doc->isUsingNativeTitleBar())
                drawTitleBar (g, *doc, at.x, at.y, c->getWidth(), c->getHeight());
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (at);
            c->paintEntireComponent (g, true);
        }

        if (overlayShown)
        {
            juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (overlay->getPosition());
            overlay->paintEntireComponent (g, true);
        }

        drawPointer (g, top->getLocalPoint (nullptr, desktop.getMainMouseSource().getScreenPosition()));
    }

    const int first = count;
    // At 170 ms the clock gives 5 + 1 = 6: with count at 3 this capture stands for frames 3, 4 and
    // 5. The count + 1 gives a capture ahead of the clock a number of its own.
    count = juce::jmax ((int) ((now - start) * 30.0 / 1000.0) + 1, count + 1);
    // Raised before the job is queued, so finish() can't see zero while a job is still to run.
    ++queuedWrites;
    pool.addJob ([write = FrameWriter (std::move (image), first, count - 1, folder, writtenFrames), this] {
        write();
        --queuedWrites;
    });
}

void FrameRecorder::finish()
{
    // Stopped first, so that no timer capture adds to the queue being waited for.
    stopTimer();
    // Every queued write is waited for, so the count below is the frames on disk.
    for (const auto end = juce::Time::getMillisecondCounter() + 120000;
         queuedWrites.load() > 0 && juce::Time::getMillisecondCounter() < end;)
        juce::Thread::sleep (5);
    // A second call still waits for the writes but leaves frames.txt as it is.
    if (finished)
        return;
    finished = true;
    ombrex::finishPoolPatiently (pool, "the frame writers");

    // Lower than captured() when a write or a copy failed.
    const int frames = writtenFrames.load();
    const auto file = folder.getChildFile ("frames.txt");
    juce::String text = ombrex::readWholeText (file, 64 << 20);
    text << "frames " << frames << "\r\n"
         << "end_ms " << juce::Time::currentTimeMillis() << "\r\n";
    const auto bytes = text.toStdString();
    ombrex::replaceFile (file, bytes.data(), bytes.size());
    ombrex::log ("frames", juce::String::formatted ("%d frames", frames));
}
}
