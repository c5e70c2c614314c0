/*
 * Plays a looped arrangement block by block: lanes are rendered and mixed, then the sum passes the
 * XY effects, master gain and limiter before it is metered, captured, recorded and added to the
 * caller's buffer. Control calls swap the arrangement, take and writer through atomics and a
 * handoff that keeps replaced objects alive while a callback may still use them. The input
 * callback writes into the current take and fills a ring, which the output callback drains as
 * monitor sound. A block longer than the buffers sized in prepareToPlay is skipped. Offline
 * rendering runs a private engine through the same path, with a sample counter as its clock.
 */
#include "sampler_engine/GrooveEngine.h"
#include <algorithm>
#include <cmath>

namespace ombrex::sampler
{
namespace
{
float peakOf (const float* x, int n) noexcept
{
    float p = 0;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

long long positiveModulo (long long a, long long m) noexcept
{
    // The % operator keeps the sign of a, so the second step lifts negative results: -3 modulo 10
    // is first -3, then 7. m must be above zero.
    return (a % m + m) % m;
}
}

std::unique_ptr<GrooveEngine::Take> GrooveEngine::Take::make (long long start, long long passLength, int perPass, int passes,
                                                              int input, bool stereo, long long latency, int madeFrames)
{
    auto t = std::make_unique<Take>();
    t->start = start;
    t->passLength = passLength;
    t->perPass = std::max (0, perPass);
    t->passes = std::max (1, passes);
    t->input = input;
    t->stereo = stereo;
    t->latency = latency;
    // The passes lie back to back in one buffer, so 3 passes of 800 frames need 2400; an empty
    // take still gets one frame.
    t->audio = TakeAudio (std::max (1, t->perPass * t->passes), madeFrames);
    t->fed.store (start);
    return t;
}

GrooveEngine::GrooveEngine (std::function<long long()> clockFunction, std::function<void()> waitFunction)
    : clock (std::move (clockFunction))
{
    // Copied here and moved on the next line; the other order would hand the capture a moved-from
    // function.
    outputCapture.setWait (waitFunction);
    handoff.setWait (std::move (waitFunction));
    for (int j = 0; j < laneCount; ++j)
    {
        leftGains[(size_t) j].store (1.0f);
        rightGains[(size_t) j].store (1.0f);
        laneMeters[(size_t) j].store (0.0f);
    }
    // Each lane owns two neighbouring channels, left at 2 * j and right at 2 * j + 1.
    lanes.setSize (2 * laneCount, 4096);
    for (auto* b : { &master, &filtered, &send, &echo })
        b->setSize (2, 4096);
    ring.setSize (2, ringSize);
    ring.clear();
    for (int e = 0; e < 3; ++e)
        xyEffects[(size_t) e].prepare (44100, e == 1);
    masterLimiter.prepare (44100);
}

GrooveEngine::~GrooveEngine()
{
    // Withdraws the raw pointer that feedInput reads before ownedTake frees its object.
    take.store (nullptr);
}

//==============================================================================
void GrooveEngine::setArrangement (std::unique_ptr<Arrangement> next)
{
    // Only the target gains change here; mixLanes ramps to them over its next block. Lanes past
    // laneCount are ignored, and a null arrangement leaves the gains as they are.
    if (next != nullptr)
        for (int j = 0; j < std::min ((int) next->lanes.size(), laneCount); ++j)
        {
            leftGains[(size_t) j].exchange (next->lanes[(size_t) j].left);
            rightGains[(size_t) j].exchange (next->lanes[(size_t) j].right);
        }
    handoff.publish (arrangement, std::move (next));
}

std::unique_ptr<GrooveEngine::Take> GrooveEngine::swapTake (std::unique_ptr<Take> next)
{
    // The raw pointer changes first, so callbacks that begin later see the new take and only those
    // already running can still hold the old one.
    take.exchange (next.get());
    auto old = std::move (ownedTake);
    ownedTake = std::move (next);
    handoff.collect();
    if (old == nullptr)
        return nullptr;
    const auto stamp = handoff.stamp();
    if (handoff.waitPast (stamp))
        return old;
    // The input tap may still hold it: keep it alive and hand back what it recorded.
    auto copy = Take::make (old->start, old->passLength, old->perPass, old->passes, old->input, old->stereo, old->latency, 0);
    copy->audio = old->audio.copy();
    copy->stopAt.store (old->stopAt.load());
    copy->fed.store (old->fed.load());
    copy->spool = old->spool;
    handoff.defer (std::move (old), stamp);
    return copy;
}

bool GrooveEngine::setRecorder (QueuedAudioWriter* next, std::shared_ptr<void> owner)
{
    // The raw pointer is replaced before its old owner is retired, so no later callback picks up
    // the writer that is on its way out.
    writer.exchange (next);
    return handoff.retire (std::exchange (writerOwner, std::move (owner)));
}

void GrooveEngine::collectRetired()
{
    handoff.collect();
}

//==============================================================================
void GrooveEngine::prepareToPlay (int block, double sampleRate)
{
    const double r = sampleRate > 0 ? sampleRate : 44100;
    // Differences up to half a hertz count as the same rate, the tolerance getNextAudioBlock also
    // uses for arrangements.
    if (std::abs (r - rate.load()) > 0.5)
        rateChange.store (true);
    rate.store (r);
    const int size = std::max (block, 4096);
    for (auto* b : { &master, &filtered, &send, &echo })
        if (b->getNumSamples() != size)
            b->setSize (2, size);
    if (lanes.getNumSamples() != size)
        lanes.setSize (2 * laneCount, size);
    // Only the echo holds delay lines.
    for (int e = 0; e < 3; ++e)
        xyEffects[(size_t) e].prepare (r, e == 1);
    masterLimiter.prepare (r);
    xyWet = sendLevel = 0;
    wasOn = tail = fresh = false;
    // A negative value marks the first block, which then starts at its target gain instead of
    // ramping from an old one.
    previousMaster = -1.0f;
}

void GrooveEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Must live for the whole callback: setArrangement, swapTake and setRecorder depend on it to
    // tell when replaced objects are out of use.
    const RealtimeHandoff::Pass pass (handoff);
    const int n = info.numSamples;
    if (n > 0 && n <= master.getNumSamples())
    {
        const long long now = clock ? clock() : 0;
        const double engineRate = rate.load();
        const Arrangement* a = arrangement.get();
        // Clip positions are counted in samples of the arrangement's own rate, so one built for
        // another rate is treated as stopped.
        const bool counts = a != nullptr && std::abs (a->rate - engineRate) <= 0.5;
        master.clear (0, n);
        const int monitored = monitorLane.load();

        if (counts && playing.load() && a->length >= 1)
        {
            const long long length = a->length;
            // The exchange puts back -1, so a start request takes effect once and the next block
            // does not restart the loop.
            const long long start = startAt.exchange (-1);
            if (start >= 0)
            {
                origin = start;
                rememberedLength = length;
            }
            else if (rememberedLength > 0 && rememberedLength != length)
            {
                // A new length keeps the loop's phase.
                const long long e = positiveModulo (now - origin, rememberedLength);
                // For example, 30000 samples into a loop of 100000, a switch to 50000 sets the
                // origin 15000 before now: still 30 percent through.
                origin = now - std::llround ((double) e / (double) rememberedLength * (double) length);
                rememberedLength = length;
            }
            const long long e = now - origin;
            int count = 0;
            // The origin may lie ahead. If it is 100 samples after now, e is -100 and skip is 100,
            // so the first 100 samples stay silent and the loop then begins at position 0. A block
            // that ends before the origin renders no lane.
            if (e + n >= 1)
            {
                const int skip = (int) std::clamp (origin - now, 0ll, (long long) n);
                count = std::min ((int) a->lanes.size(), laneCount);
                const long long p = positiveModulo (skip + e, length);
                for (int j = 0; j < count; ++j)
                {
                    lanes.clear (2 * j, 0, n);
                    lanes.clear (2 * j + 1, 0, n);
                    renderLane (a->lanes[(size_t) j], 2 * j, skip, n, p, length);
                }
                // The monitor joins before the mix, so it takes the lane's gains and shows in the
                // lane's meter.
                if (monitored >= 0 && monitored < count)
                    addMonitor (monitored, n);
            }
            // Runs even with a count of 0, so that gains are followed and meters fall while
            // nothing sounds.
            mixLanes (count, n);
            position.store (e >= 0 ? (double) (e % length) / (double) length : 0.0);
            playOrigin.store (origin);
            playLength.store (length);
        }
        else
        {
            playLength.store (0);
            if (monitored >= 0 && monitored < laneCount)
            {
                // mixLanes sums from lane 0 upwards, so the lanes below the monitored one must be
                // cleared too or their old contents would be heard.
                for (int c = 0; c < 2 * (monitored + 1); ++c)
                    lanes.clear (c, 0, n);
                addMonitor (monitored, n);
                mixLanes (monitored + 1, n);
            }
            else
            {
                // Drops the unheard input, which would otherwise come out late once monitoring is
                // switched on.
                ringPending = 0;
                mixLanes (0, n);
            }
        }

        // Also runs while stopped, so that echo and reverb tails can ring out.
        applyXY (n, counts ? a->bpm : 120.0);

        float* left = master.getWritePointer (0);
        float* right = master.getWritePointer (1);
        bool silent = peakOf (left, n) == 0 && peakOf (right, n) == 0;
        const float g = std::clamp (masterLevel.load(), 0.0f, 1.0f);
        if (previousMaster < 0)
            previousMaster = g;
        if (! silent)
            for (int i = 0; i < n; ++i)
            {
                // Starts at the previous gain and arrives at the target with the next block's
                // first sample: from 0 to 1 over 4 samples gives 0, 0.25, 0.5, 0.75.
                const float gain = previousMaster + (float) i * (g - previousMaster) / (float) n;
                left[i] *= gain;
                right[i] *= gain;
            }
        previousMaster = g;

        if (limiter.load())
        {
            masterLimiter.process (left, right, n);
            publishedLimiterGain.store (masterLimiter.getGain());
        }
        else
        {
            masterLimiter.prepare (engineRate);
            // Without this the last reduction would stay published while the limiter is off.
            publishedLimiterGain.store (1.0f);
        }

        const float peak = silent ? 0.0f : std::max (peakOf (left, n), peakOf (right, n));
        silent = peak == 0;
        // The held peak falls at the same speed for every block size: 512 samples give a factor of
        // about 0.922, and two such blocks give 0.85. A higher peak replaces it at once.
        masterHold = std::max (masterHold * (float) std::pow (0.85, n / 1024.0), peak);
        meter.store (masterHold);

        float* channels[2] = { left, right };
        const juce::AudioBuffer<float> block (channels, 2, n); // refers to the master, allocates nothing
        // Capture and writer read the master, not the caller's buffer, so they get this engine's
        // sound alone. Silent blocks are passed on too, which keeps the recording's timing
        // unbroken.
        outputCapture.process (block, now);
        if (auto* w = writer.load())
            w->write (master.getArrayOfReadPointers(), n);

        if (! silent)
            for (int c = 0; c < std::min (2, info.buffer->getNumChannels()); ++c)
                info.buffer->addFrom (c, info.startSample, master, c, 0, n);
    }
}

// Adds the part of each clip that falls into this block. skip is the first output sample to fill
// and loopPosition the place in the loop that it plays, which must lie in 0..length - 1.
void GrooveEngine::renderLane (const Lane& lane, int channel, int skip, int n, long long loopPosition, long long length) noexcept
{
    float* outL = lanes.getWritePointer (channel);
    float* outR = lanes.getWritePointer (channel + 1);
    // Contiguous segments of the block that do not cross the loop's end.
    int index = skip;
    long long p0 = loopPosition;
    while (index < n)
    {
        // With 300 samples left in the loop and 512 to fill, the first segment has 300 and the
        // next 212 from position 0. A loop shorter than the block goes round several times.
        const int count = (int) std::min ((long long) (n - index), length - p0);
        const long long p1 = p0 + count;
        for (const auto& clip : lane.clips)
        {
            if (clip.audio == nullptr || clip.audio->getNumChannels() == 0)
                continue;
            const long long e = std::min (clip.end < 0 ? clip.length : clip.end, clip.length);
            // The latest of the trimmed start, the segment's start and the point where the audio's
            // first sample falls; the last one keeps the source index from going negative.
            const long long from = std::max ({ clip.start + clip.trimStart, p0, clip.start - clip.offset });
            long long to = std::min (clip.start + e, p1);
            // Reading stops at the audio's end.
            to = std::min (to, clip.start - clip.offset + clip.audio->getNumSamples());
            if (to <= from)
                continue;
            const float* srcL = clip.audio->getReadPointer (0);
            const float* srcR = clip.audio->getReadPointer (std::min (1, clip.audio->getNumChannels() - 1));
            for (long long q = from; q < to; ++q)
            {
                // Counted from the clip's start, not the block's, so fades carry on evenly across
                // blocks.
                const long long k = q - clip.start;
                float g = clip.gain;
                if (clip.fadeIn > 0 && k - clip.trimStart < clip.fadeIn)
                    g *= (float) (k - clip.trimStart) / (float) clip.fadeIn;
                // Reaches zero exactly on the clip's last sample, k = e - 1. Where both fades
                // overlap, their factors multiply.
                if (clip.fadeOut > 0 && e - 1 - k < clip.fadeOut)
                    g *= (float) (e - 1 - k) / (float) clip.fadeOut;
                const auto source = (size_t) (clip.offset + k);
                const auto at = (size_t) (index + (q - p0));
                outL[at] += srcL[source] * g;
                outR[at] += srcR[source] * g;
            }
        }
        index += count;
        p0 = p1 >= length ? 0 : p1;
    }
}

void GrooveEngine::addMonitor (int lane, int n) noexcept
{
    const int m = std::min (n, ringPending);
    // The oldest unheard sample comes first: with the write position at 10 and 30 pending, reading
    // starts 20 places before the ring's end and wraps. Adding ringSize keeps the value from going
    // negative.
    int read = (ringWrite - ringPending + ringSize) % ringSize;
    float* l = lanes.getWritePointer (2 * lane);
    float* r = lanes.getWritePointer (2 * lane + 1);
    for (int i = 0; i < m; ++i)
    {
        l[i] += ring.getSample (0, read);
        r[i] += ring.getSample (1, read);
        read = (read + 1) % ringSize;
    }
    // Whatever did not fit into this block is dropped, so a backlog cannot become a lasting delay.
    ringPending = 0;
}

// Applies the gains to each lane in place and adds it to the master. Lanes from count upwards add
// no sound, but their gains are still followed and their meters fall.
void GrooveEngine::mixLanes (int count, int n) noexcept
{
    const auto decay = (float) std::pow (0.85, n / 1024.0);
    float* outL = master.getWritePointer (0);
    float* outR = master.getWritePointer (1);
    for (int j = 0; j < laneCount; ++j)
    {
        const float gl = leftGains[(size_t) j].load(), gr = rightGains[(size_t) j].load();
        // The very first mix takes the current gains as they are, without a ramp.
        if (! previousSet)
            previousLeft[(size_t) j] = gl, previousRight[(size_t) j] = gr;
        float peak = 0;
        if (j < count)
        {
            float* l = lanes.getWritePointer (2 * j);
            float* r = lanes.getWritePointer (2 * j + 1);
            const float pl = previousLeft[(size_t) j], pr = previousRight[(size_t) j];
            if (pl != gl || pr != gr)
                for (int i = 0; i < n; ++i)
                {
                    // With i + 1 the ramp lands on the new gain at the block's last sample: over 4
                    // samples t is 0.25, 0.5, 0.75, 1.
                    const float t = (float) (i + 1) / (float) n;
                    l[i] *= pl + (gl - pl) * t;
                    r[i] *= pr + (gr - pr) * t;
                }
            else
            {
                juce::FloatVectorOperations::multiply (l, gl, n);
                juce::FloatVectorOperations::multiply (r, gr, n);
            }
            peak = std::max (peakOf (l, n), peakOf (r, n));
            juce::FloatVectorOperations::add (outL, l, n);
            juce::FloatVectorOperations::add (outR, r, n);
        }
        previousLeft[(size_t) j] = gl;
        previousRight[(size_t) j] = gr;
        laneHolds[(size_t) j] = std::max (laneHolds[(size_t) j] * decay, peak);
        laneMeters[(size_t) j].store (laneHolds[(size_t) j]);
    }
    previousSet = true;
}

// Crossfades the master to a filtered copy while xyOn is set, and sends that copy through echo and
// reverb, whose tails go on after release. xyWet and sendLevel carry the ramps from block to
// block, and tail says that the effects may still sound. fresh marks a new press during an old
// tail.
void GrooveEngine::applyXY (int n, double tempo) noexcept
{
    float target = 0;
    if (xyOn.load())
    {
        if (! wasOn)
        {
            // With no tail the effects can be reset at once. A tail still sounding would be cut
            // off audibly, so fresh fades it out over this block and keeps the send closed until
            // the next.
            if (! tail)
                for (auto& e : xyEffects)
                    e.reset();
            else
                fresh = true;
        }
        wasOn = true;
        heldY = std::clamp (xyY.load(), 0.0f, 1.0f);
        target = 1;
    }
    else
    {
        wasOn = false;
        // Fully released and rung out: the master passes untouched and no effect runs.
        if (! tail && xyWet <= 1e-4f && ! fresh)
        {
            xyWet = 0;
            xyTail.store (false);
            return;
        }
    }
    const bool on = wasOn;
    float* ml = master.getWritePointer (0);
    float* mr = master.getWritePointer (1);
    float* al = filtered.getWritePointer (0);
    float* ar = filtered.getWritePointer (1);
    std::copy (ml, ml + n, al);
    std::copy (mr, mr + n, ar);
    if (on || xyWet > 1e-4f)
    {
        xyEffects[0].process (al, ar, n, FxKind::filter, std::clamp (xyX.load(), 0.0f, 1.0f), tempo, false);
        for (int i = 0; i < n; ++i)
        {
            // On release the target is 0, so the same ramp leads back to the dry master within one
            // block.
            const float w = xyWet + (target - xyWet) * (float) (i + 1) / (float) n;
            ml[i] += (al[i] - ml[i]) * w;
            mr[i] += (ar[i] - mr[i]) * w;
        }
        xyWet = target;
    }
    else
        xyWet = 0;

    const float sendTarget = on && ! fresh ? 1.0f : 0.0f;
    float* bl = send.getWritePointer (0);
    float* br = send.getWritePointer (1);
    float* cl = echo.getWritePointer (0);
    float* cr = echo.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const float s = sendLevel + (sendTarget - sendLevel) * (float) (i + 1) / (float) n;
        bl[i] = al[i] * s;
        br[i] = ar[i] * s;
    }
    // The echo works on its own copy of the send. Its output is then added to the reverb's input,
    // so the repeats get reverb as well.
    std::copy (bl, bl + n, cl);
    std::copy (br, br + n, cr);
    xyEffects[1].process (cl, cr, n, FxKind::echo, 0.8f * heldY, tempo, true);
    juce::FloatVectorOperations::add (bl, cl, n);
    juce::FloatVectorOperations::add (br, cr, n);
    const float r = std::clamp (0.6f * heldY, 0.0f, 1.0f);
    xyEffects[2].process (bl, br, n, FxKind::reverb, r, tempo, true);
    float tailPeak = 0;
    for (int i = 0; i < n; ++i)
    {
        const float t = (float) (i + 1) / (float) n;
        const float fade = fresh ? 1 - t : 1.0f;
        const float sl = (bl[i] + cl[i]) * fade, sr = (br[i] + cr[i]) * fade;
        const float s = sendLevel + (sendTarget - sendLevel) * t;
        // The dry sound makes room for the reverb: with the send at 1 and heldY at 1, r is 0.6 and
        // the master drops to 0.82.
        const float duck = 1 - s * r * 0.3f;
        ml[i] = ml[i] * duck + sl;
        mr[i] = mr[i] * duck + sr;
        tailPeak = std::max (tailPeak, std::max (std::abs (sl), std::abs (sr)));
    }
    sendLevel = sendTarget;

