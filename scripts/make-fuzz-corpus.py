#!/usr/bin/env python3
"""Writes the seed corpus of the host-action fuzz target (tests/fuzz/corpus).

Each seed is the first effect's hostParam followed by a short, well-formed
session of host actions in the byte encoding the target reads: one action
code byte, then the action's arguments in the order the action consumes them
(tests/fuzz/FuzzSession.cpp, tests/fuzz/FuzzBlocks.cpp). The action codes and
the largest block count come from the target's headers
(tests/fuzz/FuzzActions.h, tests/fuzz/FuzzInput.h), the frequency limits
from the host's reference library. Values go in raw form (selector byte 255,
then the little-endian bytes), so a seed reads the same whatever the tables
of special values hold. QUIVLET_FUZZ_TRACE=1 makes the replay driver list
the actions it decodes.

Run from the repository root: python3 scripts/make-fuzz-corpus.py
The seeds are committed; rerun this after changing the encoding.
"""
import enum
import os
import re
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
RAW = b"\xff"


def read_source(*parts):
    """The path and text of a file of the tree."""
    path = os.path.join(ROOT, *parts)
    with open(path, encoding="utf-8") as source:
        return path, source.read()


def header_constant(parts, name):
    """A numeric constant `name = value;` of a header, as written there."""
    path, text = read_source(*parts)
    match = re.search(r"\b" + name + r"\s*=\s*([0-9.eE+-]+);", text)
    if match is None:
        sys.exit(f"{path}: no constant {name}")
    return float(match.group(1))


def read_actions():
    """The target's actions and their codes, from its X(kName, code) list,
    named without the k."""
    path, text = read_source("tests", "fuzz", "FuzzActions.h")
    found = re.findall(r"^\s*X\(k(\w+), (\d+)\)", text, re.MULTILINE)
    if not found:
        sys.exit(f"{path}: no X(kName, code) lines")
    return enum.IntEnum("Action", [(name, int(code)) for name, code in found])


# The frequency limits, Hz.
LOWEST_FREQUENCY = header_constant(("host", "reference", "PitchRules.h"), "kLowestFrequency")
HIGHEST_FREQUENCY = header_constant(("host", "reference", "PitchRules.h"), "kHighestFrequency")
# The largest block count the target sends.
MAX_COUNT = int(header_constant(("tests", "fuzz", "FuzzInput.h"), "kMaxCount"))
# The action codes (the target takes a code byte modulo its kActionCodes).
Action = read_actions()


def u8(v):
    return bytes([v & 0xFF])


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return RAW + struct.pack("<i", v)


def f64(v):
    return RAW + struct.pack("<d", v)


def flags(v):
    return RAW + u32(v)


def count(n):
    """A Process block's count: its selector byte, then raw bytes if any."""
    if 0 <= n <= 31:
        return u8(n << 3)
    if n == MAX_COUNT:
        return u8(1)
    if n < 0:
        return u8({-1: 2, -2: 10, -8192: 18, -(2**31): 26}[n])
    if n <= 128:
        return u8(4) + u16(n)  # two raw bytes modulo 129
    assert n <= MAX_COUNT
    return u8(9) + u16(n)  # two raw bytes modulo MAX_COUNT + 1


def constant(value):
    """An input buffer holding one value."""
    return u8(0) + f64(value)


def generated(seed, raw=b"", moderate=True):
    """An input buffer from raw bytes, continued by the generator."""
    return u8(1 if moderate else 2) + u8(len(raw)) + raw + u32(seed)


def block(n, phase, ampl, out_fill=0xA5):
    """The arguments of one block after its flags, count and shape."""
    records = b""
    for _ in range(2):  # phase, ampl: flags, unread word, count (not read)
        records += u32(0x20) + u32(0) + i32(n)
    # then the output's unread word, Process's reserved word and whether to
    # run the baseline build of the kernel on the block too (1: yes)
    return u8(out_fill) + phase + ampl + records + u32(0) + u32(0) + u8(1)


def process(fmt, n, phase, ampl, shape=0, out_fill=0xA5):
    return u8(Action.Process) + flags(fmt) + u8(shape) + count(n) + block(n, phase, ampl, out_fill)


def cycle(fmt, blocks):
    """A run of blocks in one format: blocks is a list of (count, phase, ampl),
    each count at most 128."""
    data = u8(Action.ProcessCycle) + flags(fmt) + u8(len(blocks) - 1)
    for n, phase, ampl in blocks:
        assert 0 <= n <= 128
        data += u16(n) + block(n, phase, ampl)
    return data


def reset():
    return u8(Action.Reset)


def set_mute(value, read_back=0):
    return u8(Action.SetProperty) + u8(1) + bytes(60) + u8(1) + i32(value) + u8(read_back) + u32(0)


def set_frequency(value, read_back=0):
    return u8(Action.SetProperty) + u8(2) + bytes(60) + u8(1) + f64(value) + u8(read_back) + u32(0)


