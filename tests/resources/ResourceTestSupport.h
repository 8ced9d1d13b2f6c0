/*
 * Shared support for the resource tests. It gives the expected resources in BinaryData order with
 * their symbol pairs and a rule for which resources are text. It maps each resource to the file
 * the build embedded and provides a temporary folder removed on scope exit. KV_STAGED_DIR and
 * KV_SOURCE_DIR must be defined as path strings when compiling. resourceRows builds its table once
 * and hands the same vector to every caller.
 */
#pragma once

#include "BinaryData.h"
#include <juce_core/juce_core.h>
#include <stdlib.h>
#include <string>
#include <vector>

// One row per resource in table order, with its symbol pair taken directly, so a
// resource missing from the header fails to compile rather than to run.
struct ResourceRow
{
    // The BinaryData resource name, as the name lookups take it.
    const char* name;
    // The embedded file's name, which the file-name lookup must return.
    const char* fileName;
    const char* data;
    int size;
};

// Stringises the symbol as the row's name and pastes Size for its length, binding each row to the
// header's own pair.
#define KV_RESOURCE_ROW(symbol, file)                                                                        \
    ResourceRow                                                                                              \
    {                                                                                                        \
#symbol, file, BinaryData::symbol, BinaryData::symbol##Size                                          \
    }

// A function-local static, built on the first call; the returned reference stays valid for the
// rest of the run.
inline const std::vector<ResourceRow>& resourceRows()
{
    static const std::vector<ResourceRow> rows{
        KV_RESOURCE_ROW (lv2_zip, "lv2.zip"),
        KV_RESOURCE_ROW (clap_zip, "clap.zip"),
        KV_RESOURCE_ROW (vst3_zip, "vst3.zip"),
        KV_RESOURCE_ROW (SFProRoundedRegular_otf, "SF-Pro-Rounded-Regular.otf"),
        KV_RESOURCE_ROW (SFProRoundedSemibold_otf, "SF-Pro-Rounded-Semibold.otf"),
        KV_RESOURCE_ROW (kv_orsik_png, "kv_orsik.png"),
        KV_RESOURCE_ROW (icon_aax_svg, "icon_aax.svg"),
        KV_RESOURCE_ROW (icon_auv2_svg, "icon_auv2.svg"),
        KV_RESOURCE_ROW (icon_auv3_svg, "icon_auv3.svg"),
        KV_RESOURCE_ROW (icon_clap_svg, "icon_clap.svg"),
        KV_RESOURCE_ROW (icon_discord_svg, "icon_discord.svg"),
        KV_RESOURCE_ROW (icon_eula_svg, "icon_eula.svg"),
        KV_RESOURCE_ROW (icon_help_svg, "icon_help.svg"),
        KV_RESOURCE_ROW (icon_install_svg, "icon_install.svg"),
        KV_RESOURCE_ROW (icon_lv2_svg, "icon_lv2.svg"),
        KV_RESOURCE_ROW (icon_mail_svg, "icon_mail.svg"),
        KV_RESOURCE_ROW (icon_manual_svg, "icon_manual.svg"),
        KV_RESOURCE_ROW (icon_success_svg, "icon_success.svg"),
        KV_RESOURCE_ROW (icon_vst3_svg, "icon_vst3.svg"),
        KV_RESOURCE_ROW (icon_warning_svg, "icon_warning.svg"),
        KV_RESOURCE_ROW (icon_web_svg, "icon_web.svg"),
        KV_RESOURCE_ROW (logo_korvane_svg, "logo_korvane.svg"),
    };
    return rows;
}

#undef KV_RESOURCE_ROW

// Only .svg files count as text; the zips, fonts and PNG are binary and so expect a second
// trailing zero.
inline bool isTextResource (const ResourceRow& row)
{
    return juce::String (row.fileName).endsWith (".svg");
}

// The file the build embedded: fonts are staged at build time, the rest is committed.
inline juce::File sourceFileOf (const ResourceRow& row)
{
    const juce::String name (row.fileName);
    // Fonts come from KV_STAGED_DIR; every other file comes from the resources folder under
    // KV_SOURCE_DIR.
    if (name.endsWith (".otf"))
        return juce::File (KV_STAGED_DIR).getChildFile (name);
    return juce::File (KV_SOURCE_DIR).getChildFile ("resources").getChildFile (name);
}

// A fresh, empty folder under the temporary directory, removed with its contents afterwards.
class ScopedTempFolder
{
public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the pattern must
    // live in a writable std::string buffer.
    ScopedTempFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("kv-resources-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        folder = juce::File (juce::String (::mkdtemp (pattern.data())));
    }

    // Removes the folder and all it contains.
    ~ScopedTempFolder() { folder.deleteRecursively(); }

    // Copying is deleted so two owners cannot both delete one folder.
    ScopedTempFolder (const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator= (const ScopedTempFolder&) = delete;

    const juce::File& get() const { return folder; }

private:
    juce::File folder;
};