    if (fresh)
    {
        // The fade has reached zero on this block's last sample, so the reset is not heard.
        xyEffects[1].reset();
        xyEffects[2].reset();
        tail = fresh = false;
        silence = 0;
    }
    else if (sendTarget == 1)
    {
        tail = true;
        silence = 0;
    }
    else if (tail)
    {
        // The tail ends after more than half a second in a row below 1e-5. One louder block
        // restarts the count, so shorter gaps between repeats do not end it.
        silence = tailPeak < 1e-5f ? silence + n : 0;
        if (silence > (int) (rate.load() * 0.5))
        {
            tail = false;
            xyEffects[1].reset();
            xyEffects[2].reset();
        }
    }
    xyTail.store (tail);
}

//==============================================================================
void GrooveEngine::feedInput (const juce::AudioBuffer<float>& input, long long time, int kind) noexcept
{
    const RealtimeHandoff::Pass pass (handoff);
    const int n = input.getNumSamples();
    if (n > 0 && input.getNumChannels() > 0)
    {
        const float* inL = input.getReadPointer (0);
        const float* inR = input.getReadPointer (std::min (1, input.getNumChannels() - 1));
        if (auto* t = take.load(); t != nullptr && t->input == kind)
        {
            // Taking off the latency moves the input back to its place on the take's timeline: a
            // block stamped 10000 with latency 500 is filed from 9500.
            const long long a = time - t->latency;
            // Recording ends with the kept part of the last pass, or at stopAt if that comes
            // first.
            const long long last =
                std::min ((long long) (t->passes - 1) * t->passLength + t->start + t->perPass, t->stopAt.load());
            auto* spool = t->spool.get();
            if (t->passLength > 0 && t->perPass > 0)
            {
                for (int i = 0; i < n && a + i < last; ++i)
                {
                    const long long d = a + i - t->start;
                    if (d < 0)
                        continue;
                    const long long pass = d / t->passLength;
                    if (pass >= t->passes)
                        break;
                    const long long j = d % t->passLength;
                    if (j >= t->perPass)
                        continue;
                    // Only the first perPass samples of a pass are kept. With start 0, passLength
                    // 1000 and perPass 800, position 2300 is sample 300 of pass 2 and lands at
                    // 1900, while 2800..2999 would be skipped.
                    const auto at = (int) (pass * t->perPass + j);
                    const float l = t->stereo ? inL[i] : (inL[i] + inR[i]) * 0.5f;
                    const float r = t->stereo ? inR[i] : l;
                    t->audio.write (at, l, r);
                    if (spool != nullptr)
                        spool->add (at, l, r);
                }
                if (spool != nullptr)
                    spool->publish();
            }
            long long fed = t->fed.load();
            // The mark only moves forward; the loop retries until it is at least a + n. It also
            // advances when nothing was recorded, so it shows how far the input has come.
            while (fed < a + n && ! t->fed.compare_exchange_weak (fed, a + n))
            {
            }
        }
        if (monitorLane.load() >= 0 && monitorInput.load() == kind)
        {
            const bool stereo = monitorStereo.load();
            for (int i = 0; i < n; ++i)
            {
                const float l = stereo ? inL[i] : (inL[i] + inR[i]) * 0.5f;
                const float r = stereo ? inR[i] : l;
                ring.setSample (0, ringWrite, l);
                ring.setSample (1, ringWrite, r);
                ringWrite = (ringWrite + 1) % ringSize;
            }
            // A full ring overwrites its oldest samples, so no more than ringSize can be pending.
            ringPending = std::min (ringPending + n, ringSize);
        }
    }
}

