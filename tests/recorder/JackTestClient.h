#pragma once

#include <juce_core/juce_core.h>

#include <jack/jack.h>

#include <vector>

/** A JACK client of the test's own on a named server. Its audio outputs play steady sines (each
    its own frequency and amplitude, with a sample-exact phase), so a recording of them can be
    checked sample by sample; a MIDI output stands for a device that has no audio to offer.
*/
class JackTestClient
{
public:
    JackTestClient (const juce::String& serverName, const juce::String& clientName);
    ~JackTestClient();

    bool isOpen() const noexcept { return client != nullptr; }

    /** JACK's status bits from opening the client, for failure messages. */
    int getOpenStatus() const noexcept { return (int) openStatus; }

    /** Registers the next audio output "out_<n>"; call before activate(). */
    void addSineOutput (double frequencyHz, float amplitude);

    /** Registers a MIDI output "midi_out"; call before activate(). */
    void addMidiOutput();

    bool activate();

    juce::String getOutputName (int index) const;

    bool connect (const juce::String& source, const juce::String& destination);

    /** Full names of every port on the server. */
    juce::StringArray getAllPorts() const;

    /** Full names of the ports connected to the given port. */
    juce::StringArray getConnections (const juce::String& portName) const;

private:
    struct Sine
    {
        jack_port_t* port = nullptr;
        double radiansPerSample = 0.0;
        float amplitude = 0.0f;
    };

    static int process (jack_nframes_t numFrames, void* self);

    jack_status_t openStatus {};
    jack_client_t* client = nullptr;
    std::vector<Sine> sines;
    std::vector<jack_port_t*> midiPorts;
    juce::int64 framePosition = 0; // only touched by the process callback once active
};
