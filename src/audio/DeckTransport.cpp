/*
 * Holds where a deck is and how it moves. Commands arrive in seconds, while the playhead, loop and
 * scrub target are frames of the current media; apply stores what can't be converted before the
 * media is ready, and settle converts it later. The render paths then move the playhead with
 * advanceFrame, advance or scrubFrame. Whatever breaks the steady run sets jumped, which stays set
 * until takeJump collects it.
 */
#include "audio/DeckTransport.h"
#include <algorithm>
#include <cmath>

void DeckTransport::prepare (double deviceRate) noexcept
{
    fs = deviceRate;
    jumped = true;
}

void DeckTransport::apply (const DeckCommand& c) noexcept
{
    switch (c.type)
    {
        case DeckCommandType::load:
            playhead = 0.0;
            playing = armed = false;
            scrubTarget = -1.0;
            scrubVelocity = 0.0;
            loopStartSeconds = loopEndSeconds = -1.0;
            loopStartFrame = loopEndFrame = -1;
            current = c.media;
            // Kept in seconds, as the media's sample rate is only valid once it is ready.
            pendingSeek = c.value;
            seekPending = true;
            jumped = true;
            break;
        case DeckCommandType::play:
            if (current != nullptr)
            {
                playing = true;
                jumped = true;
                // Playing again during a brake cancels it and returns to full speed.
                brakeRemaining = 0.0;
                scrubTarget = -1.0;
                scrubVelocity = 0.0;
            }
            break;
        case DeckCommandType::pause:
            playing = armed = false;
            brakeRemaining = 0.0;
            break;
        case DeckCommandType::seek:
            pendingSeek = c.value;
            seekPending = true;
            jumped = true;
            scrubTarget = -1.0;
            scrubVelocity = 0.0;
            break;
        case DeckCommandType::nudge:
            if (mediaReady())
            {
                // A nudge is relative and needs the sample rate at once, so it is dropped without
                // ready media.
                playhead = std::max (0.0, playhead + c.value * current->sampleRate);
                jumped = true;
            }
            break;
        case DeckCommandType::scrub:
            if (mediaReady() && ! playing)
            {
                // Adds to a scrub still under way, so quick successive moves sum up instead of
                // each starting from the lagging playhead. A negative target means no scrub.
                const double from = scrubTarget >= 0.0 ? scrubTarget : playhead;
                scrubTarget = std::clamp (from + c.value * current->sampleRate, 0.0, (double) current->length);
                jumped = true;
            }
            break;
        case DeckCommandType::setLoop:
            loopStartSeconds = c.value;
            loopEndSeconds = c.secondValue;
            // Frame -1 makes settle work the loop out again from the new seconds.
            loopStartFrame = loopEndFrame = -1;
            break;
        case DeckCommandType::clearLoop:
            loopStartSeconds = loopEndSeconds = -1.0;
            loopStartFrame = loopEndFrame = -1;
            break;
        case DeckCommandType::armStart:
            armLeaderPosition = c.value;
            armOwnStart = c.secondValue;
            armed = true;
            break;
        case DeckCommandType::brake:
            // The length in seconds becomes output frames, counted down by advanceFrame.
            if (playing)
                brakeTotal = brakeRemaining = c.value * fs;
            break;
        case DeckCommandType::changeMedia:
            changeMedia (c.media);
            break;
    }
}

void DeckTransport::changeMedia (DeckMedia* next) noexcept
{
    if (next == nullptr)
        return;
    // Positions are frames of the media: media of another rate takes the same place in
    // seconds, and its loop is found again from the loop's seconds.
    if (mediaReady() && next->sampleRate != current->sampleRate)
    {
        // From 44100 to 48000 Hz, frame 441000 becomes 480000, ten seconds in both.
        const double ratio = next->sampleRate / current->sampleRate;
        playhead *= ratio;
        if (scrubTarget >= 0.0)
        {
            scrubTarget *= ratio;
            scrubVelocity *= ratio;
        }
        loopStartFrame = loopEndFrame = -1;
        jumped = true;
    }
    current = next;
}

void DeckTransport::settle() noexcept
{
    if (! mediaReady())
        return;
    const double sr = current->sampleRate;
    if (seekPending)
    {
        playhead = std::clamp (pendingSeek * sr, 0.0, (double) current->length);
        seekPending = false;
        jumped = true;
    }
    // The frame check lets the conversion run once per loop instead of at every drain.
    if (loopEndSeconds >= 0.0 && loopStartSeconds >= 0.0 && loopEndFrame < 0)
    {
        const auto start = (juce::int64) std::llround (loopStartSeconds * sr);
        const auto end = (juce::int64) std::llround (loopEndSeconds * sr);
        // A loop that rounds to no frames is left unset, which also keeps the fmod divisor above
        // zero.
        if (start < end)
        {
            loopStartFrame = start;
            loopEndFrame = end;
            if (playhead >= (double) end)
            {
                // A playhead past the end is folded into the loop at the same phase: in a loop of
                // frames 1000 to 5000, 9500 becomes 1000 + 8500 mod 4000 = 1500.
                playhead = (double) start + std::fmod (playhead - (double) start, (double) (end - start));
                jumped = true;
            }
        }
    }
}

