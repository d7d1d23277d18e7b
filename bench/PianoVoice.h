// The voice the benchmarks hold notes on: an electric piano of three
// operators (two modulators at ratios 1 and 14 into a carrier) with three
// envelopes, two of them exponential, as a patch's "voice" member.
#pragma once

namespace qbench {

inline constexpr const char* kPianoVoice = R"("voice": {
      "operators": {"body": {"ratio": 1}, "tine": {"ratio": 14}, "carrier": {}},
      "envelopes": {"body_index": {"attack": 0.001, "decay": 0.4, "sustain": 0.25, "curve": "exp"},
                    "tine_index": {"decay": 0.03, "sustain": 0, "curve": "exp"},
                    "level": {"attack": 0.003, "decay": 1.8, "sustain": 0.35, "release": 0.4}},
      "wires": [{"env": "body_index", "to": "body.ampl"}, {"env": "tine_index", "to": "tine.ampl"},
                {"from": "body", "to": "carrier.phase", "gain": 1.8},
                {"from": "tine", "to": "carrier.phase", "gain": 0.7},
                {"env": "level", "to": "carrier.ampl", "gain": 0.8}],
      "out": "carrier"})";

}  // namespace qbench
