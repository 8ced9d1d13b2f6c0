// Installs the three formats from archives of the shipped size with runInstall, once as it is (the
// staged bundles synced to disk before they go into place, each install folder synced once they stand
// there) and once with the sync left out, and
// unpacks the same archives with `unzip -o -q`, each into a fresh folder, in rotating order over
// several rounds. Each side runs in its own child process, so its peak memory is its own.
//
//   install_run_bench [work folder] [rounds]

#include "installer/InstallRun.h"

#include <algorithm>
#include <cstdio>
#include <juce_core/juce_core.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The run's only sync goes through here, so that the side without it can leave it out, and so that
// the time the install folders' own syncs take is known.
static bool leaveOutSync = false;
static double folderSyncSeconds = 0;
static int folderSyncs = 0;

static bool isInstallFolder (int fd)
{
    char link[64], path[4096];
    std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
    auto length = readlink (link, path, sizeof (path) - 1);
    path[length > 0 ? length : 0] = 0;
    auto name = juce::String::fromUTF8 (path).fromLastOccurrenceOf ("/", false, false);
    return name == ".vst3" || name == ".clap" || name == ".lv2";
}

extern "C" int fsync (int fd)
{
    if (leaveOutSync)
        return 0;

    auto start = juce::Time::getHighResolutionTicks();
    auto result = (int)syscall (SYS_fsync, fd);

    if (isInstallFolder (fd))
    {
        folderSyncSeconds +=
            juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
        ++folderSyncs;
    }

    return result;
}

