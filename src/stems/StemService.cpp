#include "stems/StemService.h"

StemService::StemService (ombrex::Library& l) : library (l)
{
}

StemService::~StemService() = default;

juce::File StemService::modelFile (int stemCount)
{
    const auto name = juce::String (stemCount < 6 ? "htdemucs.onnx" : "htdemucs_6s.onnx");
    const auto env = juce::SystemStats::getEnvironmentVariable (stemCount < 6 ? "OMBREX_STEM_MODEL" : "OMBREX_STEM_MODEL_6S", {});
    if (env.isNotEmpty())
        return juce::File (env);

    auto inData = ombrex::Library::dataFolder().getChildFile ("Models").getChildFile (name);
    if (inData.existsAsFile())
        return inData;

    auto besideExe = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                         .getParentDirectory().getChildFile ("Models").getChildFile (name);
    if (besideExe.existsAsFile())
        return besideExe;
    return inData;
}

juce::String StemService::unavailableReason (int stemCount)
{
    auto file = modelFile (stemCount);
    if (file.existsAsFile())
        return {};
    const auto folder = file.getParentDirectory().getFullPathName();
    if (stemCount >= 6)
        return "The 6-stem separation model isn't installed. Developers: run tools/convert_htdemucs_onnx --model htdemucs_6s --install, or put htdemucs_6s.onnx in "
             + folder + ". Or choose 4 stems in Settings > General > Stem separation.";
    return "The stem separation model isn't installed. Developers: run tools/convert_htdemucs_onnx --install, or put htdemucs.onnx in "
         + folder + ".";
}

void StemService::split (const juce::StringArray& trackIds)
{
    std::lock_guard<std::mutex> g (lock);
    for (auto& id : trackIds)
        if (library.track (id) != nullptr && ! queue.contains (id) && id != splitting)
            queue.add (id);
}

void StemService::cancel (const juce::StringArray& trackIds)
{
    std::lock_guard<std::mutex> g (lock);
    for (auto& id : trackIds)
        queue.removeString (id);
}

bool StemService::isQueued (const juce::String& trackId) const
{
    std::lock_guard<std::mutex> g (lock);
    return splitting == trackId || queue.contains (trackId);
}

void StemService::measureVocals (const juce::StringArray&)
{
}
