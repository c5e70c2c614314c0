/*
 * Wraps one ONNX Runtime session, whose inputs and outputs are the caller's own buffers. load
 * creates the handles, checks that the network has the expected form and source count, and hands
 * out a model only when all of that succeeded. run then processes one segment per call, with the
 * tensor sizes DemucsSeparator defines. terminate and clearTerminate act on the run options that
 * every run shares, so a stop request stays in force until it is cleared.
 */
#include "stems/StemModel.h"
#include "stems/DemucsSeparator.h"
#include "stems/StemRuntime.h"
#include "stems/StemService.h"
#include <onnxruntime_c_api.h>
#include <stdexcept>

namespace
{
const char* const exportText = "The stem model file isn't the HTDemucs network Tamberlo expects (an ONNX model with the inputs "
                               "\"mix\" and \"spec\" and the outputs \"spec_out\" and \"wave_out\").";
}

StemModel::StemModel (bool flag) : deviceFlag (flag) {}

// Also cleans up after a load that threw halfway, so each handle may still be null. The releases
// happen in the body because members, runtime among them, are destroyed only after it.
StemModel::~StemModel()
{
    if (ort != nullptr)
    {
        if (memory != nullptr)
            ort->ReleaseMemoryInfo (memory);
        if (runOptions != nullptr)
            ort->ReleaseRunOptions (runOptions);
        // Joins the session's threads (StemRuntime's hooks).
        if (session != nullptr)
            ort->ReleaseSession (session);
    }
}

bool StemModel::runtimeAvailable()
{
    return StemRuntime::available();
}

juce::String StemModel::runtimeVersion()
{
    return StemRuntime::version();
}

std::unique_ptr<StemModel> StemModel::load (int stemCount, bool deviceFlag)
{
    const auto file = StemService::modelFile (stemCount);
    if (! file.existsAsFile())
        throw std::runtime_error ("The stem separation model isn't installed.");

    // Owned from here on, so an exception in any later step releases the handles made so far.
    std::unique_ptr<StemModel> model (new StemModel (deviceFlag));
    model->runtime = StemRuntime::acquire();
    model->ort = &model->runtime->api();
    const auto& ort = *model->ort;
    auto check = [&ort] (OrtStatus* status) { StemRuntime::check (ort, status); };
    check (ort.CreateRunOptions (&model->runOptions));
    check (ort.CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &model->memory));

    OrtSessionOptions* options = nullptr;
    check (ort.CreateSessionOptions (&options));
    auto releaseOptions = [&ort] (OrtSessionOptions* o) { ort.ReleaseSessionOptions (o); };
    // Frees the options if a step before the reset throws; the session doesn't need them once it
    // is created.
    std::unique_ptr<OrtSessionOptions, decltype (releaseOptions)> optionsOwner (options, releaseOptions);
    check (ort.SetSessionGraphOptimizationLevel (options, ORT_ENABLE_ALL));
    // Leaves one physical core for the rest of the program, but asks for at least one thread: 8
    // cores give 7, a single core gives 1.
    check (ort.SetIntraOpNumThreads (options, juce::jmax (1, juce::SystemStats::getNumPhysicalCpus() - 1)));
    // Must come before CreateSession, which reads the thread settings from the options.
    model->runtime->ownThreads (options);
    model->device = "CPU";
    check (ort.CreateSession (model->runtime->env(), file.getFullPathName().toRawUTF8(), options, &model->session));
    optionsOwner.reset();

    size_t inputs = 0, outputs = 0;
    check (ort.SessionGetInputCount (model->session, &inputs));
    check (ort.SessionGetOutputCount (model->session, &outputs));
    if (inputs != 2 || outputs != 2)
        throw std::runtime_error (exportText);

    // Output 1 is taken to be the waveform, shaped 1 × S × 2 × samples, so its second dimension
    // tells the source count S.
    OrtTypeInfo* typeInfo = nullptr;
    check (ort.SessionGetOutputTypeInfo (model->session, 1, &typeInfo));
    auto releaseType = [&ort] (OrtTypeInfo* t) { ort.ReleaseTypeInfo (t); };
    std::unique_ptr<OrtTypeInfo, decltype (releaseType)> typeOwner (typeInfo, releaseType);
    // Points into typeInfo and is not released itself; typeOwner has to outlive its use.
    const OrtTensorTypeAndShapeInfo* tensorInfo = nullptr;
    check (ort.CastTypeInfoToTensorInfo (typeInfo, &tensorInfo));
    if (tensorInfo != nullptr)
    {
        size_t dims = 0;
        check (ort.GetDimensionsCount (tensorInfo, &dims));
        if (dims == 4)
        {
            int64_t shape[4] {};
            check (ort.GetDimensions (tensorInfo, shape, 4));
            // A dimension without a fixed size is reported as -1 and leaves sources as it was.
            // Anything above 1000 becomes 0, which keeps the cast in range and fails the check for
            // 4 or 6 below.
            if (shape[1] > 0)
                model->sources = shape[1] > 1000 ? 0 : (int) shape[1];
        }
    }

    if (model->sources != 4 && model->sources != 6)
        throw std::runtime_error (exportText);
    if (model->sources != stemCount)
        throw std::runtime_error (
            (file.getFileName() + " separates " + juce::String (model->sources) + " stems, not " + juce::String (stemCount) + ".")
                .toStdString());
    return model;
}

