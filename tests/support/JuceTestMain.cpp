#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Every test binary runs with the framework's GUI support set up, as the program does.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
