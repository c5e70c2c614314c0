/*
 * Checks a real-input FFT against the transform computed straight from its definition. Seeded
 * noise is copied into the object's own signal buffer, forward() fills its spectrum, and
 * forwardError reduces the comparison to one relative error. The inverse check runs on the
 * spectrum that the forward call left behind, so the order of those calls matters. The second test
 * repeats the forward comparison on eight threads that build their objects concurrently.
 */
#include "analysis/FFT.h"
#include "analysis/AnalysisFixtures.h"
#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <complex>
#include <latch>
#include <thread>
#include <vector>

using ombrex::FFT;

namespace
{
/// The half spectrum of x by the definition, in double precision.
std::vector<std::complex<double>> referenceSpectrum (const std::vector<float>& x)
{
    const auto n = x.size();
    std::vector<std::complex<double>> out (n / 2 + 1);
    // Taking k * t modulo n keeps the angle within one turn, so large products lose no precision:
    // n = 1024, k = 512, t = 3 gives 1536 % 1024 = 512, half a turn.
    for (size_t k = 0; k < out.size(); ++k)
        for (size_t t = 0; t < n; ++t)
            out[k] +=
                (double) x[t] * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * (double) ((k * t) % n) / (double) n);
    return out;
}

std::vector<float> noise (size_t n, juce::uint32 seed)
{
    fixtures::Noise source { seed };
    std::vector<float> x (n);
    for (auto& v : x)
        v = source.next();
    return x;
}

/// The largest distance of the transform of x from the definition, relative to the largest bin.
double forwardError (FFT& fft, const std::vector<float>& x)
{
    std::copy (x.begin(), x.end(), fft.signal());
    fft.forward();
    const auto expected = referenceSpectrum (x);
    // The tiny starting value keeps the final division defined when the expected bins are all
    // zero.
    double worst = 0.0, largest = 1e-30;
    for (size_t k = 0; k < expected.size(); ++k)
    {
        worst = std::max (worst, std::abs (std::complex<double> (fft.spectrum()[k]) - expected[k]));
        largest = std::max (largest, std::abs (expected[k]));
    }
    return worst / largest;
}
}

TEST (FFT, ForwardMatchesTheDefinitionAndInverseGivesSizeTimesTheSignal)
{
    for (int n : { 2, 16, 1000, 1024, 4096 })
    {
        FFT fft (n);
        ASSERT_EQ (fft.size(), n);
        ASSERT_EQ (fft.bins(), n / 2 + 1);
        const auto x = noise ((size_t) n, (juce::uint32) n);
        EXPECT_LT (forwardError (fft, x), 1e-5) << n;
        for (int t = 0; t < n; ++t)
            EXPECT_EQ (fft.signal()[t], x[(size_t) t]) << "forward leaves the signal as it was, size " << n;

        // The imaginary parts of 0 Hz and Nyquist cannot belong to a real signal: ignored.
        fft.spectrum()[0].imag (123.0f);
        fft.spectrum()[n / 2].imag (-45.0f);
        fft.inverse();
        double worst = 0.0;
        // The inverse is unscaled, so dividing by n recovers the input.
        for (int t = 0; t < n; ++t)
            worst = std::max (worst, std::abs ((double) fft.signal()[t] / n - (double) x[(size_t) t]));
        EXPECT_LT (worst, 1e-5) << n;
    }
    EXPECT_THROW (FFT (1), std::invalid_argument);
}

TEST (FFT, ObjectsMadeAndRunOnManyThreadsAtOnceAllTransformRight)
{
    // Sizes no other test plans, so the threads race to make their plans.
    const std::vector<int> sizes { 96, 160, 224, 288, 352, 416, 480, 544 };
    std::atomic<int> failures { 0 };
    // Holds the threads until all eight have arrived, so that construction overlaps.
    std::latch start (8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([&, t] {
            start.arrive_and_wait();
            for (size_t i = 0; i < sizes.size(); ++i)
            {
                // Thread t starts at entry t and wraps around, so the threads begin on different
                // sizes and later meet sizes that others have made.
                const auto n = sizes[(i + (size_t) t) % sizes.size()];
                FFT fft (n);
                if (forwardError (fft, noise ((size_t) n, (juce::uint32) (n + t))) > 1e-5)
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (failures.load(), 0);
}
