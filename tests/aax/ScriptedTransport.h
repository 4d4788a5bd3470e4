/*
 * A test double for the AAX host transport. Each query returns its optional field through
 * `answer`, or fails when the field is empty, and appends its name to `calls`, so tests can set
 * what a host answers and check the order in which the play head asks.
 */
#pragma once

#include "platform/aax/HostTransport.h"

#include <optional>
#include <string>
#include <vector>

/** A host transport answering from fixed values; an empty value makes that query fail.
    Records the order in which the queries were made.
*/
struct ScriptedTransport : vexlo::aax::HostTransport
{
    /* The result returned for every query whose field is empty. */
    static constexpr vexlo::aax::Result failure = 1;

    /* The defaults are tempo 120, meter 4/4, playing, sample 96000 (2 s at 48 kHz) and tick 0. The
       tick rates and the loop start empty, so those queries fail unless a test sets them. */
    std::optional<double> tempo = 120.0;
    std::optional<uint32_t> ticksPerQuarter;
    std::optional<uint32_t> ticksPerBeat;
    std::optional<std::pair<int32_t, int32_t>> meter = std::pair { 4, 4 };
    std::optional<bool> playing = true;
    std::optional<int64_t> samplePosition = 96000;
    std::optional<int64_t> tickPosition = 0;
    struct Loop { bool on; int64_t start, end; };
    std::optional<Loop> loop;

    /* Mutable because the overridden queries are const. */
    mutable std::vector<std::string> calls;

    template <typename T, typename Out>
    vexlo::aax::Result answer (const char* name, const std::optional<T>& value, Out* out) const
    {
        /* The name is recorded before the empty check, so failed queries also appear in `calls`. */
        calls.push_back (name);
        if (! value)
            return failure;
        *out = static_cast<Out> (*value);
        return vexlo::aax::success;
    }

    vexlo::aax::Result GetCurrentTempo (double* v) const override              { return answer ("tempo", tempo, v); }
    vexlo::aax::Result GetTicksPerQuarter (uint32_t* v) const override         { return answer ("ticksPerQuarter", ticksPerQuarter, v); }
    vexlo::aax::Result GetCurrentTicksPerBeat (uint32_t* v) const override     { return answer ("ticksPerBeat", ticksPerBeat, v); }
    vexlo::aax::Result IsTransportPlaying (bool* v) const override             { return answer ("playing", playing, v); }
    vexlo::aax::Result GetCurrentNativeSampleLocation (int64_t* v) const override { return answer ("samplePosition", samplePosition, v); }
    vexlo::aax::Result GetCurrentTickPosition (int64_t* v) const override      { return answer ("tickPosition", tickPosition, v); }

    /* Records `meter` and fills both numerator and denominator, or neither when the meter is
       empty. */
    vexlo::aax::Result GetCurrentMeter (int32_t* n, int32_t* d) const override
    {
        calls.push_back ("meter");
        if (! meter)
            return failure;
        *n = meter->first;
        *d = meter->second;
        return vexlo::aax::success;
    }

    /* Records `loop` and fills the flag and both ends together, or fails when no loop is set. */
    vexlo::aax::Result GetCurrentLoopPosition (bool* on, int64_t* start, int64_t* end) const override
    {
        calls.push_back ("loop");
        if (! loop)
            return failure;
        *on = loop->on;
        *start = loop->start;
        *end = loop->end;
        return vexlo::aax::success;
    }
};
