/*
 * Checks the text the screen's own paint draws: the title and version line, each format row's name
 * and status, and the notice after a run. Each test builds a fresh screen, sets up the bundles on
 * disk or the run's end state, and records one paint. The recorded glyphs are read back into
 * characters. Each expected string is then located by its box, and its glyph origins are compared
 * with what Graphics::drawText would lay out there.
 */
#include "ScreenFixture.h"
#include "tests/support/PaintRecorder.h"

namespace
{
// Boxes at 600 by 600 pixels (one unit is 6 pixels).
const juce::Rectangle<float> titleBox{24, 48, 600, 72};
const juce::Rectangle<float> rowTextBoxes[] = {{93, 189, 252, 42}, {375, 189, 252, 42}, {93, 261, 252, 42}};
const juce::Rectangle<float> noticeBox{24, 168, 552, 228};
const juce::Rectangle<float> failureLineBox{24, 168, 552, 60};

// A text drawn with Graphics::drawText into a box: its characters, glyph positions, height and colour.
void expectDrawnIn (const PaintRecorder& recorded, const juce::String& text, juce::Rectangle<float> box,
                    juce::Justification justification, float height, juce::Colour colour)
{
    SCOPED_TRACE (text.toStdString());
    // The same text may stand in several places (a status line in two rows): the one in the box counts.
    const PaintRecorder::Text* drawn = nullptr;
    // The loop runs to the end, so if several matching texts start inside the box, the last one
    // drawn is the one checked.
    for (const auto& candidate : recorded.texts)
        if (charactersOf (candidate) == text && box.contains (candidate.start()))
            drawn = &candidate;
    // This is an ASSERT inside a void helper, so on failure it returns from this helper only. The
    // calling test goes on with its next expectation.
    ASSERT_NE (drawn, nullptr) << "not drawn in " << box.toString()
                               << "; drawn: " << drawnStrings (recorded.texts).joinIntoString (" | ");
    EXPECT_FLOAT_EQ (drawn->height(), height);
    EXPECT_EQ (drawn->colour, colour) << drawn->colour.toDisplayString (true);

    // The expected layout uses the recorded font, set to the asked height, so only the placement
    // is compared and not the typeface. Placement is given by the box, the justification and any
    // curtailing to the box width.
    const auto expected = textInBox (drawn->font.withHeight (height), text, box, justification);
    // The counts must match before indexing, so the loop below never reads past either vector.
    ASSERT_EQ (drawn->origins.size(), expected.origins.size());
    for (size_t i = 0; i < expected.origins.size(); ++i)
        EXPECT_LT (drawn->origins[i].getDistanceFrom (expected.origins[i]), 0.01f)
            << "glyph " << i << " at " << drawn->origins[i].toString() << ", expected at "
            << expected.origins[i].toString();
}

void expectNotDrawn (const PaintRecorder& recorded, const juce::String& text)
{
    EXPECT_EQ (findDrawn (recorded.texts, text), nullptr)
        << text << " is drawn: " << drawnStrings (recorded.texts).joinIntoString (" | ");
}

// This matches by prefix, so one check catches a failure line whatever formats it names.
bool anyDrawnStartsWith (const PaintRecorder& recorded, const juce::String& start)
{
    for (const auto& text : drawnStrings (recorded.texts))
        if (text.startsWith (start))
            return true;
    return false;
}
} // namespace

TEST_F (ScreenTest, TitleAndVersionLineAsDrawn)
{
    const auto recorded = recordPaint (screen());

    // Title and version share one box, told apart by top and bottom justification. The version is
    // drawn at half alpha.
    expectDrawnIn (*recorded, "VELTRIN 2 DEMO", titleBox, juce::Justification::topLeft, 54.0f, colorLight2);
    expectDrawnIn (*recorded, "Version 2.2.0 for Linux", titleBox, juce::Justification::bottomLeft, 24.0f,
                   colorLight2.withAlpha (0.5f));
}

namespace
{
struct RowsCase
{
    const char* what;
    const char* vst3Version; // nullptr: no VST3 bundle; empty: one without module info
    bool clap, lv2;
    const char* lines[3];
};

// The expected VST3 line depends on the placed version: "2.1.9" expects "v2.1.9 NEEDS UPDATE",
// "2.2.0" expects "v2.2.0 INSTALLED", and an empty version expects plain "INSTALLED".
const RowsCase rowsCases[] = {
    {"none installed", nullptr, false, false, {"NOT INSTALLED", "NOT INSTALLED", "NOT INSTALLED"}},
    {"older VST3, CLAP", "2.1.9", true, false, {"v2.1.9 NEEDS UPDATE", "INSTALLED", "NOT INSTALLED"}},
    {"current VST3, LV2", "2.2.0", false, true, {"v2.2.0 INSTALLED", "NOT INSTALLED", "INSTALLED"}},
    {"VST3 without module info", "", true, true, {"INSTALLED", "INSTALLED", "INSTALLED"}},
};
} // namespace