void DeckTransport::publish (juce::int64 sampleTime, double rateControl) noexcept
{
    double seconds = 0.0;
    // While the media loads, the clock shows the place the deck will start from, and not as
    // playing.
    if (mediaReady())
        seconds = playhead / current->sampleRate;
    else if (seekPending)
        seconds = pendingSeek;
    clock.publish (seconds, sampleTime, rateControl, playing && mediaReady());
}

void DeckTransport::testArmedStart (const DeckTransport& leader, double leaderRate, double ownRate, int n) noexcept
{
    if (! armed || ! leader.mediaReady() || ! leader.playing)
        return;
    const double leaderMediaRate = leader.current->sampleRate;
    const double leaderStep = leaderMediaRate * leaderRate / fs;
    if (leaderStep <= 0.0)
        return;
    // Output frames until the leader reaches its mark: 100 media frames away at normal speed and
    // equal rates gives 100. At n or more the deck stays armed for a later slice.
    const double frames = (armLeaderPosition * leaderMediaRate - leader.playhead) / leaderStep;
    if (frames >= n)
        return;
    double start = armOwnStart;
    // The mark has already passed, so the deck starts further in to make up for it: 4410 frames
    // late at 44.1 kHz adds 0.1 s times its own rate.
    if (frames < 0.0)
        start += (-frames / fs) * ownRate;
    else
        startOffset = (int) std::ceil (frames);
    pendingSeek = std::max (0.0, start);
    seekPending = true;
    playing = true;
    jumped = true;
    armed = false;
    // Done here as well as in settle, so the start can sound in this slice without waiting for the
    // next drain. Media that isn't ready keeps the seek pending.
    if (mediaReady())
    {
        playhead = std::clamp (pendingSeek * current->sampleRate, 0.0, (double) current->length);
        seekPending = false;
    }
}

int DeckTransport::takeStartOffset (int n) noexcept
{
    const int s = std::min (startOffset, n);
    startOffset = 0;
    return s;
}

bool DeckTransport::takeJump() noexcept
{
    const bool was = jumped;
    jumped = false;
    return was;
}

void DeckTransport::wrapLoopOnce() noexcept
{
    // Subtracting the loop length keeps the overshoot, so the loop's timing doesn't drift by a
    // fraction on each pass.
    playhead -= (double) (loopEndFrame - loopStartFrame);
    clock.countLoopPass();
}

// Moves the playhead by one output frame; false means the brake has just brought the deck to a
// stop.
bool DeckTransport::advanceFrame (double step) noexcept
{
    if (brakeRemaining > 0.0)
    {
        brakeRemaining -= 1.0;
        // The speed falls with the square of the remaining brake time.
        const double f = brakeTotal > 0.0 ? std::max (0.0, brakeRemaining / brakeTotal) : 0.0;
        // Halfway through the brake f is 0.5 and the speed a quarter; the whole brake covers about
        // a third of the distance of normal play.
        playhead += step * f * f;
        if (brakeRemaining <= 0.0)
        {
            brakeRemaining = 0.0;
            playing = false;
            return false;
        }
        return true;
    }
    playhead += step;
    if (hasLoop() && playhead >= (double) loopEndFrame)
        wrapLoopOnce();
    return true;
}

void DeckTransport::advance (double frames) noexcept
{
    playhead += frames;
    // A slice can be longer than a short loop, so one step may need several passes, each counted
    // by the clock.
    while (hasLoop() && playhead >= (double) loopEndFrame)
        wrapLoopOnce();
}

// Chases the scrub target by one output frame and returns the gain for it. The speed wanted is
// proportional to the distance left, limited, and approached gradually, so the playhead eases in.
float DeckTransport::scrubFrame (double r) noexcept
{
    const double limit = maxScrubSpeed * r;
    // The last readable frame, or 0 for empty media.
    const double last = std::max (0.0, (double) current->length - 1.0);
    const double wantedVelocity = std::clamp ((scrubTarget - playhead) / (scrubResponseSeconds * fs), -limit, limit);
    scrubVelocity += (wantedVelocity - scrubVelocity) * scrubSmoothing;
    playhead = std::clamp (playhead + scrubVelocity, 0.0, last);
    // Gain follows speed relative to normal play, so a playhead at rest is silent.
    return (float) std::min (1.0, scrubGainPerSpeed * std::abs (scrubVelocity) / r);
}

void DeckTransport::endScrubIfSettled (double r) noexcept
{
    // Both must be small: a fast playhead crossing the target hasn't settled yet.
    if (std::abs (scrubTarget - playhead) < scrubSettleFrames && std::abs (scrubVelocity) < scrubSettleSpeed * r)
        scrubTarget = -1.0;
}

// Needs media to be set; DeckPlayer calls it only when the media is playable.
void DeckTransport::stopAtEnd() noexcept
{
    if (playhead >= (double) current->length)
    {
        playing = false;
        playhead = (double) current->length;
    }
}
