/*
 * Implements the screen test fixture and its helpers. Each test points HOME at a fresh temporary
 * folder, builds the MainComponent lazily, and places fake plug-in bundles in the per-format
 * folders under that home. The access struct finds a button by name among the component's direct
 * children. It then calls the component's Button::Listener callbacks directly. The pixel helpers
 * compare RGB colours within a tolerance over image areas.
 */
#include "ScreenFixture.h"

#include <cstdlib>

juce::Button& MainComponentTestAccess::button (MainComponent& s, const juce::String& name)
{
    for (auto* child : s.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && b->getName() == name)
            return *b;
    // An unknown name throws, so a misspelt button name fails the running test.
    throw std::runtime_error ("no button named " + name.toStdString());
}

void MainComponentTestAccess::click (MainComponent& s, const juce::String& name)
{
    // The listener is called directly, not the button's click, so a disabled button still delivers
    // the call.
    static_cast<juce::Button::Listener&> (s).buttonClicked (&button (s, name));
}

void MainComponentTestAccess::stateChanged (MainComponent& s, const juce::String& name)
{
    static_cast<juce::Button::Listener&> (s).buttonStateChanged (&button (s, name));
}

void ScreenTest::SetUp()
{
    previousHome = juce::String (std::getenv ("HOME"));
    // A name no other test process can pick at the same moment: CTest runs them side by side.
    home = juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("screen-home-" + juce::Uuid().toString());
    ASSERT_TRUE (home.createDirectory().wasOk());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

void ScreenTest::TearDown()
{
    // The screen is destroyed before HOME is restored and its folder deleted, so it never outlives
    // the home it was built under.
    made.reset();
    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

MainComponent& ScreenTest::screen()
{
    // The screen is built on first use, so a test can set up the disk first. destroyScreen makes
    // the next call build a new one.
    if (made == nullptr)
        made = std::make_unique<MainComponent>();
    return *made;
}

void ScreenTest::destroyScreen()
{
    made.reset();
}

juce::Image ScreenTest::paintScreen()
{
    auto& s = screen();
    // The image starts cleared to transparent, so any pixel left unpainted keeps alpha 0.
    juce::Image image (juce::Image::ARGB, s.getWidth(), s.getHeight(), true);
    juce::Graphics g (image);
    // Unlike recordPaint, this paints the children too.
    s.paintEntireComponent (g, false);
    return image;
}

juce::File ScreenTest::defaultFolder (int format) const
{
    return home.getChildFile (juce::StringArray{".vst3", ".clap", ".lv2"}[format]);
}

juce::File ScreenTest::bundleIn (const juce::File& folder, int format) const
{
    return folder.getChildFile ("Veltrin 2" + juce::StringArray{".vst3", ".clap", ".lv2"}[format]);
}

void ScreenTest::placeBundle (const juce::File& folder, int format, const juce::String& version) const
{
    const auto bundle = bundleIn (folder, format);
    // A CLAP bundle is a single file, so only its parent folder is created.
    if (format == 1)
    {
        ASSERT_TRUE (bundle.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (bundle.replaceWithText ("clap"));
        return;
    }

    ASSERT_TRUE (bundle.createDirectory().wasOk());
    // Only a VST3 bundle with a non-empty version gets moduleinfo.json. Its class entry carries a
    // Version of 9.9.9, which differs from the top-level one.
    if (format == 0 && version.isNotEmpty())
    {
        const auto info = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
        ASSERT_TRUE (info.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (info.replaceWithText ("{\n  \"Name\": \"Veltrin 2\",\n  \"Version\": \"" + version +
                                           "\",\n  \"Classes\": [ { \"Version\": \"9.9.9\", }, ],\n}\n"));
    }
}

juce::Colour onBackground (juce::Colour colour, float alpha)
{
    // With alpha 0 the result is colorDark1 itself. With alpha 1 and an opaque colour, it is that
    // colour.
    return colorDark1.overlaidWith (colour.withAlpha (alpha));
}

bool isNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Alpha is ignored. With tolerance 2, (100,100,100) is near (102,99,100), but (103,100,100) is
    // not.
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance &&
           std::abs (actual.getGreen() - expected.getGreen()) <= tolerance &&
           std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour expected, int tolerance)
{
    int count = 0;
    // The area is half-open: its right and bottom edges are not counted.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += isNear (image.getPixelAt (x, y), expected, tolerance) ? 1 : 0;
    return count;
}

int countNotNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour expected, int tolerance)
{
    return area.getWidth() * area.getHeight() - countNear (image, area, expected, tolerance);
}

std::string describe (juce::Colour colour)
{
    return colour.toDisplayString (true).toStdString();
}