void StemModel::run (const float* mix, const float* spec, float* specOut, float* waveOut)
{
    using Sep = ombrex::DemucsSeparator;
    const auto& ort = *this->ort;
    auto check = [&ort] (OrtStatus* status) { StemRuntime::check (ort, status); };
    const int64_t S = sources;
    const int64_t mixShape[] = { 1, 2, Sep::segmentLength };
    const int64_t specShape[] = { 1, 4, Sep::bins, Sep::frames };
    const int64_t specOutShape[] = { 1, S, 4, Sep::bins, Sep::frames };
    const int64_t waveOutShape[] = { 1, S, 2, Sep::segmentLength };

    // All start null, so release can be called however many tensors were made, and it nulls what
    // it frees.
    OrtValue* values[4] {};
    auto release = [&] {
        for (auto*& v : values)
            if (v != nullptr)
                ort.ReleaseValue (v), v = nullptr;
    };

    try
    {
        // The tensor refers to data without copying it, so the buffers must stay valid until Run
        // returns. The const_cast is needed because the API takes a mutable pointer even for
        // inputs.
        auto wrap = [&] (const float* data, size_t count, const int64_t* shape, size_t dims, OrtValue** out) {
            check (ort.CreateTensorWithDataAsOrtValue (memory, const_cast<float*> (data), count * sizeof (float), shape, dims,
                                                       ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, out));
        };
        wrap (mix, (size_t) Sep::mixSize, mixShape, 3, &values[0]);
        wrap (spec, (size_t) Sep::specSize, specShape, 4, &values[1]);
        // With S = 4 this is 4 × 4 × 2048 × 336 = 11,010,048 floats, and specOut must have room
        // for all of them. The cast comes first so that the product is computed in size_t.
        wrap (specOut, (size_t) S * Sep::specSize, specOutShape, 5, &values[2]);
        wrap (waveOut, (size_t) S * Sep::mixSize, waveOutShape, 4, &values[3]);

        const char* inputNames[] = { "mix", "spec" };
        const char* outputNames[] = { "spec_out", "wave_out" };
        const OrtValue* inputs[] = { values[0], values[1] };
        // Passing existing values instead of null pointers makes Run write its results straight
        // into specOut and waveOut.
        OrtValue* outputs[] = { values[2], values[3] };
        check (ort.Run (session, runOptions, inputNames, inputs, 2, outputNames, 2, outputs));
    }
    catch (const std::exception& e)
    {
        // The tensors go before the rethrow, which adds context to the runtime's message. A run
        // stopped by terminate ends here too, as an ordinary failure.
        release();
        throw std::runtime_error (std::string ("The stem model failed: ") + e.what());
    }
    release();
}

// Meant to be called while another thread is inside run: the runtime notices the flag during
// execution and Run returns an error.
void StemModel::terminate()
{
    if (runOptions != nullptr)
        StemRuntime::check (*ort, ort->RunOptionsSetTerminate (runOptions));
}

// Needed before the model is used again after terminate, because the flag would make the next run
// fail as well.
void StemModel::clearTerminate()
{
    if (runOptions != nullptr)
        StemRuntime::check (*ort, ort->RunOptionsUnsetTerminate (runOptions));
}
