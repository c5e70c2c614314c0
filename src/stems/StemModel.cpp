#include "stems/StemModel.h"
#include "stems/DemucsSeparator.h"
#include "stems/StemService.h"
#include <onnxruntime_c_api.h>
#include <mutex>
#include <stdexcept>

namespace
{
const OrtApi* api()
{
    // The headers' API version; a newer runtime library serves it, an older one returns null.
    static const OrtApi* table = []() -> const OrtApi* {
        const OrtApiBase* base = OrtGetApiBase();
        return base != nullptr ? base->GetApi (ORT_API_VERSION) : nullptr;
    }();
    return table;
}

const OrtApi& requireApi()
{
    if (auto* a = api())
        return *a;
    throw std::runtime_error ("ONNX Runtime on this system is too old for stem separation.");
}

void check (OrtStatus* status)
{
    if (status == nullptr)
        return;
    std::string message = api()->GetErrorMessage (status);
    api()->ReleaseStatus (status);
    throw std::runtime_error (message);
}

/** The one process-wide runtime environment, kept until the program exits. */
OrtEnv* ortEnv()
{
    static std::mutex lock;
    static OrtEnv* env = nullptr;
    std::lock_guard<std::mutex> g (lock);
    if (env == nullptr)
        check (requireApi().CreateEnv (ORT_LOGGING_LEVEL_ERROR, "Ombrex", &env));
    return env;
}

const char* const exportText = "The stem model file isn't the HTDemucs network Tamberlo expects (an ONNX model with the inputs "
                               "\"mix\" and \"spec\" and the outputs \"spec_out\" and \"wave_out\").";
}

StemModel::StemModel (bool flag) : deviceFlag (flag) {}

StemModel::~StemModel()
{
    if (auto* a = api())
    {
        if (memory != nullptr)
            a->ReleaseMemoryInfo (memory);
        if (runOptions != nullptr)
            a->ReleaseRunOptions (runOptions);
        if (session != nullptr)
            a->ReleaseSession (session);
    }
}

bool StemModel::runtimeAvailable()
{
    return api() != nullptr;
}

std::unique_ptr<StemModel> StemModel::load (int stemCount, bool deviceFlag)
{
    const auto& ort = requireApi();
    std::unique_ptr<StemModel> model (new StemModel (deviceFlag));
    check (ort.CreateRunOptions (&model->runOptions));
    check (ort.CreateCpuMemoryInfo (OrtArenaAllocator, OrtMemTypeDefault, &model->memory));

    const auto file = StemService::modelFile (stemCount);
    if (! file.existsAsFile())
        throw std::runtime_error ("The stem separation model isn't installed.");

    OrtSessionOptions* options = nullptr;
    check (ort.CreateSessionOptions (&options));
    std::unique_ptr<OrtSessionOptions, void (*) (OrtSessionOptions*)> optionsOwner (
        options, [] (OrtSessionOptions* o) { api()->ReleaseSessionOptions (o); });
    check (ort.SetSessionGraphOptimizationLevel (options, ORT_ENABLE_ALL));
    check (ort.SetIntraOpNumThreads (options, juce::jmax (1, juce::SystemStats::getNumPhysicalCpus() - 1)));
    model->device = "CPU";
    check (ort.CreateSession (ortEnv(), file.getFullPathName().toRawUTF8(), options, &model->session));
    optionsOwner.reset();

    size_t inputs = 0, outputs = 0;
    check (ort.SessionGetInputCount (model->session, &inputs));
    check (ort.SessionGetOutputCount (model->session, &outputs));
    if (inputs != 2 || outputs != 2)
        throw std::runtime_error (exportText);

    OrtTypeInfo* typeInfo = nullptr;
    check (ort.SessionGetOutputTypeInfo (model->session, 1, &typeInfo));
    std::unique_ptr<OrtTypeInfo, void (*) (OrtTypeInfo*)> typeOwner (typeInfo,
                                                                     [] (OrtTypeInfo* t) { api()->ReleaseTypeInfo (t); });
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
    const auto& ort = requireApi();
    const int64_t S = sources;
    const int64_t mixShape[] = { 1, 2, Sep::segmentLength };
    const int64_t specShape[] = { 1, 4, Sep::bins, Sep::frames };
    const int64_t specOutShape[] = { 1, S, 4, Sep::bins, Sep::frames };
    const int64_t waveOutShape[] = { 1, S, 2, Sep::segmentLength };

    OrtValue* values[4] {};
    auto release = [&] {
        for (auto*& v : values)
            if (v != nullptr)
                ort.ReleaseValue (v), v = nullptr;
    };

    try
    {
        auto wrap = [&] (const float* data, size_t count, const int64_t* shape, size_t dims, OrtValue** out) {
            check (ort.CreateTensorWithDataAsOrtValue (memory, const_cast<float*> (data), count * sizeof (float), shape, dims,
                                                       ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, out));
        };
        wrap (mix, (size_t) Sep::mixSize, mixShape, 3, &values[0]);
        wrap (spec, (size_t) Sep::specSize, specShape, 4, &values[1]);
        wrap (specOut, (size_t) S * Sep::specSize, specOutShape, 5, &values[2]);
        wrap (waveOut, (size_t) S * Sep::mixSize, waveOutShape, 4, &values[3]);

        const char* inputNames[] = { "mix", "spec" };
        const char* outputNames[] = { "spec_out", "wave_out" };
        const OrtValue* inputs[] = { values[0], values[1] };
        OrtValue* outputs[] = { values[2], values[3] };
        check (ort.Run (session, runOptions, inputNames, inputs, 2, outputNames, 2, outputs));
    }
    catch (const std::exception& e)
    {
        release();
        throw std::runtime_error (std::string ("The stem model failed: ") + e.what());
    }
    release();
}

void StemModel::terminate()
{
    if (runOptions != nullptr)
        check (api()->RunOptionsSetTerminate (runOptions));
}

void StemModel::clearTerminate()
{
    if (runOptions != nullptr)
        check (api()->RunOptionsUnsetTerminate (runOptions));
}
