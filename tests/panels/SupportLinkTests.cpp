#include "PanelTestSupport.h"
#include "panels/panel_support.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
// A folder of this process alone: test processes run side by side, so the name must be taken
// atomically, and no other process may remove it while the tests here still use it.
juce::File makeOwnTempFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (prefix + "-XXXXXX")
                       .getFullPathName()
                       .toStdString();

    if (::mkdtemp (pattern.data()) == nullptr)
        return {};

    return juce::File (juce::String (pattern));
}

// The processes this one has started and not yet waited for. Every link handed to the desktop starts
// one detached opener; with this process the reaper of its orphaned descendants (see SetUpTestSuite),
// that opener becomes its child and stays one until waited for, counted the moment the click returns.
int countChildProcesses()
{
    const auto self = juce::String (::getpid());
    int count = 0;

    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        if (!entry.getFile().getFileName().containsOnly ("0123456789"))
            continue;

        // The parent's id follows the state, after the command name (which may hold spaces and brackets).
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields =
            juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        if (fields.size() > 1 && fields[1] == self)
            ++count;
    }

    return count;
}

// The framework hands links to "xdg-open" through the shell. While these tests run, a stand-in comes
// first on PATH, so no browser or mail program is started; it writes each link it is given into a
// file of its own in the folder named by KV_OPEN_DIR, under a hidden name first and renamed once
// complete, so a reader never sees half a link and no two links share a file.
const char* const standInOpener = R"(#!/bin/sh
[ -d "$KV_OPEN_DIR" ] || exit 0
part=$(mktemp "$KV_OPEN_DIR/.part-XXXXXX") || exit 0
printf '%s\n' "$@" > "$part"
mv "$part" "$KV_OPEN_DIR/${part##*/.part-}.link"
)";

class SupportLinks : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Counting the openers relies on finished children staying until someone waits for them,
        // and on detached openers coming back to this process rather than to the system.
        std::signal (SIGCHLD, SIG_DFL);
        ::prctl (PR_SET_CHILD_SUBREAPER, 1);

        folder = makeOwnTempFolder ("kv-panels-links");
        const auto opener = folder.getChildFile ("xdg-open");
        opener.replaceWithText (standInOpener, false, false, "\n");
        opener.setExecutePermission (true);

        if (auto* path = std::getenv ("PATH"))
            previousPath = path;

        ::setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    static void TearDownTestSuite()
    {
        ::setenv ("PATH", previousPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    void SetUp() override
    {
        ASSERT_TRUE (folder.getChildFile ("xdg-open").existsAsFile());
        received = folder.getChildFile ("received");
        ASSERT_TRUE (received.createDirectory().wasOk());
        ::setenv ("KV_OPEN_DIR", received.getFullPathName().toRawUTF8(), 1);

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
        ::unsetenv ("KV_OPEN_DIR");
        received.deleteRecursively();
    }

    // Clicks and tells how many links the click handed to the desktop.
    int click (juce::Button& button)
    {
        const auto before = countChildProcesses();
        button.triggerClick();
        runQueuedMessages();
        return countChildProcesses() - before;
    }

    juce::Array<juce::File> linkFiles() const
    {
        return received.findChildFiles (juce::File::findFiles, false, "*.link");
    }

    // The opener runs detached from the test, so its files arrive later, much later on a busy machine.
    // Returns the links received (in no particular order) once there are as many as expected, or
    // whatever has arrived by the deadline.
    juce::StringArray waitForLinks (int count) const
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;

        while (linkFiles().size() < count && juce::Time::getMillisecondCounterHiRes() < deadline)
            juce::Thread::sleep (10);

        juce::StringArray links;

        for (const auto& file : linkFiles())
        {
            const auto text = file.loadFileAsString();
            EXPECT_TRUE (text.endsWithChar ('\n')) << text;
            links.add (text.dropLastCharacters (1));
        }

        return links;
    }

    void forgetLinks() const
    {
        for (const auto& file : linkFiles())
            file.deleteFile();
    }

    inline static juce::File folder;
    inline static juce::String previousPath;
    juce::File received;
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
        forgetLinks();
        overlay.productName = juce::String::fromUTF8 (mail.name.c_str());
        overlay.productVersion = juce::String::fromUTF8 (mail.version.c_str());

        ASSERT_EQ (click (*overlay.mailButton), 1);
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
    EXPECT_EQ (click (*overlay.mailButton), 1);
    EXPECT_EQ (click (*overlay.mailButton), 1);

    const auto links = waitForLinks (2);
    ASSERT_EQ (links.size(), 2);
    EXPECT_EQ (links[0], links[1]);
    EXPECT_TRUE (links[0].startsWith ("mailto:support@korvane.com?subject=Veltrin%202%20help&body="));
    EXPECT_EQ (overlay.getParentComponent(), &screen);
}

TEST_F (SupportLinks, DiscordHandsTheInviteToTheDesktop)
{
    EXPECT_EQ (click (*overlay.discordButton), 1);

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
    EXPECT_EQ (click (*overlay.discordButton), 0);
    EXPECT_EQ (click (*overlay.closeButton), 0);
    EXPECT_EQ (overlay.getParentComponent(), &screen);

    // The names decide, not which button it is.
    overlay.mailButton->setName ("DISCORD");
    EXPECT_EQ (click (*overlay.mailButton), 1);

    const auto links = waitForLinks (1);
    ASSERT_EQ (links.size(), 1);
    EXPECT_EQ (links[0], "https://discord.gg/korvane");
}
