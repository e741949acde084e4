#pragma once

namespace kx
{

/** One block's worth of sampler parameters, copied in by the engine's owner before each block. */
struct SamplerParams
{
    float attack = 1.0f;
    float decay = 500.0f;
    float sustain = 1.0f;
    float release = 200.0f;
    int tuneCoarse = 0;
    float tuneFine = 0.0f;
    int pbRange = 2;
    int glideMode = 0;
    float glideTime = 200.0f;
    bool dropOn = false;
    int dropSemis = 12;
    float dropTime = 300.0f;
    bool monoMode = false;
    int voices = 8;
    float velSens = 1.0f;
    bool oneShot = false;
    bool stretchMode = false;
};

} // namespace kx
