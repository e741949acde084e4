/*
 * Drives a fixed pool of voices from MIDI on the audio thread, takes new samples from the message
 * thread through a spin-locked pending slot, and publishes playback state through atomics. process
 * adopts any pending sample, then splits the block at each MIDI event: renderSpan renders the
 * voices up to the event and handleEvent applies it, so notes start on their own frame. Note-ons
 * go to glide, mono or poly handling by params, and each of these starts voices through
 * startVoice. Sample handles that voices give up are parked in a retired list, and the next
 * setSample destroys them on its own thread.
 */
#include "engine/SamplerEngine.h"

#include "engine/DspMath.h"

#include <algorithm>
#include <cmath>

namespace kx
{

namespace
{
    // Values of params.glideMode; 0 means no glide and is tested directly in noteOn and noteOff.
    constexpr int glideLegato = 1;
    constexpr int glideAlways = 2;
} // namespace

//==============================================================================
void SamplerEngine::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;

    for (auto& voice : voices)
        voice.prepare (sampleRate);

    // Sized for at least twice the largest block, and never under 8192, so process need not grow
    // it for blocks up to that size.
    pitchRatio.resize ((size_t) std::max (2 * maxBlockSize, 8192));

    // Pitch bends ramp over 10 ms, which is 441 frames at 44.1 kHz; below 100 Hz this becomes 0
    // and pitchBend jumps straight to the new value.
    bendRampSamples = (int) std::floor (0.01 * sampleRate);
    bendCurrent = 0.0;
    bendTarget = 0.0;
    bendCountdown = 0;

    reset();
}

void SamplerEngine::reset()
{
    for (auto& voice : voices)
        voice.stop();

    clearHeldNotes();
    lastNote = -1;
    sampleClock = 0;
    // Far in the past, so the first note after a reset never falls inside the legato window.
    lastNoteOffTime = -1000000;
    activeVoiceCount.store (0);
    publishPlayheads();
}

void SamplerEngine::setSample (SampleDataPtr sample)
{
    // Displaced handles are destroyed when this function returns, after the lock is released, so
    // their freeing happens on this thread.
    SampleDataPtr replacedPending;
    std::array<SampleDataPtr, maxRetiredSamples> toFree;

    {
        const juce::SpinLock::ScopedLockType lock (sampleLock);
        replacedPending = std::move (pendingSample);
        pendingSample = std::move (sample);
        samplePending = true;

        for (int i = 0; i < retiredCount; ++i)
            toFree[(size_t) i] = std::move (retiredSamples[(size_t) i]);

        retiredCount = 0;
    }
}

void SamplerEngine::adoptPendingSample()
{
    // A try-lock: while setSample holds the lock, adoption waits for a later block instead of
    // blocking the audio thread.
    const juce::SpinLock::ScopedTryLockType lock (sampleLock);

    if (! lock.isLocked() || ! samplePending)
        return;

    // The outgoing sample is parked for setSample to free, as long as a slot is left.
    if (currentSample != nullptr && retiredCount < maxRetiredSamples)
        retiredSamples[(size_t) retiredCount++] = std::move (currentSample);

    currentSample = std::move (pendingSample);
    samplePending = false;
}

void SamplerEngine::retire (SampleDataPtr handle)
{
    // A handle that the engine also holds elsewhere is not the last one: dropping it frees nothing,
    // and it would only take a slot that a sample really waiting to be freed may need.
    if (handle == nullptr || handle == currentSample)
        return;

    const juce::SpinLock::ScopedTryLockType lock (sampleLock);

    if (! lock.isLocked())
        return;

    const auto* retiredBegin = retiredSamples.data();
    const auto* retiredEnd = retiredBegin + retiredCount;

    // Duplicates are skipped because several voices may give back the same sample; with a full
    // list or a contended lock, the handle is simply dropped here.
    if (retiredCount < maxRetiredSamples && std::find (retiredBegin, retiredEnd, handle) == retiredEnd)
        retiredSamples[(size_t) retiredCount++] = std::move (handle);
}

