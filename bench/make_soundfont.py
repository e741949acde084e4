#!/usr/bin/env python3
"""Wraps a 16-bit mono WAV into a SoundFont 2 file with one sample, one instrument and one preset
spanning every key, rooted at the given MIDI note, for the comparison in compare.sh."""

import struct
import sys
import wave


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def listChunk(kind, chunks):
    return chunk(b"LIST", kind + b"".join(chunks))


def name20(text):
    return text.encode("ascii")[:19].ljust(20, b"\0")


def generator(operator, amount):
    return struct.pack("<Hh", operator, amount)


def generatorRange(operator, low, high):
    return struct.pack("<HBB", operator, low, high)


KEY_RANGE, INSTRUMENT, SAMPLE_ID, SAMPLE_MODES, OVERRIDING_ROOT_KEY = 43, 41, 53, 54, 58


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_soundfont.py IN.wav ROOT_NOTE OUT.sf2")

    with wave.open(sys.argv[1], "rb") as source:
        if source.getnchannels() != 1 or source.getsampwidth() != 2:
            sys.exit("the WAV must be 16-bit mono")
        rate = source.getframerate()
        frames = source.readframes(source.getnframes())

    root = int(sys.argv[2])
    numFrames = len(frames) // 2
    # Every sample is followed by 46 zero frames.
    smpl = frames + b"\0" * (2 * 46)

    info = listChunk(b"INFO", [
        chunk(b"ifil", struct.pack("<HH", 2, 1)),
        chunk(b"isng", b"EMU8000\0"),
        chunk(b"INAM", b"Kestrix comparison\0\0"),
    ])
    sdta = listChunk(b"sdta", [chunk(b"smpl", smpl)])

    # Each list ends with a terminal record, which the previous record's index range points to.
    phdr = struct.pack("<20sHHHIII", name20("Token"), 0, 0, 0, 0, 0, 0) + struct.pack("<20sHHHIII", name20("EOP"), 0, 0, 1, 0, 0, 0)
    pbag = struct.pack("<HH", 0, 0) + struct.pack("<HH", 1, 0)
    pmod = b"\0" * 10
    pgen = generator(INSTRUMENT, 0) + generator(0, 0)
    inst = struct.pack("<20sH", name20("Token"), 0) + struct.pack("<20sH", name20("EOI"), 1)
    ibag = struct.pack("<HH", 0, 0) + struct.pack("<HH", 4, 0)
    imod = b"\0" * 10
    igen = (generatorRange(KEY_RANGE, 0, 127) + generator(OVERRIDING_ROOT_KEY, root) + generator(SAMPLE_MODES, 0)
            + generator(SAMPLE_ID, 0) + generator(0, 0))
    loopStart, loopEnd = 8, max(numFrames - 8, 9)
    shdr = (struct.pack("<20sIIIIIBbHH", name20("Token"), 0, numFrames, loopStart, loopEnd, rate, root, 0, 0, 1)
            + struct.pack("<20sIIIIIBbHH", name20("EOS"), 0, 0, 0, 0, 0, 0, 0, 0, 0))
    pdta = listChunk(b"pdta", [chunk(b"phdr", phdr), chunk(b"pbag", pbag), chunk(b"pmod", pmod), chunk(b"pgen", pgen),
                               chunk(b"inst", inst), chunk(b"ibag", ibag), chunk(b"imod", imod), chunk(b"igen", igen),
                               chunk(b"shdr", shdr)])

    with open(sys.argv[3], "wb") as out:
        out.write(chunk(b"RIFF", b"sfbk" + info + sdta + pdta))


if __name__ == "__main__":
    main()
