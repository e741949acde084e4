/*
 * Tests three pieces that feed notes into the processor. ScreenNoteQueue is a fixed-capacity ring
 * that notes are pushed into and drained from as MIDI. HeldNotes tracks which of the 128 notes are
 * down by reading a MidiBuffer. The processor plays queued screen notes beside the host's MIDI.
 * eventsIn turns a drained buffer into note/velocity pairs. The fixture prepares a processor and
 * gives its engine a sine sample, so the processor tests can check the sound, the voices and the
 * held state, and can confirm that merging queued notes neither allocates nor frees memory.
 */
#include "plugin/PluginProcessor.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using kx::KestrixProcessor;
using kx::ScreenNoteQueue;

// A note-off is stored with velocity 0, so on and off events compare in a single field.
struct Event
{
    int note;
    int velocity;
};

std::vector<Event> eventsIn (const juce::MidiBuffer& midi)
{
    std::vector<Event> events;
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        // Every drained note is stamped at sample position 0 of the block.
        EXPECT_EQ (metadata.samplePosition, 0);
        // A note-off is recorded as velocity 0, the same as a note-on with velocity zero.
        events.push_back ({ message.getNoteNumber(), message.isNoteOn() ? message.getVelocity() : 0 });
    }
    return events;
}

TEST (ScreenNoteQueue, HandsOverNotesInOrderAndRefusesWhatItCannotHold)
{
    ScreenNoteQueue queue;
    juce::MidiBuffer midi;

    EXPECT_TRUE (queue.push (60, 1.0f));
    EXPECT_TRUE (queue.push (64, 0.5f));
    // A velocity of 0.0 is queued as a release; the drained event carries velocity 0.
    EXPECT_TRUE (queue.push (60, 0.0f));
    // Only notes 0–127 are accepted; 128 and -1 are refused and never reach the buffer.
    EXPECT_FALSE (queue.push (128, 1.0f));
    EXPECT_FALSE (queue.push (-1, 1.0f));

    queue.drainInto (midi);
    const auto events = eventsIn (midi);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].note, 60);
    // Float velocities scale to MIDI: 1.0 becomes 127 and 0.5 becomes 64.
    EXPECT_EQ (events[0].velocity, 127);
    EXPECT_EQ (events[1].note, 64);
    EXPECT_EQ (events[1].velocity, 64);
    EXPECT_EQ (events[2].note, 60);
    EXPECT_EQ (events[2].velocity, 0);

    midi.clear();
    // A second drain adds nothing, because draining empties the queue.
    queue.drainInto (midi);
    EXPECT_TRUE (midi.isEmpty());

    // Full: the note that does not fit is dropped, and draining makes room again, across the wrap.
    for (int i = 0; i < ScreenNoteQueue::capacity; ++i)
        ASSERT_TRUE (queue.push (i % 128, 1.0f)) << i;
    EXPECT_FALSE (queue.push (1, 1.0f));

    queue.drainInto (midi);
    EXPECT_EQ (midi.getNumEvents(), ScreenNoteQueue::capacity);
    // The last drained note is (capacity - 1) % 128, which shows that order holds all the way to
    // the end of a full ring.
    EXPECT_EQ (eventsIn (midi).back().note, (ScreenNoteQueue::capacity - 1) % 128);
    EXPECT_TRUE (queue.push (1, 1.0f));
}

TEST (HeldNotes, FollowsOnOffAndAllNotesOffAndIgnoresLongEvents)
{
    kx::HeldNotes held;
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 0, 1.0f), 0);
    // Notes on other channels count too: note 64 on channel 2 is held.
    midi.addEvent (juce::MidiMessage::noteOn (2, 64, 1.0f), 3);
    midi.addEvent (juce::MidiMessage::noteOn (1, 127, 1.0f), 5);
    midi.addEvent (juce::MidiMessage::noteOn (1, 31, 1.0f), 5);
    // Note 31 goes on and off within the same buffer, so it ends up not held.
    midi.addEvent (juce::MidiMessage::noteOff (1, 31), 6);
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    // A twelve-byte SysEx sits in the buffer and must leave the held state untouched.
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 7);
    held.follow (midi);

    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (held.isHeld (note), note == 0 || note == 64 || note == 127) << note;
    // An out-of-range note reads as not held instead of failing.
    EXPECT_FALSE (held.isHeld (128));

    // A note-on of velocity zero is a release.
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 0), 0);
    held.follow (midi);
    EXPECT_FALSE (held.isHeld (64));
    EXPECT_TRUE (held.isHeld (127));

    midi.clear();
    // All-notes-off clears every held note at once.
    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    held.follow (midi);
    EXPECT_FALSE (held.isHeld (0));
    EXPECT_FALSE (held.isHeld (127));
}

