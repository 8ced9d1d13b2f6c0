#include "look/SystemFontConfiguration.h"

#include <algorithm>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <mutex>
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

Deferral& deferral()
{
    static Deferral instance;
    return instance;
}

FcConfig* readConfiguration()
{
    return libraryFunction<FcConfig*()> ("FcInitLoadConfigAndFonts")();
}

// The configuration to ask in place of the one given: the system's, read now if need be, for a
// stand-in; any other as it is.
FcConfig* answering (FcConfig* config)
{
    auto& d = deferral();
    const std::lock_guard lock (d.mutex);

    if (std::find (d.standIns.begin(), d.standIns.end(), config) == d.standIns.end())
        return config;

    if (d.read == nullptr)
        d.read = readConfiguration();

    return d.read != nullptr ? d.read : config;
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
            // Kept alive past the framework's own release, so that its address never comes back
            // for a configuration that is no stand-in.
            if (standIn != nullptr && FcConfigReference (standIn) != nullptr)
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