void SamplerEngine::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    if (! buffer.hasBeenCleared())
        buffer.clear();

    adoptPendingSample();

    const auto numSamples = buffer.getNumSamples();

    if (numSamples == 0)
        return;

    // Coarse semitones plus fine cents: coarse 2 and fine 50 give 2.5 semitones.
    const auto tune = (double) params.tuneCoarse + (double) params.tuneFine / 100.0;

    if ((int) pitchRatio.size() < numSamples)
        pitchRatio.resize ((size_t) numSamples);

    auto cursor = 0;

    for (const auto metadata : midi)
    {
        // Events are clamped to the block, so cursor never passes its end.
        const auto eventPosition = juce::jlimit (0, numSamples, metadata.samplePosition);

        if (eventPosition > cursor)
        {
            renderSpan (buffer, cursor, eventPosition - cursor, tune);
            cursor = eventPosition;
        }

        // Time counts frames since the last reset, so the legato window works across block
        // boundaries.
        handleEvent (metadata.data, metadata.numBytes, sampleClock + eventPosition);
    }

    if (cursor < numSamples)
        renderSpan (buffer, cursor, numSamples - cursor, tune);

    pitchOffset.store (tune + bendCurrent);
    sampleClock += numSamples;

    activeVoiceCount.store ((int) std::count_if (voices.begin(), voices.end(),
                                                 [] (const SamplerVoice& voice)
                                                 { return voice.isActive(); }));
    publishPlayheads();
}

void SamplerEngine::publishPlayheads() noexcept
{
    // The first active voices, in pool order, fill the slots, and every slot left over is marked
    // -1.
    auto shown = playheads.begin();

    for (const auto& voice : voices)
        if (voice.isActive() && shown != playheads.end())
            (shown++)->store ((float) voice.getPosition(), std::memory_order_relaxed);

    for (; shown != playheads.end(); ++shown)
        shown->store (-1.0f, std::memory_order_relaxed);
}

void SamplerEngine::renderSpan (juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double tune)
{
    fillPitchRatio (startSample, numSamples, tune);

    // Repitching voices render two by two, so that their anti-alias cascades run side by side.
    SamplerVoice* waiting = nullptr;

    for (auto& voice : voices)
    {
        if (! voice.isActive())
            continue;

        // Stretching voices always render alone; pairing applies only to the others, and an odd
        // one left over renders alone after the loop.
        if (voice.isStretching())
            voice.render (buffer, startSample, numSamples, pitchRatio.data());
        else if (waiting == nullptr)
            waiting = &voice;
        else
        {
            SamplerVoice::renderPair (*waiting, voice, buffer, startSample, numSamples, pitchRatio.data());
            waiting = nullptr;
        }
    }

    if (waiting != nullptr)
        waiting->render (buffer, startSample, numSamples, pitchRatio.data());
}

void SamplerEngine::fillPitchRatio (int startSample, int numSamples, double tune)
{
    // Ratios are written at the span's own offset, so once every span is filled the vector holds
    // one ratio per frame of the block.
    auto* ratios = pitchRatio.data() + startSample;
    auto i = 0;

    // During a bend ramp each frame moves bendCurrent by bendStep, and the last frame lands
    // exactly on bendTarget so rounding cannot drift; a 441-frame ramp from 0 to 2 semitones moves
    // about 0.00454 per frame.
    for (; i < numSamples && bendCountdown > 0; ++i)
    {
        if (--bendCountdown == 0)
            bendCurrent = bendTarget;
        else
            bendCurrent += bendStep;

        ratios[i] = (double) (float) semitonesToRatio (bendCurrent + tune);
    }

    // After the ramp, or with no ramp, the rest of the span shares a single ratio.
    if (i < numSamples)
        std::fill (ratios + i, ratios + numSamples, (double) (float) semitonesToRatio (bendTarget + tune));
}

void SamplerEngine::handleEvent (const juce::uint8* data, int numBytes, juce::int64 time)
{
    if (numBytes < 1)
        return;

    // The channel nibble is masked off, so every channel is handled alike; data bytes missing from
    // a short message read as 0.
    const auto type = data[0] & 0xf0;
    const auto first = numBytes > 1 ? data[1] & 0x7f : 0;
    const auto second = numBytes > 2 ? data[2] & 0x7f : 0;

    // A note-on with velocity 0 acts as a note-off; controllers 123 and 120 are all notes off and
    // all sound off; the 14-bit pitch-bend value is low byte first.
    if (type == 0x90 && second > 0)
        noteOn (first, (float) second / 127.0f, time);
    else if (type == 0x80 || type == 0x90)
        noteOff (first, time);
    else if (type == 0xb0 && first == 123)
        allNotesOff();
    else if (type == 0xb0 && first == 120)
        allSoundOff();
    else if (type == 0xe0)
        pitchBend (first | (second << 7));
}

