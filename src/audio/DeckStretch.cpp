/*
 * Keeps the pitch steady while the tempo changes by feeding media frames to the stretchers at the
 * rate the playhead moves. The transport's playhead is where the listener is; readCursor is where
 * the next input comes from and runs ahead of it, because a restart reads extra frames first. Both
 * stretchers get the same frame counts, which keeps the dry and masked voices aligned.
 */
#include "audio/DeckStretch.h"
#include <algorithm>
#include <cmath>

DeckStretch::DeckStretch (DeckVoices& v, DeckTransport& t, ombrex::TimeStretcherFactory factory)
    : voices (v), transport (t), makeStretcher (std::move (factory))
{
}

void DeckStretch::prepare (double deviceRate)
{
    preparedRate = deviceRate;
    // Until a track has asked for stretchers only the rate is noted; afterwards each prepare
    // configures them again.
    if (wanted)
        configure();
}

void DeckStretch::makeReady()
{
    wanted = true;
    // A second load at the same device rate finds the rates equal and allocates nothing.
    if (preparedRate > 0.0 && configuredRate != preparedRate)
        configure();
}

void DeckStretch::configure()
{
    if (dryStretcher == nullptr)
        dryStretcher = makeStretcher();
    if (fxStretcher == nullptr)
        fxStretcher = makeStretcher();
    dryStretcher->configure (preparedRate);
    fxStretcher->configure (preparedRate);
    if (dryInput.getNumSamples() != inputFrames)
        dryInput.setSize (2, inputFrames);
    if (fxInput.getNumSamples() != inputFrames)
        fxInput.setSize (2, inputFrames);
    configuredRate = preparedRate;
}

void DeckStretch::readInput (int frames, uint32_t mask) noexcept
{
    const int count = std::min (frames, inputFrames);
    // One read fills both inputs, so the dry and masked voices come from the same media frames.
    readCursor = voices.read (readCursor, count, mask, dryInput.getArrayOfWritePointers(), fxInput.getArrayOfWritePointers());
}

void DeckStretch::render (float* const* dry, float* const* fx, int s, int n, double r, double step, uint32_t mask) noexcept
{
    const int k = n - s;
    if (dryStretcher == nullptr || configuredRate <= 0.0)
    {
        // A track loaded around makeReady: silence, the playhead still moves.
        transport.advance (k * step);
        return;
    }
    // Taking the jump clears it, so the restart happens once.
    if (transport.takeJump())
    {
        const double seekStep = std::clamp (step, minSeekStep, maxSeekStep);
        dryStretcher->setTransposeFactor (r);
        dryStretcher->setPlaybackRate (seekStep);
        // Capped at what the input buffers hold.
        const int length = std::min (dryStretcher->outputSeekLength (seekStep), inputFrames);
        // Back to the playhead; from here the cursor advances only by what is read.
        readCursor = (juce::int64) transport.position();
        readInput (length, mask);
        dryStretcher->outputSeek (dryInput.getArrayOfReadPointers(), length);
        if (mask != 0)
        {
            fxStretcher->setTransposeFactor (r);
            fxStretcher->setPlaybackRate (seekStep);
            fxStretcher->outputSeek (fxInput.getArrayOfReadPointers(), length);
        }
        inputFraction = 0.0;
    }

    dryStretcher->setTransposeFactor (r);
    dryStretcher->setPlaybackRate (step);
    // Whole frames go in and the rest is carried over: 512 outputs at step 1.1 want 563.2, so 563
    // are read and 0.2 is added to the next slice. Without the carry the audio would drift behind
    // the playhead.
    const double wanted = k * step + inputFraction;
    const int inputs = (int) std::min<double> (std::trunc (wanted), inputFrames);
    inputFraction = wanted - inputs;
    readInput (inputs, mask);
    float* dryOut[2] = { dry[0] + s, dry[1] + s };
    dryStretcher->process (dryInput.getArrayOfReadPointers(), inputs, dryOut, k);
    if (mask != 0)
    {
        float* fxOut[2] = { fx[0] + s, fx[1] + s };
        fxStretcher->setTransposeFactor (r);
        fxStretcher->setPlaybackRate (step);
        fxStretcher->process (fxInput.getArrayOfReadPointers(), inputs, fxOut, k);
    }
    // The playhead moves by the exact fractional distance, not by the whole frames read.
    transport.advance (k * step);
}
