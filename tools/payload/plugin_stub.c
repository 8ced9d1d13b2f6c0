/* The plug-in library shipped in each bundle. It exports the entry point that
   its format's hosts look for, but offers no plug-in: every entry point refuses,
   so a host scanning the plug-in folders skips it cleanly.
   Built once per format with one of KV_FORMAT_VST3, KV_FORMAT_CLAP or KV_FORMAT_LV2. */

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define KV_EXPORT __attribute__ ((visibility ("default")))

#if defined(KV_FORMAT_VST3)

KV_EXPORT void* GetPluginFactory (void)
{
    return NULL;
}

KV_EXPORT bool ModuleEntry (void* sharedLibraryHandle)
{
    (void) sharedLibraryHandle;
    return false;
}

KV_EXPORT bool ModuleExit (void)
{
    return false;
}

#elif defined(KV_FORMAT_CLAP)

/* Same layout as clap_version_t and clap_plugin_entry_t. */
typedef struct
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} kv_clap_version;

typedef struct
{
    kv_clap_version clap_version;
    bool (*init) (const char* plugin_path);
    void (*deinit) (void);
    const void* (*get_factory) (const char* factory_id);
} kv_clap_entry;

static bool entryInit (const char* pluginPath)
{
    (void) pluginPath;
    return false;
}

static void entryDeinit (void)
{
}

static const void* entryGetFactory (const char* factoryId)
{
    (void) factoryId;
    return NULL;
}

KV_EXPORT const kv_clap_entry clap_entry = { { 1, 2, 2 }, entryInit, entryDeinit, entryGetFactory };

#elif defined(KV_FORMAT_LV2)

typedef struct kv_lv2_descriptor kv_lv2_descriptor;

KV_EXPORT const kv_lv2_descriptor* lv2_descriptor (uint32_t index)
{
    (void) index;
    return NULL;
}

KV_EXPORT const void* lv2ui_descriptor (uint32_t index)
{
    (void) index;
    return NULL;
}

#else
#error "define one of KV_FORMAT_VST3, KV_FORMAT_CLAP or KV_FORMAT_LV2"
#endif