TEST_F (ScreenTest, EachRowDrawsItsNameAndStatusLine)
{
    for (const auto& c : rowsCases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts with no screen and an empty home. The bundles are placed before
        // screen() builds a new component at the recordPaint below.
        destroyScreen();
        home.deleteRecursively();
        ASSERT_TRUE (home.createDirectory().wasOk());
        if (c.vst3Version != nullptr)
            placeBundle (defaultFolder (0), 0, c.vst3Version);
        if (c.clap)
            placeBundle (defaultFolder (1), 1);
        if (c.lv2)
            placeBundle (defaultFolder (2), 2);

        const auto recorded = recordPaint (screen());

        for (int format = 0; format < 3; ++format)
        {
            const auto box = rowTextBoxes[format];
            // The format name sits at the top left of its row box and the status line at the
            // bottom left of the same box.
            expectDrawnIn (*recorded, juce::StringArray{"VST3", "CLAP", "LV2"}[format], box,
                           juce::Justification::topLeft, 21.0f, colorDark1);
            expectDrawnIn (*recorded, c.lines[format], box, juce::Justification::bottomLeft, 18.0f,
                           colorDark1);
        }
    }
}

namespace
{
struct FailureCase
{
    const char* what;
    juce::Array<int> failedFormats;
    bool uninstall;
    const char* line;
};
} // namespace

TEST_F (ScreenTest, FailureNoticeNamesTheFailedFormatsAndNeverClaimsSuccess)
{
    // The expected line joins the failed formats in VST3, CLAP, LV2 order with ", ". The verb is
    // "install" or "uninstall" as the run's mode was.
    const FailureCase cases[] = {
        {"install", {1}, false, "Could not install CLAP"},
        {"uninstall", {0, 2}, true, "Could not uninstall VST3, LV2"},
        {"all three", {0, 1, 2}, false, "Could not install VST3, CLAP, LV2"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        destroyScreen();
        auto& s = screen();
        InstallOutcome outcome;
        outcome.failedFormats = c.failedFormats;
        // Puts the screen straight into its after-run state with the given failures, with no files
        // touched.
        Access::endRun (s, outcome, c.uninstall);

        const auto recorded = recordPaint (s);

        expectDrawnIn (*recorded, "FAILED!", noticeBox, juce::Justification::centredBottom, 48.0f,
                       colorLight1);
        expectDrawnIn (*recorded, c.line, failureLineBox, juce::Justification::centred, 18.0f, colorLight2);
        expectNotDrawn (*recorded, "SUCCESS!");
        // After a run, the format status lines and SELECT ALL are not painted.
        expectNotDrawn (*recorded, "NOT INSTALLED");
        expectNotDrawn (*recorded, "SELECT ALL");
    }
}

TEST_F (ScreenTest, RunThatCouldNotInstallShowsTheFailureNotice)
{
    // A file where the CLAP folder has to be: nothing can be unpacked into it.
    ASSERT_TRUE (defaultFolder (1).replaceWithText ("in the way"));
    auto& s = screen();
    Access::click (s, "CLAP");
    Access::click (s, "LV2");
    Access::click (s, "INSTALL");
    ASSERT_EQ (Access::lastRun (s).failedFormats, juce::Array<int>{1});

    const auto recorded = recordPaint (s);

    expectDrawnIn (*recorded, "FAILED!", noticeBox, juce::Justification::centredBottom, 48.0f, colorLight1);
    expectDrawnIn (*recorded, "Could not install CLAP", failureLineBox, juce::Justification::centred, 18.0f,
                   colorLight2);
    expectNotDrawn (*recorded, "SUCCESS!");
}

TEST_F (ScreenTest, RunThatWorkedShowsSuccessAndNoFailure)
{
    for (const bool uninstall : {false, true})
    {
        SCOPED_TRACE (uninstall ? "uninstall" : "install");
        destroyScreen();
        placeBundle (defaultFolder (2), 2);
        auto& s = screen();
        // Holding Shift at the click turns the INSTALL click into an uninstall.
        s.modifierKeysChanged (juce::ModifierKeys (uninstall ? juce::ModifierKeys::shiftModifier : 0));
        Access::click (s, "INSTALL"); // the LV2 bundle, selected as it is installed
        ASSERT_FALSE (Access::lastRun (s).failed());
        // The disk shows which mode ran: the LV2 bundle remains after an install and is gone after
        // an uninstall.
        ASSERT_EQ (bundleIn (defaultFolder (2), 2).exists(), !uninstall);

        const auto recorded = recordPaint (s);

        expectDrawnIn (*recorded, "SUCCESS!", noticeBox, juce::Justification::centredBottom, 48.0f,
                       colorLight1);
        expectNotDrawn (*recorded, "FAILED!");
        EXPECT_FALSE (anyDrawnStartsWith (*recorded, "Could not"))
            << drawnStrings (recorded->texts).joinIntoString (" | ");
        expectNotDrawn (*recorded, "SELECT ALL");
    }
}
