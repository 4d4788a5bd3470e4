#pragma once

#include "JackServer.h"
#include "JackTestClient.h"
#include "RecorderTestEnvironment.h"

#include "processor/VexloAudioRecorder.h"

#include <gtest/gtest.h>

#include <memory>

/** Ports on the server that belong to neither of the given clients. */
inline juce::StringArray portsOutside (const JackTestClient& client, const juce::StringArray& clientNames)
{
    juce::StringArray others;

    for (const auto& port : client.getAllPorts())
        if (! clientNames.contains (port.upToFirstOccurrenceOf (":", false, false)))
            others.add (port);

    return others;
}

/** A test with its own JACK server (two capture channels) and a source client playing two
    different sines, ready to be connected into the recorder's device.
*/
class JackRecorderTest : public ::testing::Test
{
protected:
    static constexpr double firstFrequency = 1000.0;
    static constexpr float firstAmplitude = 0.5f;
    static constexpr double secondFrequency = 3100.0;
    static constexpr float secondAmplitude = 0.25f;
    static constexpr double deviceRate = JackServer::sampleRate;

    void SetUp() override
    {
        server = std::make_unique<JackServer> (environment.getJackServerName(), 2, environment.getFolder().getChildFile ("jackd.log"));
        ASSERT_TRUE (server->isReady()) << environment.getFolder().getChildFile ("jackd.log").loadFileAsString();

        source = std::make_unique<JackTestClient> (environment.getJackServerName(), "vexlo-test-source");
        ASSERT_TRUE (source->isOpen()) << "JACK status 0x" << std::hex << source->getOpenStatus();
        source->addSineOutput (firstFrequency, firstAmplitude);
        source->addSineOutput (secondFrequency, secondAmplitude);
        ASSERT_TRUE (source->activate());
    }

    /** The recorder's JACK input for a device channel. JUCE's device connects its first input
        to the device's first capture port when it opens; its other inputs belong to the same client.
    */
    juce::String recorderInput (int channel) const
    {
        const auto connections = source->getConnections ("system:capture_1");
        return connections.isEmpty() ? juce::String()
                                     : connections[0].upToFirstOccurrenceOf (":", false, false) + ":in_" + juce::String (channel + 1);
    }

    /** Plays one of the source's sines into one of the recorder's inputs (alongside the silent
        capture port already there).
    */
    bool feed (int sourceOutput, int recorderChannel)
    {
        const auto destination = recorderInput (recorderChannel);
        return destination.isNotEmpty() && source->connect (source->getOutputName (sourceOutput), destination);
    }

    /** Ports on the server that belong to neither the server nor the source: the recorder's. */
    juce::StringArray portsOutside() const
    {
        return ::portsOutside (*source, { "system", "vexlo-test-source" });
    }

    RecorderTestEnvironment environment;
    std::unique_ptr<JackServer> server;
    std::unique_ptr<JackTestClient> source;
};
