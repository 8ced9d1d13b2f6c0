#include "PanelTestSupport.h"
#include "panels/panel_support.h"

#include <gtest/gtest.h>

namespace
{
// The framework hands links to "xdg-open" through the shell. For the whole test binary a stand-in
// comes first on PATH, so no browser or mail program is started; it notes each link it is given
// in the file named by KV_OPEN_LOG.
class StandInOpener : public testing::Environment
{
public:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("kv-panels-opener", {}, false);
        folder.createDirectory();
        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"${KV_OPEN_LOG:-/dev/null}\"\n", false,
                                false, "\n");
        script.setExecutePermission (true);

        if (auto* path = std::getenv ("PATH"))
            previousPath = path;

        ::setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

private:
    juce::File folder;
    juce::String previousPath;
};

[[maybe_unused]] auto* const standInOpener = testing::AddGlobalTestEnvironment (new StandInOpener);

class SupportLinks : public testing::Test
{
protected:
    void SetUp() override
    {
        log = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("kv-panels-links", ".txt", false);
        ::setenv ("KV_OPEN_LOG", log.getFullPathName().toRawUTF8(), 1);

        screen.setBounds (0, 0, 600, 600);
        screen.addAndMakeVisible (overlay);
        overlay.layoutUnit = 6.0f;
        overlay.settingsPath = "/home/user/Music/Korvane";
        overlay.productName = "Veltrin 2";
        overlay.productVersion = "2.2.0";
        overlay.setBounds (screen.getBounds());
        overlay.setAlwaysOnTop (true);
    }

    void TearDown() override
    {
        ::unsetenv ("KV_OPEN_LOG");
        log.deleteFile();
    }

    void click (juce::Button& button)
    {
        button.triggerClick();
        runQueuedMessages();
    }

    // The opener runs detached from the test, so its lines arrive a little later.
    juce::StringArray waitForLinks (int count)
    {
        juce::StringArray links;

        for (int i = 0; i < 1000; ++i)
        {
            const auto text = log.loadFileAsString();
            links = juce::StringArray::fromLines (text.trimEnd());
            links.removeEmptyStrings();

            if (links.size() >= count && text.endsWithChar ('\n'))
                break;

            juce::Thread::sleep (10);
        }

        return links;
    }

    juce::File log;
    RecordingParent screen;
    panel_support overlay;
};

juce::String escaped (const juce::String& text)
{
    return juce::URL::addEscapeChars (text, true, true);
}

bool hasHardwareLine()
{
    return juce::File ("/proc/cpuinfo").loadFileAsString().contains ("\nHardware");
}

// Takes the expected parts off the front of the link one after another.
void expectParts (juce::String link, const std::vector<juce::String>& parts)
{
    for (const auto& part : parts)
    {
        ASSERT_TRUE (link.startsWith (part)) << "expected  " << part << "\nfound     " << link;
        link = link.substring (part.length());
    }

    EXPECT_TRUE (link.isEmpty()) << "left over: " << link;
}

struct MailCase
{
    std::string name, version; // UTF-8
    const char* subject;
    const char* productLine;
};

const MailCase mailCases[] = {
    {"Veltrin 2", "2.2.0", "Veltrin%202%20help", "Product%3A%20Veltrin%202%202.2.0%0A"},
    // Unreserved signs and brackets stay; signs that could end the parameter are escaped.
    {"Veltrin 2", "2.2.0-beta_(x)~&=?#+", "Veltrin%202%20help",
     "Product%3A%20Veltrin%202%202.2.0-beta_(x)~%26%3D%3F%23%2B%0A"},
    // Each byte of a sign outside ASCII is escaped on its own.
    {"Veltrin \xc3\xa9", "1,0 $%", "Veltrin%20%C3%A9%20help",
     "Product%3A%20Veltrin%20%C3%A9%201%2C0%20%24%25%0A"},
};
} // namespace

TEST_F (SupportLinks, MailHandsThePrefilledLinkToTheDesktopExactly)
{
    for (const auto& mail : mailCases)
    {
        SCOPED_TRACE (mail.version);
        log.deleteFile();
        overlay.productName = juce::String::fromUTF8 (mail.name.c_str());
        overlay.productVersion = juce::String::fromUTF8 (mail.version.c_str());

        click (*overlay.mailButton);
        const auto links = waitForLinks (1);
        ASSERT_EQ (links.size(), 1);

        const auto device = juce::SystemStats::getDeviceDescription();
        expectParts (
            links[0],
            {
                juce::String ("mailto:support@korvane.com?subject=") + mail.subject + "&body=",
                mail.productLine,
                "Operating%20System%3A%20Linux%0A",
                escaped ("Device: " + device + "\n"),
                escaped ("CPU: " + juce::SystemStats::getCpuModel() + "\n"),
                "%0A",
                "Your%20problem%2C%20and%20the%20steps%20to%20recreate%20it%2C%20if%20possible%3A%0A",
            });

        if (!hasHardwareLine())
            EXPECT_TRUE (links[0].contains ("%0ADevice%3A%20%0ACPU%3A%20"));

        // Nothing in the body can end it early or start another parameter.
        const auto body = links[0].fromFirstOccurrenceOf ("&body=", false, false);
        EXPECT_TRUE (
            body.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%_-.~()"))
            << body;
    }
}

TEST_F (SupportLinks, EveryMailClickOpensAnotherLink)
{
    click (*overlay.mailButton);
    click (*overlay.mailButton);

    const auto links = waitForLinks (2);
    ASSERT_EQ (links.size(), 2);
    EXPECT_EQ (links[0], links[1]);
    EXPECT_TRUE (links[0].startsWith ("mailto:support@korvane.com?subject=Veltrin%202%20help&body="));
    EXPECT_EQ (overlay.getParentComponent(), &screen);
}

TEST_F (SupportLinks, DiscordHandsTheInviteToTheDesktop)
{
    click (*overlay.discordButton);

    const auto links = waitForLinks (1);
    ASSERT_EQ (links.size(), 1);
    EXPECT_EQ (links[0], "https://discord.gg/korvane");
    EXPECT_EQ (overlay.getParentComponent(), &screen);
}

TEST_F (SupportLinks, ButtonsAreToldApartByTheirExactNames)
{
    // A name that differs only in case matches nothing: no link, and the overlay stays.
    overlay.discordButton->setName ("discord");
    overlay.closeButton->setName ("x");
    click (*overlay.discordButton);
    click (*overlay.closeButton);
    EXPECT_EQ (overlay.getParentComponent(), &screen);

    // The names decide, not which button it is.
    overlay.mailButton->setName ("DISCORD");
    click (*overlay.mailButton);

    const auto links = waitForLinks (1);
    juce::Thread::sleep (300);
    EXPECT_EQ (waitForLinks (1), links);
    ASSERT_EQ (links.size(), 1);
    EXPECT_EQ (links[0], "https://discord.gg/korvane");
}