def set_pitch(octave, semitone, cents, read_back=0):
    data = u8(Action.SetProperty) + u8(3) + bytes(60)
    for v in (octave, semitone, cents):
        data += u8(1) if v is None else u8(0) + f64(v)  # None: the stored value again
    return data + u8(read_back) + u32(0)


def set_pin_type(fmt, read_back=0):
    return u8(Action.SetProperty) + u8(0) + bytes(60) + u8(1) + flags(fmt) + u8(read_back) + u32(0)


def set_unknown(index):
    return u8(Action.SetProperty) + u8(240) + i32(index) + bytes(60) + u8(0) + u32(0)


def get(index, fill_bytes=None, fill=0x5A):
    data = u8(Action.GetProperty) + u8(index)
    data += u8(1) if fill_bytes is None else u8(0) + u8(fill_bytes)
    return data + u8(fill)


def pin_format(pin, direction):
    return u8(Action.GetPinFormat) + i32(pin) + u8(200) + i32(direction) + u8(0x77)


def pin_name(pin, direction):
    return u8(Action.GetPinName) + u8(200) + i32(pin) + u8(200) + i32(direction) + u8(0x66)


def request(fmt):
    return u8(Action.RequestPinFormat) + bytes(60) + flags(fmt) + i32(0) + i32(0)


def rate(value, apply=1):
    return u8(Action.SampleRateChanged) + i32(value) + u8(255) + i32(apply)


def pin_type(value, apply=1):
    return u8(Action.PinTypeChanged) + u8(0) + i32(value) + u8(255) + i32(apply)


def recreate(pin_type_answer, rate_answer):
    return u8(Action.Recreate) + u8(0) + i32(pin_type_answer) + i32(rate_answer) + i32(0)


def host(reply, flag_word=0x21):
    record = bytes(4) + u32(flag_word) + bytes(range(52))
    return u8(Action.HostSettings) + record + i32(reply)


def jump(counter):
    return u8(Action.JumpTime) + u8(255) + u32(counter)


def notices(which, reply):
    return u8(Action.NameAndNotices) + u8(0) + u8(which) + i32(reply) + i32(5) + i32(6)


def hooks():
    return u8(Action.ReservedHooks) + b"".join(i32(v) for v in range(1, 12))


def defprops(with_defaults):
    return u8(Action.DefProps) + u8(0xEE) + u8(0xAB) + i32(-1) + u8(1 if with_defaults else 0)


NAN = float("nan")
INF = float("inf")
FORMATS = {"int16": 0x08, "int32": 0x04, "float32": 0x20, "float64": 0x40, "float64alt": 0x02}

SEEDS = {}
for name, fmt in FORMATS.items():
    SEEDS[f"render-{name}"] = reset() + process(fmt, 64, constant(0.0), constant(1.0)) \
        + process(fmt, 64, generated(7), generated(9))
    SEEDS[f"cycle-{name}"] = reset() + set_frequency(1000.0) + cycle(
        fmt, [(1, constant(0.0), constant(1.0)), (100, generated(3), constant(1.0)),
              (128, generated(5), generated(6, moderate=False))]) \
        + process(fmt, 1024, generated(7), generated(8, moderate=False))
SEEDS["render-int16-full-scale"] = rate(4) + set_frequency(1.0) + reset() \
    + process(0x08, 4, constant(0.0), constant(-32768.0))
SEEDS["render-int32-saturate"] = process(0x04, 16, constant(0.0), constant(3.0e10)) \
    + process(0x04, 16, constant(NAN), constant(1.0))
SEEDS["render-float-nonfinite"] = process(0x20, 8, constant(INF), constant(1.0)) \
    + process(0x40, 8, constant(0.0), constant(NAN)) + process(0x40, 8, constant(5e-324),
                                                               constant(1e308))
SEEDS["render-max-count"] = process(0x40, MAX_COUNT, generated(1), constant(1.0)) \
    + process(0x08, MAX_COUNT - 1, generated(2), generated(3))
SEEDS["render-no-format"] = process(0x10, 64, constant(0.0), constant(1.0)) \
    + process(0x00, 8, constant(0.0), constant(1.0))
SEEDS["render-mixed-flags"] = process(0x2C, 16, constant(1.0), constant(1.0)) \
    + process(0x61, 16, constant(1.0), constant(1.0)) + process(0xFFFFFFFF, 16, constant(1.0),
                                                                constant(1.0))
SEEDS["silence-missing-inputs"] = process(0x08, 10, constant(0.0), constant(1.0), shape=1) \
    + process(0x20, 10, constant(0.0), constant(1.0), shape=2) \
    + process(0x40, 10, constant(0.0), constant(1.0), shape=3)
SEEDS["silence-mute"] = set_mute(1) + process(0x20, 4, constant(0.0), constant(1.0)) + reset() \
    + process(0x10, 64, constant(0.0), constant(1.0)) + set_mute(0) \
    + process(0x20, 4, constant(0.0), constant(1.0))
SEEDS["no-output-data"] = process(0x20, 64, constant(0.0), constant(1.0), shape=4) \
    + process(0x20, 64, constant(0.0), constant(1.0), shape=7)