class ProcessorScreenNotes : public ::testing::Test
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;

    // Stereo, one-second 330 Hz sample at amplitude 0.8, so any sounding voice produces a clear
    // peak.
    ProcessorScreenNotes()
    {
        processor.prepareToPlay (sampleRate, blockSize);
        processor.engine.setSample (kx::test::makeSineSample (2, (int) sampleRate, sampleRate, 330.0, 0.8f));
    }

    // Runs one block through the processor and returns the peak of channel 0; the same buffer is
    // reused across calls.
    float play (juce::MidiBuffer& midi)
    {
        processor.processBlock (block, midi);
        return block.getMagnitude (0, blockSize);
    }

    // Returns the first active voice playing note, or nullptr when no voice does, so callers can
    // check its release state.
    const kx::SamplerVoice* voiceOf (int note) const
    {
        for (int i = 0; i < kx::SamplerEngine::numVoices; ++i)
            if (const auto& voice = processor.engine.getVoice (i); voice.isActive() && voice.getNote() == note)
                return &voice;
        return nullptr;
    }

    KestrixProcessor processor;
    juce::AudioBuffer<float> block { 2, blockSize };
};

TEST_F (ProcessorScreenNotes, QueuedNotesSoundBesideTheHostsAndOnlyTheHostsAreShownAsHeld)
{
    juce::MidiBuffer hostMidi;
    // With no notes from either source, the output is silent.
    EXPECT_EQ (play (hostMidi), 0.0f);

    ASSERT_TRUE (processor.screenNotes.push (60, 0.8f));
    hostMidi.addEvent (juce::MidiMessage::noteOn (1, 67, 0.8f), 10);
    EXPECT_GT (play (hostMidi), 0.1f);
    // Two voices: screen note 60 and host note 67 sound together in one block.
    EXPECT_EQ (processor.engine.activeVoiceCount.load(), 2);
    // heldNotes follows only the host's MIDI, so the queued note 60 is not shown as held.
    EXPECT_FALSE (processor.heldNotes.isHeld (60));
    EXPECT_TRUE (processor.heldNotes.isHeld (67));

    // The host's buffer is its own: screen notes are played, not written into it.
    EXPECT_EQ (hostMidi.getNumEvents(), 1);

    // A velocity-zero push releases the screen note's voice, while the host's note keeps playing.
    ASSERT_TRUE (processor.screenNotes.push (60, 0.0f));
    hostMidi.clear();
    play (hostMidi);
    ASSERT_NE (voiceOf (60), nullptr);
    EXPECT_TRUE (voiceOf (60)->isReleased());
    ASSERT_NE (voiceOf (67), nullptr);
    EXPECT_FALSE (voiceOf (67)->isReleased());

    hostMidi.addEvent (juce::MidiMessage::noteOff (1, 67), 0);
    // Up to 200 blocks of 256 samples (about 1.07 s) for both voices to finish their release.
    for (int i = 0; i < 200 && processor.engine.activeVoiceCount.load() > 0; ++i)
    {
        play (hostMidi);
        hostMidi.clear();
    }
    EXPECT_EQ (processor.engine.activeVoiceCount.load(), 0);
    EXPECT_FALSE (processor.heldNotes.isHeld (67));
}

// Counts heap traffic while queued notes are merged with host MIDI; both counts must stay at zero.
TEST_F (ProcessorScreenNotes, PlayingQueuedNotesNeitherAllocatesNorFrees)
{
    juce::MidiBuffer hostMidi;
    hostMidi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), 0);
    hostMidi.addEvent (juce::MidiMessage::noteOff (1, 48), 100);

    const kx::test::ScopedAllocationCounter counter;
    for (int round = 0; round < 40; ++round)
    {
        // A full ring some rounds: the merge must fit a whole one beside the host's events.
        const auto count = round % 10 == 0 ? ScreenNoteQueue::capacity : 2;
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (processor.screenNotes.push (50 + (round + i) % 24, i % 2 == 0 ? 0.9f : 0.0f));

        play (hostMidi);
    }

    EXPECT_EQ (counter.getAllocations(), 0u);
    EXPECT_EQ (counter.getDeallocations(), 0u);
}

} // namespace
