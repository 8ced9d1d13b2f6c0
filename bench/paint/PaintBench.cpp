// The cost of one full paint of the installer screen at 600 by 600 pixels. Every paint
// asks the disk about the three bundles and, for an installed VST3 bundle, reads and
// parses its module info; the ratio shows what those questions add to a paint.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>

#include "installer/InstallRun.h"
#include "installer/MainComponent.h"

namespace
{
// A home folder of its own, with all three bundles installed or none.
class Home
{
public:
    explicit Home (bool withBundles)
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("paint-home", "");
        folder.createDirectory();
        previous = std::getenv ("HOME");
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);

        if (withBundles)
        {
            const std::array<juce::File, 3> folders{
                folder.getChildFile (".vst3"), folder.getChildFile (".clap"), folder.getChildFile (".lv2")};
            std::array<bool, 3> all{true, true, true};
            runInstall ("Veltrin 2", folders, all, false, embeddedArchives());
        }
    }

    ~Home()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

private:
    juce::File folder;
    juce::String previous;
};

void paintScreen (benchmark::State& state, bool withBundles)
{
    Home home (withBundles);
    MainComponent screen;
    juce::Image image (juce::Image::ARGB, 600, 600, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        screen.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (300, 300));
    }
}

void BM_PaintNoneInstalled (benchmark::State& state)
{
    paintScreen (state, false);
}

void BM_PaintAllInstalled (benchmark::State& state)
{
    paintScreen (state, true);
}

BENCHMARK (BM_PaintNoneInstalled)
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (0.5)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
BENCHMARK (BM_PaintAllInstalled)
    ->Unit (benchmark::kMicrosecond)
    ->MinTime (0.5)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);

// Keeps each benchmark's median time per paint for the ratio printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                nanoseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns (runs);
    }

    std::map<std::string, double> nanoseconds;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    const auto none = reporter.nanoseconds["BM_PaintNoneInstalled"];
    const auto all = reporter.nanoseconds["BM_PaintAllInstalled"];
    if (none > 0 && all > 0)
        std::printf ("ratio all installed / none installed: %.2f (goal: at most 1.30)\n", all / none);
    benchmark::Shutdown();
    return 0;
}
