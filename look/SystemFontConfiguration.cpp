#include "look/SystemFontConfiguration.h"

#include <algorithm>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
// The fontconfig functions below are defined by this program too, so the framework's calls reach
// those; the library's own are found past the program.
template <typename Function> Function* libraryFunction (const char* name)
{
    return reinterpret_cast<Function*> (dlsym (RTLD_NEXT, name));
}

struct Deferral
{
    std::mutex mutex;
    bool on = false;
    std::vector<FcConfig*> standIns;
    FcConfig* read = nullptr;
};

// Never destroyed: the framework may still release its configuration while the program ends.
Deferral& deferral()
{
    static auto* instance = new Deferral();
    return *instance;
}

FcConfig* readConfiguration()
{
    return libraryFunction<FcConfig*()> ("FcInitLoadConfigAndFonts")();
}

// The configuration to ask in place of the one given: the system's, read now if need be, for a
// stand-in; any other as it is. A system configuration that cannot be read is none, as the
// framework's own would have been, so fontconfig answers from its default one.
FcConfig* answering (FcConfig* config)
{
    auto& d = deferral();
    const std::lock_guard lock (d.mutex);

    if (std::find (d.standIns.begin(), d.standIns.end(), config) == d.standIns.end())
        return config;

    if (d.read == nullptr)
        d.read = readConfiguration();

    return d.read;
}
} // namespace

void SystemFontConfiguration::deferReading()
{
    auto& d = deferral();
    const std::lock_guard lock (d.mutex);
    d.on = true;
}

bool SystemFontConfiguration::isRead()
{
    auto& d = deferral();
    const std::lock_guard lock (d.mutex);
    return d.read != nullptr;
}

extern "C" FcConfig* FcInitLoadConfigAndFonts()
{
    {
        auto& d = deferral();
        const std::lock_guard lock (d.mutex);

        if (d.on)
        {
            auto* standIn = FcConfigCreate();
            if (standIn != nullptr)
                d.standIns.push_back (standIn);
            return standIn;
        }
    }

    return readConfiguration();
}

extern "C" FcBool FcConfigSubstitute (FcConfig* config, FcPattern* pattern, FcMatchKind kind)
{
    static const auto substitute =
        libraryFunction<FcBool (FcConfig*, FcPattern*, FcMatchKind)> ("FcConfigSubstitute");
    return substitute (answering (config), pattern, kind);
}

extern "C" FcPattern* FcFontMatch (FcConfig* config, FcPattern* pattern, FcResult* result)
{
    static const auto match = libraryFunction<FcPattern*(FcConfig*, FcPattern*, FcResult*)> ("FcFontMatch");
    return match (answering (config), pattern, result);
}

// The system's configuration lives as long as the stand-ins that the framework holds, as the one
// it read itself did.
extern "C" void FcConfigDestroy (FcConfig* config)
{
    static const auto destroy = libraryFunction<void (FcConfig*)> ("FcConfigDestroy");
    if (config == nullptr)
        return;

    FcConfig* read = nullptr;
    {
        auto& d = deferral();
        const std::lock_guard lock (d.mutex);
        const auto standIn = std::find (d.standIns.begin(), d.standIns.end(), config);
        if (standIn != d.standIns.end())
        {
            d.standIns.erase (standIn);
            if (d.standIns.empty())
                read = std::exchange (d.read, nullptr);
        }
    }

    if (read != nullptr)
        destroy (read);
    destroy (config);
}