void SamplerEngine::noteOn (int noteNumber, float velocity, juce::int64 time)
{
    // With no sample, note-ons change nothing, including the held-note stack.
    if (currentSample == nullptr)
        return;

    const auto root = rootNote.load();

    if (params.glideMode != 0)
        glideNoteOn (noteNumber, velocity, root, time);
    else if (params.monoMode)
        monoNoteOn (noteNumber, velocity, root);
    else
        polyNoteOn (noteNumber, velocity, root);
}

void SamplerEngine::glideNoteOn (int noteNumber, float velocity, int root, juce::int64 time)
{
    removeHeldNote (noteNumber);
    // The note is removed first so a repeated key moves to the top instead of appearing twice;
    // since notes are 0..127 and unique, the 128-slot stack cannot overflow.
    const auto othersHeld = numHeldNotes > 0;
    heldNotes[(size_t) numHeldNotes++] = noteNumber;

    auto* newest = findNewestVoice();
    auto legato = othersHeld;

    // In legato mode a lone note still slides if it comes within 40 ms of the last release, which
    // is 1920 frames at 48 kHz.
    if (params.glideMode == glideLegato && ! othersHeld && newest != nullptr)
        legato = time - lastNoteOffTime < (juce::int64) std::floor (0.04 * sampleRate);

    const auto target = (double) (noteNumber - root);

    // A legato note starts no voice: it retargets the newest one and kills the rest.
    if (legato && newest != nullptr)
    {
        newest->retarget (noteNumber, target, params, sampleRate);
        killAllExcept (newest);
        lastNote = noteNumber;
        lastPlayedNote.store (noteNumber);
        publishPlayRatio (noteNumber, root);
        return;
    }

    // In always mode a new, non-legato note starts at the last note's pitch and then heads to its
    // own; lastNote of -1 after a reset means no slide.
    const auto startPitch = params.glideMode == glideAlways && lastNote >= 0 ? (double) (lastNote - root) : target;
    killAllExcept (nullptr);
    startVoice (noteNumber, velocity, startPitch, root);
    lastNote = noteNumber;
}

void SamplerEngine::monoNoteOn (int noteNumber, float velocity, int root)
{
    for (auto& voice : voices)
        if (voice.isActive())
            voice.kill();

    startVoice (noteNumber, velocity, (double) (noteNumber - root), root);
}

void SamplerEngine::polyNoteOn (int noteNumber, float velocity, int root)
{
    // Polyphony is params.voices clamped to 1..16, and voices already killed do not count toward
    // it.
    const auto limit = juce::jlimit (1, maxPolyVoices, params.voices);
    auto sounding = (int) std::count_if (voices.begin(), voices.end(), [] (const SamplerVoice& voice)
                                         { return voice.isActive() && ! voice.isKilled(); });

    // Victims are picked one at a time until a slot is free: released voices go before held ones,
    // and among equals the oldest, with the smallest age, goes first. With a limit of 4 and five
    // sounding, two are killed, so the new note makes four.
    for (; sounding >= limit; --sounding)
    {
        SamplerVoice* victim = nullptr;

        for (auto& voice : voices)
        {
            if (! voice.isActive() || voice.isKilled())
                continue;

            if (victim == nullptr
                || (voice.isReleased() && ! victim->isReleased())
                || (voice.isReleased() == victim->isReleased() && voice.getAge() < victim->getAge()))
                victim = &voice;
        }

        victim->kill();
    }

    startVoice (noteNumber, velocity, (double) (noteNumber - root), root);
}

void SamplerEngine::startVoice (int noteNumber, float velocity, double startPitch, int root)
{
    // findFreeVoice always returns a voice, stealing the oldest when none is idle; whatever sample
    // handle it gave up is retired before it restarts.
    auto* voice = findFreeVoice();
    retire (voice->takeSample());
    voice->start (currentSample, noteNumber, velocity, startPitch, (double) (noteNumber - root), params,
                  sampleRate, nextVoiceAge++);

    lastPlayedNote.store (noteNumber);
    lastVelocity.store (velocity);
    publishPlayRatio (noteNumber, root);
}