//==============================================================================
juce::AudioBuffer<float> GrooveEngine::renderOffline (std::unique_ptr<Arrangement> a, long long length)
{
    // A length of zero or less gives one silent sample; a null arrangement gives silence of the
    // full length.
    juce::AudioBuffer<float> result (2, (int) std::max (1ll, length));
    result.clear();
    long long at = 0;
    renderOfflineBlocks (std::move (a), length, [&] (const juce::AudioBuffer<float>& block, int n) {
        for (int c = 0; c < 2; ++c)
            result.copyFrom (c, (int) at, block, c, 0, n);
        at += n;
        return true;
    });
    return result;
}

bool GrooveEngine::renderOfflineBlocks (std::unique_ptr<Arrangement> a, long long length,
                                        const std::function<bool (const juce::AudioBuffer<float>&, int)>& sink)
{
    // Nothing to render counts as success and the sink is not called; false means that the sink
    // asked to stop.
    if (a == nullptr || a->length <= 0)
        return true;
    long long rendered = 0;
    // The clock reads the counter by reference. It may advance only after a block is done, so that
    // each block starts where the last one ended.
    GrooveEngine engine ([&rendered] { return rendered; }, {});
    engine.prepareToPlay (4096, a->rate > 0 ? a->rate : 44100);
    // Volume and limiter must be read before setArrangement takes the arrangement away.
    engine.masterLevel.store (a->masterVolume);
    engine.limiter.store (a->limiter);
    engine.setArrangement (std::move (a));
    engine.startAt.store (0);
    engine.playing.store (true);
    juce::AudioBuffer<float> scratch (2, 512);
    while (rendered < length)
    {
        const int n = (int) std::min (512ll, length - rendered);
        // The engine adds to the buffer, so without clearing, each block would contain the
        // previous one.
        scratch.clear();
        engine.getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));
        rendered += n;
        if (! sink (scratch, n))
            return false;
    }
    return true;
}
}
