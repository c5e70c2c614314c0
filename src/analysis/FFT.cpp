#include "analysis/FFT.h"
#include <fftw3.h>
#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace ombrex
{
namespace
{
struct Plans
{
    fftwf_plan forward = nullptr, inverse = nullptr;
};

/** The two plans of one size, made on first use under one lock and never destroyed.
    Planned on arrays from fftwf_malloc, so they run on any other arrays from it (the
    same alignment). FFTW_ESTIMATE: planning takes microseconds instead of seconds,
    and every run of the program computes bit for bit the same spectra. */
Plans plansFor (int n)
{
    // Never destroyed: a worker may still plan while the program exits.
    static auto* lock = new std::mutex();
    static auto* made = new std::map<int, Plans>();

    const std::lock_guard<std::mutex> hold (*lock);
    if (const auto found = made->find (n); found != made->end())
        return found->second;

    auto* time = fftwf_alloc_real ((size_t) n);
    auto* freq = fftwf_alloc_complex ((size_t) (n / 2 + 1));
    Plans plans;
    if (time != nullptr && freq != nullptr)
    {
        plans.forward = fftwf_plan_dft_r2c_1d (n, time, freq, FFTW_ESTIMATE);
        plans.inverse = fftwf_plan_dft_c2r_1d (n, freq, time, FFTW_ESTIMATE);
    }
    fftwf_free (time);
    fftwf_free (freq);
    if (plans.forward == nullptr || plans.inverse == nullptr)
        throw std::bad_alloc();
    made->emplace (n, plans);
    return plans;
}
}

FFT::FFT (int size) : n (size)
{
    if (size < 2)
        throw std::invalid_argument ("an FFT needs at least two samples");
    const auto plans = plansFor (n);
    forwardPlan = plans.forward;
    inversePlan = plans.inverse;
    time = fftwf_alloc_real ((size_t) n);
    freq = reinterpret_cast<std::complex<float>*> (fftwf_alloc_complex ((size_t) bins()));
    if (time == nullptr || freq == nullptr)
    {
        fftwf_free (time);
        fftwf_free (freq);
        throw std::bad_alloc();
    }
    std::fill (time, time + n, 0.0f);
    std::fill (freq, freq + bins(), std::complex<float>());
}

FFT::~FFT()
{
    fftwf_free (time);
    fftwf_free (freq);
}

void FFT::forward() noexcept
{
    fftwf_execute_dft_r2c (forwardPlan, time, reinterpret_cast<fftwf_complex*> (freq));
}

void FFT::inverse() noexcept
{
    fftwf_execute_dft_c2r (inversePlan, reinterpret_cast<fftwf_complex*> (freq), time);
}
}
