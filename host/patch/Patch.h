// A patch: operators (instances of a module) with property values by name,
// envelopes, and the wires between them. Read from a JSON text that may
// carry // and /* */ comments.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/patch/Envelope.h"
#include "host/patch/HostSettings.h"
#include "host/patch/Note.h"

namespace qhost {

/// A patch that cannot be read or does not make sense. what() is one line:
/// "FILE:LINE: what is wrong", without ":LINE" for a `line` of 0 (no place
/// in the text: the file as a whole, or a command-line option).
class PatchError : public std::runtime_error {
 public:
  PatchError(const std::string& file, int line, const std::string& message);
};

/// A property's value as written. What the property takes (a number, a
/// list of so many, a label) is the module's to say, so the value keeps
/// its form and PropertySetting.h checks it against the registration.
struct PropertyValue {
  enum class Form : uint8_t {
    kNumber,  ///< one number
    kList,    ///< a list of numbers (e.g. octave, semitone, cents)
    kLabel,   ///< text, one of the property's labels
    kOther,   ///< true, false, null or an object: no property takes it
  };
  Form form = Form::kNumber;
  std::vector<double> numbers;  ///< kNumber: the number; kList: the list's, in order
  std::string text;             ///< kLabel: the label; kOther: the value in words
  int line = 0;
};

struct OperatorEntry {
  std::string name;
  std::vector<std::pair<std::string, PropertyValue>> properties;  ///< by registered name
  int line = 0;
  /// In a voice: the operator plays `ratio` x the note's frequency, `detune`
  /// cents off (without either key, and without a pitch property, ratio 1).
  std::optional<double> ratio;
  double detune = 0;
  /// Where a heard operator sits between the channels: -1 left, 0 centre,
  /// 1 right (equal power).
  std::optional<double> pan;
  int panLine = 0;
};

struct Wire {
  enum class Source { kOperator, kConstant, kEnvelope };
  Source source = Source::kConstant;
  std::string from;  ///< operator or envelope name
  double value = 0;  ///< constant
  std::string toOperator;
  std::string toPin;  ///< input pin name as the module names it
  double gain = 1;
  /// Carries its source's output one sample late, so it may close a loop.
  bool feedback = false;
  /// What automation events call it by, to change its gain; may be empty.
  std::string name;
  int line = 0;
};

/// A property change, or a wire's new gain, while the patch plays.
struct AutomationEvent {
  double at = 0;         ///< seconds from the start of the render
  std::string op;        ///< the operator it changes
  std::string property;  ///< by registered name
  PropertyValue value;   ///< as for the operators' initial settings
  /// A pitch change that keeps the operator's waveform continuous.
  bool continuous = false;
  /// A wire's gain instead of a property: its name, the new gain, and the
  /// seconds over which the gain moves there in a straight line (0: a step).
  std::string wire;
  double gain = 0;
  double ramp = 0;
  int line = 0;
};

/// How the voices play the notes: the keys beside "voice".
struct VoicePlay {
  int voices = HostSettings::kVoices;  ///< the pool; the oldest note gives way when all sound
  bool legato = false;                 ///< a note begun while another is held takes over its voice
  double glide = 0;                    ///< seconds from the pitch before to the note's own
  double vibratoRate = 0;              ///< Hz
  double vibratoDepth = 0;             ///< cents
  double bendRange = HostSettings::kBendRange;  ///< semitones of a full pitch bend
};

struct Patch {
  std::string file;
  std::optional<int> sampleRate;
  std::optional<std::string> format;  ///< the pins' format, checked by ResolveSettings
  int formatLine = 0;
  std::optional<int> blockSize;
  std::optional<double> duration;
  std::vector<OperatorEntry> operators;  ///< in the order written
  std::map<std::string, Envelope> envelopes;
  std::vector<Wire> wires;
  std::vector<AutomationEvent> automation;  ///< in the order written
  std::vector<std::string> heard;           ///< empty: every operator that feeds no other
  std::optional<double> gain;               ///< mix gain; default 1 / number heard
  int heardLine = 0;

  // The WAV file's sample format and dither, chosen apart from the pins'
  // format; checked against the file formats when the render is set up.
  std::optional<std::string> fileFormat;
  int fileFormatLine = 0;
  std::optional<bool> dither;

  /// The sound each note plays, in its own copy: operators, envelopes,
  /// wires and "out" as a patch holds them (the rest of its Patch unused).
  std::shared_ptr<const Patch> voice;
  int voiceLine = 0;
  VoicePlay play;
  std::vector<ScoreNote> notes;       ///< in the order written
  std::vector<NoteControl> controls;  ///< pedal and bend, in the order written
  std::optional<std::string> midi;    ///< a standard MIDI file of notes, as written
  int midiLine = 0;
  std::optional<int> channels;  ///< output channels, 1 or 2

  const OperatorEntry* FindOperator(const std::string& name) const;
  /// Throws PatchError(file, line, message), for errors found after parsing.
  [[noreturn]] void Fail(int line, const std::string& message) const;
};

/// Reads and checks a patch file; throws PatchError. Reads at most one
/// byte more than PatchLimits::kMaxBytes, whatever the file holds.
Patch LoadPatch(const std::string& path);

/// Parses patch text; `file` names it in messages. Refuses anything beyond
/// PatchLimits before building from it.
Patch ParsePatch(const std::string& text, const std::string& file);

}  // namespace qhost