namespace
{
const juce::String productName ("Veltrin 2");
const char* const archiveNames[] = {"vst3.zip", "clap.zip", "lv2.zip"};
const char* const folderNames[] = {".vst3", ".clap", ".lv2"};

constexpr size_t chunkSize = 64 * 1024;
constexpr size_t librarySize = 45 * 1024 * 1024;

// A stand-in for a plug-in library: stretches of random bytes that deflate cannot shrink, of
// low-entropy bytes like machine code, and of repeated text like symbol tables, in a mix that
// compresses to about a third, as the shipped libraries do.
juce::MemoryBlock makeLibrary (juce::int64 seed)
{
    juce::Random random (seed);
    juce::MemoryBlock library (librarySize);
    auto* bytes = static_cast<juce::uint8*> (library.getData());
    const juce::uint8 codeBytes[] = {0x00, 0x48, 0x89, 0xe5, 0x8b, 0x45, 0xfc, 0x0f,
                                     0x1f, 0x44, 0xc3, 0xff, 0x24, 0x08, 0x10, 0xe8};
    const char* line = "_ZN7Veltrin9Processor12processBlockERN4juce11AudioBufferIfEERNS1_10MidiBufferE\n";
    auto lineLength = strlen (line);

    for (size_t start = 0, chunk = 0; start < librarySize; start += chunkSize, ++chunk)
    {
        auto* out = bytes + start;
        auto kind = chunk % 40;

        if (kind < 9)
        {
            random.fillBitsRandomly (out, chunkSize);
        }
        else if (kind < 16)
        {
            for (size_t i = 0; i < chunkSize; ++i)
                out[i] = codeBytes[random.nextInt (16)];
        }
        else
        {
            for (size_t i = 0; i < chunkSize; ++i)
                out[i] = (juce::uint8)line[(i + chunk) % lineLength];
        }
    }

    return library;
}

void writeFile (const juce::File& file, const void* data, size_t size)
{
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    out.write (data, size);
}

void writeFile (const juce::File& file, const juce::String& text)
{
    writeFile (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

int runProcess (const std::vector<std::string>& args, rusage* usage)
{
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back (const_cast<char*> (arg.c_str()));
    argv.push_back (nullptr);

    pid_t pid = 0;
    if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;

    int status = 0;
    wait4 (pid, &status, 0, usage);
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

// The member layout of the shipped archives, made by the zip tool from a staged tree.
void buildArchives (const juce::File& work)
{
    auto tree = work.getChildFile ("tree");
    tree.deleteRecursively();

    auto vst3 = tree.getChildFile ("vst3/Veltrin 2.vst3/Contents");
    auto library = makeLibrary (1);
    writeFile (vst3.getChildFile ("x86_64-linux/Veltrin 2.so"), library.getData(), library.getSize());
    writeFile (vst3.getChildFile ("Resources/moduleinfo.json"),
               "{\n  \"Name\": \"Veltrin 2\",\n  \"Version\": \"2.2.0\",\n  \"Classes\": [\n  ],\n}\n");

    library = makeLibrary (2);
    writeFile (tree.getChildFile ("clap/Veltrin 2.clap"), library.getData(), library.getSize());

    auto lv2 = tree.getChildFile ("lv2/Veltrin 2.lv2");
    library = makeLibrary (3);
    writeFile (lv2.getChildFile ("libVeltrin 2.so"), library.getData(), library.getSize());
    for (auto* name : {"dsp.ttl", "manifest.ttl", "ui.ttl"})
        writeFile (lv2.getChildFile (name),
                   juce::String::repeatedString ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n", 40));

    const char* sources[] = {"vst3", "clap", "lv2"};
    for (int i = 0; i < 3; ++i)
    {
        auto archive = work.getChildFile (archiveNames[i]);
        archive.deleteFile();
        auto source = tree.getChildFile (sources[i]);
        auto command = "cd '" + source.getFullPathName() + "' && zip -q -r '" + archive.getFullPathName() +
                       "' '" + productName + "." + juce::String (sources[i]) + "'";
        if (std::system (command.toRawUTF8()) != 0)
        {
            std::fprintf (stderr, "zip failed: %s\n", command.toRawUTF8());
            std::exit (1);
        }
    }

    tree.deleteRecursively();
}

struct Figures
{
    double seconds = 0;
    double folderSyncSeconds = 0;
    int folderSyncs = 0;
    long peakKiB = 0;
    long baselineKiB = 0;
};

// The child of the install side: the archives are in memory before the clock starts, as the
// embedded ones are, so the peak above that baseline is what the run itself holds.
[[noreturn]] void installChild (const juce::File& work, const juce::File& target, bool synced, int resultFd)
{
    leaveOutSync = !synced;

    std::array<juce::MemoryBlock, 3> blocks;
    std::array<Archive, 3> archives;
    for (size_t i = 0; i < 3; ++i)
    {
        work.getChildFile (archiveNames[i]).loadFileAsData (blocks[i]);
        archives[i] = {blocks[i].getData(), blocks[i].getSize()};
    }

    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    Figures figures;
    figures.baselineKiB = usage.ru_maxrss;

    std::array<juce::File, 3> folders;
    for (size_t i = 0; i < 3; ++i)
        folders[i] = target.getChildFile (folderNames[i]);
    std::array<bool, 3> selected{true, true, true};

    auto start = juce::Time::getHighResolutionTicks();
    auto outcome = runInstall (productName, folders, selected, false, archives);
    figures.seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);

    getrusage (RUSAGE_SELF, &usage);
    figures.peakKiB = usage.ru_maxrss;
    figures.folderSyncSeconds = folderSyncSeconds;
    figures.folderSyncs = folderSyncs;

    auto written = write (resultFd, &figures, sizeof (figures));
    _exit (outcome.failed() || written != (ssize_t)sizeof (figures) ? 1 : 0);
}

Figures runInstallSide (const juce::File& work, const juce::File& target, bool synced)
{
    int fds[2];
    if (pipe (fds) != 0)
        std::exit (1);

    auto pid = fork();
    if (pid == 0)
    {
        close (fds[0]);
        installChild (work, target, synced, fds[1]);
    }

    close (fds[1]);
    Figures figures;
    auto got = read (fds[0], &figures, sizeof (figures));
    close (fds[0]);

    int status = 0;
    rusage usage{};
    wait4 (pid, &status, 0, &usage);

    if (got != (ssize_t)sizeof (figures) || !WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        std::fprintf (stderr, "runInstall failed\n");
        std::exit (1);
    }

    figures.peakKiB = std::max (figures.peakKiB, (long)usage.ru_maxrss);
    return figures;
}

Figures runUnzipSide (const juce::File& work, const juce::File& target)
{
    Figures figures;
    auto start = juce::Time::getHighResolutionTicks();

    for (int i = 0; i < 3; ++i)
    {
        rusage usage{};
        auto folder = target.getChildFile (folderNames[i]).getFullPathName().toStdString();
        auto archive = work.getChildFile (archiveNames[i]).getFullPathName().toStdString();

        if (runProcess ({"unzip", "-o", "-q", archive, "-d", folder}, &usage) != 0)
        {
            std::fprintf (stderr, "unzip failed\n");
            std::exit (1);
        }

        figures.peakKiB = std::max (figures.peakKiB, (long)usage.ru_maxrss);
    }

    figures.seconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - start);
    return figures;
}

// Both sides must leave the same files behind, or the comparison means nothing.
bool sameTrees (const juce::File& a, const juce::File& b)
{
    auto list = [] (const juce::File& root)
    {
        juce::StringArray entries;
        for (const auto& entry :
             juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
            entries.add (entry.getFile().getRelativePathFrom (root) + " " +
                         (entry.isDirectory() ? juce::String ("/") : juce::String (entry.getFileSize())));
        entries.sort (false);
        return entries;
    };

    return list (a) == list (b);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    auto work =
        argc > 1
            ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
            : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kv-install-bench");
    auto rounds = argc > 2 ? std::max (1, atoi (argv[2])) : 5;
    work.createDirectory();

    if (!work.getChildFile (archiveNames[2]).existsAsFile())
    {
        // In a child of its own: a child's peak memory starts from its parent's, so the parent
        // must never have held the generated libraries.
        std::printf ("building archives in %s\n", work.getFullPathName().toRawUTF8());
        std::fflush (stdout);
        auto pid = fork();
        if (pid == 0)
        {
            buildArchives (work);
            _exit (0);
        }
        int status = 0;
        waitpid (pid, &status, 0);
        if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return 1;
    }

    for (int i = 0; i < 3; ++i)
    {
        auto archive = work.getChildFile (archiveNames[i]);
        juce::ZipFile zip (archive);
        juce::int64 unpacked = 0;
        for (int e = 0; e < zip.getNumEntries(); ++e)
            unpacked += zip.getEntry (e)->uncompressedSize;
        std::printf ("%-9s %9lld bytes, %d members, %lld bytes unpacked\n", archiveNames[i],
                     (long long)archive.getSize(), zip.getNumEntries(), (long long)unpacked);
    }

    // Side 0 is runInstall as it is, side 1 runInstall without the sync, side 2 unzip.
    const char* const sideNames[] = {"runInstall", "runInstall without sync", "unzip -o -q"};
    std::array<std::vector<double>, 3> seconds;
    std::array<long, 3> peaks{}, baselines{};
    std::vector<double> folderSyncSeconds;
    int folderSyncCount = 0;
    std::array<juce::File, 3> targets{work.getChildFile ("out-runInstall"),
                                      work.getChildFile ("out-unsynced"), work.getChildFile ("out-unzip")};

    for (int round = 0; round < rounds; ++round)
    {
        std::array<Figures, 3> figures;

        for (int step = 0; step < 3; ++step)
        {
            auto side = (size_t)((round + step) % 3);
            targets[side].deleteRecursively();
            targets[side].createDirectory(); // unzip makes only the last folder of its target

            // Each side starts with no dirty pages of another still being written back.
            sync();
            figures[side] = side == 2 ? runUnzipSide (work, targets[side])
                                      : runInstallSide (work, targets[side], side == 0);
        }

        if (round == 0 && (!sameTrees (targets[0], targets[2]) || !sameTrees (targets[1], targets[2])))
        {
            std::fprintf (stderr, "the sides left different files\n");
            return 1;
        }

        std::printf ("round %d: runInstall %.3f s, without sync %.3f s, unzip %.3f s\n", round + 1,
                     figures[0].seconds, figures[1].seconds, figures[2].seconds);

        folderSyncSeconds.push_back (figures[0].folderSyncSeconds);
        folderSyncCount = figures[0].folderSyncs;

        for (size_t side = 0; side < 3; ++side)
        {
            seconds[side].push_back (figures[side].seconds);
            peaks[side] = std::max (peaks[side], figures[side].peakKiB);
            baselines[side] = std::max (baselines[side], figures[side].baselineKiB);
        }
    }

    for (const auto& target : targets)
        target.deleteRecursively();

    for (size_t side = 0; side < 2; ++side)
        std::printf (
            "%s: median %.3f s, peak memory %ld KiB (%ld KiB above the archives already in memory)\n",
            sideNames[side], median (seconds[side]), peaks[side], peaks[side] - baselines[side]);

    std::printf ("%s: median %.3f s, peak memory %ld KiB (largest of the three processes)\n", sideNames[2],
                 median (seconds[2]), peaks[2]);
    std::printf ("cost of the sync: %.3f s\n", median (seconds[0]) - median (seconds[1]));
    std::printf ("of which the install folders' own syncs: median %.6f s (%d per run)\n",
                 median (folderSyncSeconds), folderSyncCount);
    std::printf ("ratio runInstall / unzip: %.3f (goal at most 1.10)\n",
                 median (seconds[0]) / median (seconds[2]));
    std::printf ("ratio runInstall without sync / unzip: %.3f\n", median (seconds[1]) / median (seconds[2]));
    return 0;
}
