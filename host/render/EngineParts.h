// What the engine holds: per operator the instance, its pins and where each
// input's samples come from; the parts (the patch's operators, and each
// copy of its voice's); the voices and the wires whose gain automation
// changes. Shared by the set-up (EngineSetup.cpp), the render loop
// (RenderLoop.cpp) and the voices' play (EngineVoices.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/Effect.h"
#include "host/core/HostRecorder.h"
#include "host/core/PinSamples.h"
#include "host/render/Engine.h"
#include "host/render/EnvelopeRun.h"
#include "host/render/PitchDrive.h"

namespace qhost {

/// A named wire's gain as automation sets it: a step, or a line over
/// `length` samples; shared by the wire's copies in every voice.
struct Engine::WireGain {
  std::string name;
  double gain = 1;  ///< now, and after a ramp
  bool ramping = false;
  double from = 1, to = 1;
  uint64_t length = 0, k = 0;  ///< the ramp's samples, and those done
  std::size_t slot = 0;        ///< its row of gainLevels_
};

/// One term of an input's sum: an operator's output, an envelope or a
/// constant, times the wire's gain.
struct Engine::Source {
  Wire::Source kind = Wire::Source::kConstant;
  std::size_t from = 0;  ///< operator: index into the part's ops; envelope: its slot
  double value = 0;      ///< constant
  double gain = 1;
  /// A feedback wire: the operator's output one sample late (its previous
  /// block's last sample first).
  bool delayed = false;
  /// A named wire that automation changes: its gain is this one's.
  WireGain* automated = nullptr;
};

/// One input pin of an operator.
struct Engine::Input {
  std::string name;             ///< as the module names it
  PinBuffer* pin = nullptr;     ///< one of Engine::pins_
  std::vector<Source> sources;  ///< summed in this order
  /// Host value of a normalized 1: 1 for a phase (radians), the format's
  /// full scale for any other input.
  double scale = 1;
  /// Summed every block: fed by an operator or an envelope, by a wire
  /// whose gain changes, or carrying the host's phase. Otherwise its pin
  /// holds the same samples all along and is filled once.
  bool varies = false;
  bool isPhase = false;
  /// A phase input that varies only for the host's phase, fed by
  /// constants alone: the pin of those constants, used in the blocks where
  /// the host adds nothing.
  PinBuffer* restPin = nullptr;
};

struct Engine::Operator {
  std::string name;
  int line = 0;
  HostRecorder recorder;
  std::unique_ptr<Effect> effect;
  std::vector<PropertyInfo> properties;  ///< as the module registers them
  std::vector<Input> inputs;
  std::vector<ta::BufferRecord*> inputRecords;
  std::vector<ta::BufferRecord*> outputRecords;
  std::vector<double> signal;  ///< output 0 over the block, normalized
  double last = 0;             ///< the previous block's last sample of `signal`
  // Pitch. A voice's operator follows the note unless it sets a pitch of
  // its own: at ratio 1 without detune through the note position, else
  // through the frequency.
  const PropertyInfo* notePosition = nullptr;  ///< the module's, if it has one
  const PropertyInfo* frequencyProperty = nullptr;
  bool followsNote = false;
  bool setsNotePosition = false;
  double ratio = 1;
  double detune = 1;     ///< the detune's factor
  double frequency = 0;  ///< Hz, what the module plays (read back)
  /// Radians the host adds to the phase input, within [-pi, pi]: what
  /// keeps the waveform continuous across pitch changes, and the phase of
  /// the voice's pitch factors. Added only where `driven`.
  double phase = 0;
  bool driven = false;
  Input* phaseInput = nullptr;
  bool aliasNoted = false;  ///< has been noted above half the sample rate
};

/// A set of operators played together: the patch's own, or one copy of
/// its voice's.
struct Engine::Part {
  std::vector<std::unique_ptr<Operator>> ops;  ///< in processing order
  std::vector<OperatorGroup> groups;           ///< runs of ops, in order
  struct Heard {
    std::size_t op = 0;
    double gain[2] = {1, 1};  ///< the mix's gain times the pan's, by channel
  };
  std::vector<Heard> heard;             ///< in processing order
  std::vector<std::string> heardNames;  ///< as chosen
  /// Each wired envelope once: evaluated by its time from the render's
  /// start (a patch's own linear envelope), or run from the note-on.
  struct Slot {
    const Envelope* envelope = nullptr;
    const EnvelopeRun::Shape* shape = nullptr;  ///< null: evaluated by time
    EnvelopeRun run;
  };
  std::vector<Slot> envelopes;
  /// The slots whose end silences the part: once they are done after the
  /// note-off, a voice is free.
  std::vector<std::size_t> silencing;
  uint64_t start = 0;  ///< the sample of its instances' last Reset
};

struct Engine::Voice {
  std::unique_ptr<Part> part;
  enum class Stage { kFree, kHeld, kReleased, kFading };
  Stage stage = Stage::kFree;
  bool used = false;       ///< has played a note
  bool sustained = false;  ///< its note-off came while the pedal was down
  uint32_t note = 0;
  int channel = 1;
  uint64_t startedAt = 0;  ///< the note-on's sample
  double cents = 0;        ///< the note's pitch (NotePitch::Cents)
  PitchDrive drive;
  // Taken over while it sounded: it fades out over fadeLeft more samples,
  // then plays `pending` (released at once when its note-off came first).
  uint64_t fadeLeft = 0;
  EngineEvent pending;
  bool pendingReleased = false;
};

}  // namespace qhost