SEEDS["in-place"] = process(0x40, 32, generated(2), constant(1.0), shape=0x38) \
    + process(0x08, 32, generated(2), constant(100.0), shape=0x38)
SEEDS["misaligned"] = b"".join(process(f, 33, generated(4), generated(8), shape=s)
                               for f in (0x08, 0x04, 0x20, 0x40) for s in (0x40, 0xC0))
SEEDS["negative-counts"] = process(0x20, -1, constant(0.0), constant(1.0)) \
    + process(0x08, -(2**31), constant(0.0), constant(1.0)) + process(0x20, 0, constant(0.0),
                                                                     constant(1.0))
SEEDS["rate-zero-and-negative"] = rate(0) + process(0x20, 16, constant(0.0), constant(1.0)) \
    + rate(-48000) + process(0x04, 16, constant(0.0), constant(1.0)) + rate(48000, apply=2) \
    + rate(44100) + process(0x20, 16, constant(0.0), constant(1.0))
SEEDS["counter-wrap"] = jump(0x7FFFFFF0) + process(0x40, 64, constant(0.0), constant(1.0)) \
    + jump(0xFFFFFFF8) + process(0x20, 16, constant(0.0), constant(1.0)) + reset()
SEEDS["frequency-limits"] = b"".join(
    set_frequency(v, read_back=1) for v in (0.0, -5.0, 20000.0, 20000.0, INF, -INF, 5e-324,
                                            HIGHEST_FREQUENCY, LOWEST_FREQUENCY, 1000.0, NAN, 440.0))
SEEDS["pitch-limits"] = set_pitch(12.7, 5.5, -70.0, read_back=1) + set_pitch(None, None, None) \
    + set_pitch(-1e300, INF, -INF) + set_pitch(NAN, 0.0, 0.0) \
    + process(0x20, 16, constant(0.0), constant(1.0)) + set_pitch(4.0, 9.0, 0.0)
SEEDS["mute-values"] = set_mute(1) + set_mute(1) + set_mute(7) + set_mute(-(2**31)) + set_mute(0)
SEEDS["pin-type-property"] = b"".join(set_pin_type(f, read_back=1) for f in (
    0x20, 0x101, 0x6C, 0x21, 0x02, 0x108, 0x140, 0xFFFFFFFF, 0)) + get(0) + get(0, fill_bytes=10)
SEEDS["get-properties"] = get(1) + get(2) + get(3) + get(4) + get(0) + get(0, fill_bytes=0) \
    + set_unknown(9) + set_unknown(-1) + set_unknown(2**31 - 1)
SEEDS["pins"] = b"".join(pin_name(p, d) for p, d in ((0, 0), (1, 0), (0, 1), (2, 0), (1, 1),
                                                      (0, 5), (-1, 0), (0, -1))) \
    + b"".join(pin_format(p, d) for p, d in ((0, 0), (7, 1), (0, 2), (0, -1), (-9, 1)))
SEEDS["request-pin-format"] = b"".join(request(f) for f in (0x21, 0x20, 0x02, 0x101, 0x108, 0x6C))
SEEDS["host-settings"] = rate(96000) + rate(96000) + pin_type(0x40) + pin_type(0x40) \
    + pin_type(0x08, apply=0) + pin_type(0x08, apply=2) + pin_format(0, 1)
SEEDS["register-and-name"] = u8(Action.RegisterProperties) + u8(Action.RegisterProperties) + notices(0, 11) + notices(1, 12) \
    + notices(2, -1) + notices(3, 2**31 - 1) + hooks() + defprops(True) + defprops(False)
SEEDS["recreate"] = recreate(0x20, 48000) + recreate(0x08, 0) \
    + process(0x08, 16, constant(0.0), constant(1.0)) + recreate(-1, -(2**31)) \
    + recreate(0x40, 2**31 - 1) + process(0x40, 16, constant(0.0), constant(1.0))
SEEDS["reentrant-notices"] = host(3, 0x108) + set_frequency(123.0, read_back=1) \
    + set_pitch(2.0, None, 10.0, read_back=1) + set_mute(5, read_back=1) \
    + set_pin_type(0x21, read_back=1) + pin_type(0x21)
SEEDS["session"] = recreate(0x20, 44100) + u8(Action.RegisterProperties) + set_frequency(220.0) + reset() \
    + cycle(0x20, [(128, generated(11), constant(0.5)), (128, generated(12), constant(0.5))]) \
    + set_pitch(5.0, 0.0, 0.0) + cycle(0x20, [(128, constant(0.0), constant(1.0))]) \
    + process(0x20, 256, generated(13), constant(1.0)) \
    + set_mute(1) + process(0x20, 256, constant(0.0), constant(1.0)) + get(3) + get(2)


def main():
    out = os.path.join(ROOT, "tests", "fuzz", "corpus")
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        os.remove(os.path.join(out, old))
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(i32(0) + data)  # the first effect's hostParam, then the actions
    print(f"wrote {len(SEEDS)} seeds to {os.path.relpath(out, ROOT)}", file=sys.stderr)


if __name__ == "__main__":
    main()