void SamplerEngine::noteOff (int noteNumber, juce::int64 time)
{
    if (params.glideMode != 0)
    {
        removeHeldNote (noteNumber);
        auto* newest = findNewestVoice();

        // Releasing a key that the newest voice is not playing only removes the key from the
        // stack.
        if (newest == nullptr || newest->getNote() != noteNumber)
            return;

        // With keys still held, the voice returns to the one pressed most recently.
        if (numHeldNotes > 0)
        {
            const auto heldNote = heldNotes[(size_t) numHeldNotes - 1];
            newest->retarget (heldNote, (double) (heldNote - rootNote.load()), params, sampleRate);
            lastNote = heldNote;
            lastPlayedNote.store (heldNote);
        }
        else
        {
            newest->release();
            // Read by glideNoteOn for the legato window.
            lastNoteOffTime = time;
        }

        return;
    }

    for (auto& voice : voices)
    {
        if (! voice.isActive() || voice.isKilled() || voice.isReleased() || voice.getNote() != noteNumber)
            continue;

        // In one-shot mode, a voice whose sample has no loop ignores note-off.
        if (params.oneShot && ! voice.getSample()->hasLoop)
            continue;

        voice.release();
    }
}

void SamplerEngine::allNotesOff()
{
    for (auto& voice : voices)
        if (voice.isActive())
            voice.release();

    clearHeldNotes();
    lastNote = -1;
}

void SamplerEngine::allSoundOff()
{
    for (auto& voice : voices)
        if (voice.isActive())
            voice.kill();

    clearHeldNotes();
    lastNote = -1;
}

void SamplerEngine::pitchBend (int value)
{
    // Maps 0..16383, centred on 8192, to ±pbRange semitones: with a range of 2, 16383 gives about
    // +1.9998 and 0 gives -2.
    const auto semitones = (double) params.pbRange * (double) (value - 8192) / 8192.0;

    // An unchanged target keeps the ramp already running instead of restarting it.
    if (nearlyEqual (semitones, bendTarget))
        return;

    if (bendRampSamples < 1)
    {
        bendCurrent = semitones;
        bendTarget = semitones;
        return;
    }

    bendTarget = semitones;
    bendCountdown = bendRampSamples;
    // The step starts from where the bend is now, so a bend that arrives mid-ramp carries on from
    // there.
    bendStep = (semitones - bendCurrent) / (double) bendRampSamples;
}

SamplerVoice* SamplerEngine::findFreeVoice() noexcept
{
    auto* oldest = &voices.front();

    for (auto& voice : voices)
    {
        if (! voice.isActive())
            return &voice;

        // Ages come from an increasing counter, so the smallest age is the oldest voice.
        if (voice.getAge() < oldest->getAge())
            oldest = &voice;
    }

    return oldest;
}

SamplerVoice* SamplerEngine::findNewestVoice() noexcept
{
    SamplerVoice* newest = nullptr;

    for (auto& voice : voices)
        if (voice.isActive() && ! voice.isKilled() && (newest == nullptr || voice.getAge() > newest->getAge()))
            newest = &voice;

    return newest;
}

void SamplerEngine::killAllExcept (const SamplerVoice* survivor) noexcept
{
    for (auto& voice : voices)
        if (&voice != survivor && voice.isActive() && ! voice.isKilled())
            voice.kill();
}

void SamplerEngine::publishPlayRatio (int noteNumber, int root) noexcept
{
    // The frame rate through the sample is the pitch ratio times the sample's rate over the
    // engine's: an octave up on a 48 kHz sample at 44.1 kHz gives 2 × 48000 / 44100 ≈ 2.177. Its
    // callers run only after noteOn has checked that a sample is present.
    lastPlayRatio.store (semitonesToRatio ((double) (noteNumber - root)) * currentSample->sampleRate / sampleRate);
}

void SamplerEngine::removeHeldNote (int noteNumber) noexcept
{
    auto* end = heldNotes.data() + numHeldNotes;
    auto* found = std::find (heldNotes.data(), end, noteNumber);

    if (found == end)
        return;

    // Later notes shift down to keep press order, which noteOff relies on to find the latest held
    // key.
    std::copy (found + 1, end, found);
    --numHeldNotes;
}

void SamplerEngine::clearHeldNotes() noexcept
{
    numHeldNotes = 0;
}

} // namespace kx
