#pragma once
#include <complex>

struct fftwf_plan_s;

namespace ombrex
{
/** The program's one Fourier transform: real signal to half spectrum and back, on
    FFTW in single precision. An object owns aligned working buffers and serves one
    thread at a time; the plans behind it are made once per size for the whole
    program (FFTW's planner is not thread-safe, running a plan is) and kept until
    exit, so objects are cheap to make once planned. Any thread. */
class FFT
{
public:
    /// A transform of size samples (at least 2; fastest with small prime factors).
    explicit FFT (int size);
    ~FFT();

    int size() const noexcept { return n; }
    /// Bins of the half spectrum: size ÷ 2 + 1, from 0 Hz to Nyquist.
    int bins() const noexcept { return n / 2 + 1; }

    /// The size real samples that forward() reads and inverse() writes.
    float* signal() noexcept { return time; }
    /// The bins() complex values that forward() writes and inverse() reads.
    std::complex<float>* spectrum() noexcept { return freq; }

    /// spectrum[k] = Σ signal[t] · e^(−2πikt/size), unscaled; signal is left as it was.
    void forward() noexcept;
    /// signal[t] = Σ over the full Hermitian spectrum of X[k] · e^(2πikt/size), unscaled
    /// (forward then inverse gives size × the signal). The imaginary parts of bin 0
    /// and of the Nyquist bin are ignored; spectrum is left undefined.
    void inverse() noexcept;

private:
    int n;
    float* time = nullptr;
    std::complex<float>* freq = nullptr;
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;

    FFT (const FFT&) = delete;
    FFT& operator= (const FFT&) = delete;
};
}
