/*
 * Tests the path from an environment variable or the data folder to a stem model that separates
 * audio. Each test first points a variable or the data folder at a file, because StemService and
 * StemModel::load look the model up from there and take no path as an argument. The lookup test
 * needs no network to run, the loading test compares error texts for good and bad files, and the
 * last test runs a network on buffers it owns. Failures arrive as exceptions, which the tests turn
 * into text or catch themselves.
 */
#include "stems/StemModel.h"
#include "stems/DemucsSeparator.h"
#include "stems/StemService.h"
#include "StemTestSupport.h"
#include <gtest/gtest.h>

using ombrex::DemucsSeparator;

namespace
{
// Loads a model and drops it at once, so what remains is the text of the exception. An empty
// string means that loading succeeded.
juce::String loadError (int count)
{
    try
    {
        StemModel::load (count, false);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}
}

TEST (StemModel, LookupFollowsEnvironmentThenDataFolderAndNamesTheMissingFolder)
{
    test::TempDataFolder data;
    {
        test::ScopedEnv six ("OMBREX_STEM_MODEL_6S", data.file ("nowhere/htdemucs_6s.onnx").getFullPathName());
        test::ScopedEnv four ("OMBREX_STEM_MODEL", stemtest::models().getChildFile ("htdemucs.onnx").getFullPathName());
        EXPECT_EQ (StemService::modelFile (6), data.file ("nowhere/htdemucs_6s.onnx"));
        // The folder named is the parent of the path in the variable, not the default one. Four
        // stems are offered as a way out because the four-stem variable above points at a file
        // that exists.
        EXPECT_EQ (StemService::unavailableReason (6),
                   "The 6-stem separation model isn't installed. Put htdemucs_6s.onnx in "
                       + data.file ("nowhere").getFullPathName()
                       + " to split into six stems, or choose 4 stems in Settings > General > Stem separation.");
    }
    {
        // Without the four-stem model either, choosing four stems wouldn't help: the message doesn't suggest it.
        test::ScopedEnv six ("OMBREX_STEM_MODEL_6S", data.file ("nowhere/htdemucs_6s.onnx").getFullPathName());
        test::ScopedEnv four ("OMBREX_STEM_MODEL", data.file ("nowhere/htdemucs.onnx").getFullPathName());
        EXPECT_EQ (StemService::unavailableReason (6),
                   "The stem separation model isn't installed. Put htdemucs.onnx (four stems) or htdemucs_6s.onnx (six stems) in "
                       + data.file ("nowhere").getFullPathName() + "; until then, stem separation is unavailable.");
    }
    ::unsetenv ("OMBREX_STEM_MODEL");
    // With the four-stem variable gone, the lookup falls back to the Models folder in the data
    // folder. That folder doesn't exist yet, and the path is still reported.
    const auto models = data.folder.getChildFile ("Models");
    EXPECT_EQ (StemService::modelFile (4), models.getChildFile ("htdemucs.onnx"));
    EXPECT_EQ (StemService::unavailableReason (4),
               "The stem separation model isn't installed. Put htdemucs.onnx (four stems) or htdemucs_6s.onnx (six stems) in "
                   + models.getFullPathName() + "; until then, stem separation is unavailable.");
    models.createDirectory();
    stemtest::models().getChildFile ("htdemucs.onnx").copyFileTo (models.getChildFile ("htdemucs.onnx"));
    // The same question gave an error text before the copy, so whether the file is there is looked
    // up afresh and not remembered.
    EXPECT_EQ (StemService::unavailableReason (4), "");
}

TEST (StemModel, LoadChecksInputsOutputsAndSourceCountWithTheirTexts)
{
    test::TempDataFolder data;
    const auto exportText = juce::String ("The stem model file isn't the HTDemucs network Tamberlo expects (an ONNX model with "
                                          "the inputs \"mix\" and \"spec\" and the outputs \"spec_out\" and \"wave_out\").");
    // An empty error means the file must load. The sources are compared in that case alone, so the
    // failing rows leave them at 0.
    struct Case
    {
        const char* file;
        int count;
        juce::String error;
        int sources;
    };
    // A wrong count has two different texts: a four-stem file asked for six is told its own count,
    // while a network with three sources is refused as not being the expected export at all.
    const std::vector<Case> cases = {
        { "htdemucs.onnx", 4, "", 4 },
        { "htdemucs_6s.onnx", 6, "", 6 },
        { "dynamic_sources.onnx", 4, "", 4 },
        { "htdemucs.onnx", 6, "htdemucs.onnx separates 4 stems, not 6.", 0 },
        { "three_inputs.onnx", 4, exportText, 0 },
        { "three_sources.onnx", 4, exportText, 0 },
        { "missing.onnx", 4, "The stem separation model isn't installed.", 0 },
    };
    for (auto& c : cases)
    {
        // The variable has to match the count, since load looks for six stems under its own
        // variable. This is how the four-stem file ends up being asked for six.
        test::ScopedEnv env (c.count >= 6 ? "OMBREX_STEM_MODEL_6S" : "OMBREX_STEM_MODEL",
                             stemtest::models().getChildFile (c.file).getFullPathName());
        EXPECT_EQ (loadError (c.count), c.error) << c.file;
        if (c.error.isEmpty())
        {
            auto model = StemModel::load (c.count, false);
            EXPECT_EQ (model->sourceCount(), c.sources);
            EXPECT_EQ (model->deviceName(), "CPU");
        }
    }

    data.file ("garbage.onnx").replaceWithText ("this is no network");
    test::ScopedEnv env ("OMBREX_STEM_MODEL", data.file ("garbage.onnx").getFullPathName());
    // Just the presence of a message is checked, as no fixed text is expected for a file that
    // can't be parsed.
    EXPECT_FALSE (loadError (4).isEmpty());
}

TEST (StemModel, RunWritesIntoTheCallersBuffersAndTerminateFailsTheRun)
{
    test::ScopedEnv env ("OMBREX_STEM_MODEL", stemtest::models().getChildFile ("htdemucs.onnx").getFullPathName());
    auto model = StemModel::load (4, false);
    std::vector<float> mix ((size_t) DemucsSeparator::mixSize), spec ((size_t) DemucsSeparator::specSize);
    // The outputs hold the four sources one after another, each as long as its input. The fill of
    // -1 can't be mistaken for a result, because the inputs and the shares are never negative.
    std::vector<float> specOut (4 * spec.size(), -1.0f), waveOut (4 * mix.size(), -1.0f);
    // The values repeat every 100 samples, so mix[150] is 50 * 0.01 = 0.5, and the checks below
    // expect 0.1 for source 3 and 0.05 for source 0.
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = (float) (i % 100) * 0.01f;
    for (size_t i = 0; i < spec.size(); ++i)
        spec[i] = (float) (i % 7);

    model->run (mix.data(), spec.data(), specOut.data(), waveOut.data());
    // The generated network gives source 3 (vocals) 0.2 of each branch, the others 0.1.
    EXPECT_FLOAT_EQ (waveOut[3 * mix.size() + 150], mix[150] * 0.2f);
    EXPECT_FLOAT_EQ (waveOut[150], mix[150] * 0.1f);
    // spec[13] is 13 % 7 = 6, so source 2 must hold 0.6 at that place.
    EXPECT_FLOAT_EQ (specOut[2 * spec.size() + 13], spec[13] * 0.1f);

    // No run is in progress here: the request stays set and makes the next run fail, until
    // clearTerminate takes it back.
    model->terminate();
    try
    {
        model->run (mix.data(), spec.data(), specOut.data(), waveOut.data());
        FAIL() << "a terminated run must fail";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_TRUE (juce::String (e.what()).startsWith ("The stem model failed: ")) << e.what();
    }
    model->clearTerminate();
    EXPECT_NO_THROW (model->run (mix.data(), spec.data(), specOut.data(), waveOut.data()));
}
