#include "common/NoXServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// One JUCE initialisation for the whole test process: the main thread is the message thread.
int main (int argc, char** argv)
{
    // A test that wants windows starts its own X server and names it; every other test stays
    // off whatever server happens to be ":0".
    setenv ("DISPLAY", vexlo::test::displayWithoutServer, 0);

    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
