/*
 * Wraps one JACK client opened under an exact name on a named, already running server. Output
 * ports are registered first; activate() then installs process as the real-time callback, which
 * writes every sine from one shared frame counter and clears each MIDI buffer per cycle. Port
 * queries copy JACK's null-terminated name arrays into a StringArray and release them with
 * jack_free.
 */
#include "JackTestClient.h"

#include <jack/midiport.h>

#include <cmath>

JackTestClient::JackTestClient (const juce::String& serverName, const juce::String& clientName)
{
    const auto options = static_cast<jack_options_t> (JackNoStartServer | JackServerName | JackUseExactName);
    // On failure client stays null and openStatus holds JACK's reason; JackUseExactName makes a
    // taken name fail instead of being renamed.
    client = jack_client_open (clientName.toRawUTF8(), options, &openStatus, serverName.toRawUTF8());
}

JackTestClient::~JackTestClient()
{
    if (client != nullptr)
        jack_client_close (client);
}

void JackTestClient::addSineOutput (double frequencyHz, float amplitude)
{
    const auto portName = "out_" + juce::String ((int) sines.size() + 1);
    auto* port = jack_port_register (client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    // The phase step is 2π·f / rate: 1000 Hz at 44100 Hz gives about 0.1425 radians per sample.
    sines.push_back ({ port, juce::MathConstants<double>::twoPi * frequencyHz / jack_get_sample_rate (client), amplitude });
}

void JackTestClient::addMidiOutput()
{
    midiPorts.push_back (jack_port_register (client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
}

bool JackTestClient::activate()
{
    return jack_set_process_callback (client, process, this) == 0 && jack_activate (client) == 0;
}

juce::String JackTestClient::getOutputName (int index) const
{
    return jack_port_name (sines[(size_t) index].port);
}

bool JackTestClient::connect (const juce::String& source, const juce::String& destination)
{
    return jack_connect (client, source.toRawUTF8(), destination.toRawUTF8()) == 0;
}

juce::StringArray JackTestClient::getAllPorts() const
{
    juce::StringArray names;

    if (const char** ports = jack_get_ports (client, nullptr, nullptr, 0))
    {
        for (auto** p = ports; *p != nullptr; ++p)
            names.add (*p);

        jack_free (ports);
    }

    return names;
}

juce::StringArray JackTestClient::getConnections (const juce::String& portName) const
{
    juce::StringArray names;

    if (auto* port = jack_port_by_name (client, portName.toRawUTF8()))
    {
        if (const char** connections = jack_port_get_all_connections (client, port))
        {
            for (auto** c = connections; *c != nullptr; ++c)
                names.add (*c);

            jack_free (connections);
        }
    }

    return names;
}

int JackTestClient::process (jack_nframes_t numFrames, void* self)
{
    auto& owner = *static_cast<JackTestClient*> (self);

    for (const auto& sine : owner.sines)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (sine.port, numFrames));

        for (jack_nframes_t i = 0; i < numFrames; ++i)
            out[i] = sine.amplitude * (float) std::sin (sine.radiansPerSample * (double) (owner.framePosition + (juce::int64) i));
    }

    for (auto* port : owner.midiPorts)
        jack_midi_clear_buffer (jack_port_get_buffer (port, numFrames));

    owner.framePosition += numFrames;
    return 0;
}
