#!/usr/bin/env python3
"""Writes the comparison's inputs into a folder: token.wav (2 s of 16-bit mono at 44.1 kHz, a tone
with overtones and a little noise) and three type-0 MIDI files at 480 ticks per quarter and 120
beats per minute (1 tick = 1/960 s): dense.mid (16 notes struck again every 10 ms for 10 s),
scale.mid (a chromatic scale, one note at a time) and note.mid (one note of one second)."""

import math
import random
import struct
import sys
import wave

TICKS_PER_SECOND = 960


def variableLength(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, 0x80 | (value & 0x7F))
        value >>= 7
    return bytes(out)


def writeMidi(path, events):
    """events: (seconds, status, data1, data2); note-offs sort before note-ons at one time."""
    events = sorted(events, key=lambda e: (e[0], e[1] & 0xF0 == 0x90))
    track = bytearray(variableLength(0) + b"\xff\x51\x03" + (500000).to_bytes(3, "big"))
    now = 0
    for seconds, status, first, second in events:
        tick = round(seconds * TICKS_PER_SECOND)
        track += variableLength(tick - now) + bytes([status, first, second])
        now = tick
    track += variableLength(0) + b"\xff\x2f\x00"
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)


def writeToken(path):
    rate, seconds = 44100, 2.0
    noise = random.Random(3)
    frames = bytearray()
    for i in range(int(rate * seconds)):
        t = i / rate
        value = 0.5 * math.sin(2 * math.pi * 261.63 * t) + 0.2 * math.sin(2 * math.pi * 523.25 * t)
        value = value * math.exp(-0.4 * t) + 0.05 * (noise.random() - 0.5)
        frames += struct.pack("<h", int(max(-1.0, min(1.0, value)) * 32000))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(bytes(frames))


def main():
    folder = sys.argv[1]
    writeToken(folder + "/token.wav")

    dense = []
    for strike in range(1000):
        at = strike * 0.010
        for voice in range(16):
            note = 36 + (voice * 5 + strike * 7) % 48
            dense.append((at, 0x90, note, 70 + voice * 3))
            dense.append((at + 0.009, 0x80, note, 0))
    writeMidi(folder + "/dense.mid", dense)

    scale = []
    for step in range(25):
        scale.append((step * 0.25, 0x90, 48 + step, 100))
        scale.append((step * 0.25 + 0.24, 0x80, 48 + step, 0))
    writeMidi(folder + "/scale.mid", scale)

    writeMidi(folder + "/note.mid", [(0.0, 0x90, 60, 100), (1.0, 0x80, 60, 0)])


if __name__ == "__main__":
    main()
