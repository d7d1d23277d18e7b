// The render engine: a patch's graph played block by block, as a stream.
// Everything it plays with is made when it is built: one effect instance
// per operator of the patch, and as many copies of its voice's operators
// as it has voices, every pin and every buffer. Then each Process call
// renders the next block, allocating nothing, taking no lock and making no
// system call of its own (the module's calls are the module's), and plays
// the events queued for it at their frames: notes on and off, the sustain
// pedal and the pitch bend, property settings and wire gains. An offline
// render (Renderer.h) drives it with the patch's own events; a live host
// can queue what it receives between two blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Module.h"
#include "host/core/Registration.h"
#include "host/patch/Note.h"
#include "host/patch/Patch.h"
#include "host/render/EnvelopeRun.h"
#include "host/render/NyquistCheck.h"
#include "host/render/OperatorOrder.h"
#include "host/render/PropertySetting.h"
#include "host/render/RenderSettings.h"
#include "host/render/SettingReadback.h"

namespace qhost {

/// Something that happens at a frame of the next block. Events at one
/// frame are played in the order of their kinds, then as queued.
struct EngineEvent {
  enum class Kind : uint8_t { kNoteOff, kControl, kNoteOn, kSetting, kWireGain };
  Kind kind = Kind::kSetting;
  uint32_t frame = 0;    ///< within the next block
  uint32_t note = 0;     ///< note-on and note-off: the note's id
  int channel = 1;       ///< note-on, control: 1..16
  bool sustain = false;  ///< control: the pedal (else the bend)
  /// Note-on: the velocity, 0..1; control: pedal 1 down, 0 up, or bend
  /// -1..1 of the range; wire gain: the new gain.
  double value = 0;
  NotePitch pitch;         ///< note-on
  std::size_t target = 0;  ///< setting: Engine::FindOperator; wire gain: Engine::FindWire
  /// Setting: what to set; it must outlive the Process call that plays it.
  const PropertySetting* setting = nullptr;
  bool continuous = false;  ///< setting: a pitch change keeps the waveform continuous
  uint64_t ramp = 0;        ///< wire gain: samples over which it moves there
  int line = 0;             ///< where the patch says it, for warnings
};

class Engine {
 public:
  /// Builds every instance and buffer and sets them up as the patch says,
  /// each setting read back; throws PatchError for what the module does not
  /// have or a patch it cannot play, ModuleError when an instance cannot be
  /// created.
  Engine(const Module& module, const Patch& patch, const RenderSettings& settings);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::size_t blockSize() const { return block_; }
  int channels() const { return channels_; }
  /// The patch's operators in the order they are processed, then the
  /// voice's (each copy processed in that order).
  std::vector<std::string> order() const;
  std::vector<std::string> heard() const;
  /// What setting up found: integer pins carrying whole radians, and each
  /// initial setting the module stored otherwise than asked.
  const std::vector<std::string>& warnings() const { return warnings_; }

  /// An operator of the patch or its voice as an event's target (a voice's
  /// operator is set in every voice); nullopt for an unknown name.
  std::optional<std::size_t> FindOperator(const std::string& name) const;
  /// What the target's module registers.
  const std::vector<PropertyInfo>& PropertiesOf(std::size_t target) const;
  /// A named wire of the patch or its voice as an event's target.
  std::optional<std::size_t> FindWire(const std::string& name) const;
  /// Fails the patch at `line` when a setting event cannot be played as
  /// asked: a continuous change of what is not a pitch, or a pitch of an
  /// operator that follows the notes.
  void CheckSetting(std::size_t target, const PropertySetting& setting, bool continuous,
                    const Patch& patch) const;

  /// Queues an event for the next Process call; false when the queue is
  /// full (kQueueCapacity events).
  bool Queue(const EngineEvent& event);
  static constexpr std::size_t kQueueCapacity = 256;

  /// Renders the next `count` frames (at most blockSize()) into out[c][i]
  /// for each channel c, playing the queued events with a frame below
  /// `count`; later ones wait for the next call, their frames counted on
  /// from its start.
  void Process(std::size_t count, double* const* out);

  /// A value the module stored otherwise than asked while playing: a
  /// setting event's, or a note's pitch.
  struct Readback {
    const PropertyInfo* property = nullptr;
    const std::string* op = nullptr;
    std::size_t component = 0;
    double asked = 0, stored = 0;
    int line = 0;
    /// Not a value stored otherwise: the operator plays `stored` Hz, above
    /// half the sample rate.
    bool aliases = false;
  };
  /// Since the last ClearReadbacks (the oldest kReadbackCapacity).
  const std::vector<Readback>& readbacks() const { return readbacks_; }
  void ClearReadbacks() { readbacks_.clear(); }
  static constexpr std::size_t kReadbackCapacity = 64;
  /// The readbacks as warnings, each operator, property and value once
  /// (initial settings included), appended to `lines`; clears them. Not
  /// for a real-time thread: it allocates.
  void DescribeReadbacks(std::vector<std::string>& lines);

  /// Notes that took over the oldest sounding voice because every voice
  /// sounded, and the line of the first.
  std::size_t steals() const { return steals_; }
  int firstStealLine() const { return firstStealLine_; }
  /// Voices that have played a note, and all of them.
  std::size_t voicesUsed() const;
  std::size_t voiceCount() const { return voices_.size(); }

 private:
  struct Source;
  struct Input;
  struct Operator;
  struct Part;
  struct Voice;
  struct WireGain;

  // Setting up (EngineSetup.cpp).
  /// One copy of `sound`; the first of each sound adds the warnings of
  /// its parts that reach nothing heard to `unheard`.
  std::unique_ptr<Part> BuildPart(const Module& module, const Patch& sound, bool voice,
                                  std::vector<std::string>* unheard);
  std::vector<std::unique_ptr<Operator>> CreateOperators(const Module& module, const Patch& sound,
                                                         bool voice);
  /// Each wire's source on its input; the wires between operators go to
  /// `links`. Fails the patch for an input the module lacks.
  void WireInputs(const Patch& sound, Part& part, std::vector<std::unique_ptr<Operator>>& ops,
                  std::vector<OperatorLink>& links, bool voice);
  /// The envelope's shape at the render's rate, made on first use.
  const EnvelopeRun::Shape& ShapeOf(const Envelope& envelope, bool voice);
  /// The heard operators (HeardOperators.h) and the envelopes whose end
  /// silences them.
  void ChooseHeard(const Patch& sound, Part& part);
  /// How the operator takes its pitch: from the note (a voice's, without a
  /// pitch of its own) or from its settings; what it plays now.
  void SetUpPitch(const Patch& sound, Operator& op, bool voice) const;
  /// Gives every pin its buffer.
  void AssignPins(Part& part);
  /// The pin of an input fed by constants alone, filled once and shared
  /// by the inputs of the same samples.
  PinBuffer* ConstantPin(const Input& in);
  /// A driven phase input's pin for the blocks where the host adds no
  /// phase: its constants' pin, or null where other sources vary.
  PinBuffer* RestPin(const Input& in);
  /// The mix's gain, and each heard operator's gain by channel.
  void SetUpMix(const Patch& patch);
  /// Sets a property and reads it back, adding a warning where the module
  /// stored otherwise.
  void Apply(Operator& op, const PropertySetting& setting);
  /// A patch's or a voice's operator, by its target number; a voice's in
  /// voice `voice`.
  Operator& TargetOf(std::size_t target, std::size_t voice) const;
  bool InVoice(std::size_t target) const;

  // Playing events (RenderLoop.cpp, EngineVoices.cpp).
  void Play(const EngineEvent& event);
  void PlaySetting(const EngineEvent& event);
  void PlayWireGain(const EngineEvent& event);
  void NoteOn(const EngineEvent& event);
  void NoteOff(uint32_t note);
  void Control(const EngineEvent& event);
  void StartNote(Voice& voice, const EngineEvent& event);
  void Legato(Voice& voice, const EngineEvent& event);
  void ReleaseVoice(Voice& voice);
  /// Each operator of the voice that follows the note set to `pitch`.
  void SetNotePitch(Voice& voice, const NotePitch& pitch, int line, bool continuous);
  /// Sets pitch property `property` of `op` to `values` (doubles) and
  /// reads back what it plays; when `continuous`, the phase it gains or
  /// loses at its sample counter `counter` goes into the op's phase.
  void SetPitch(Operator& op, const PropertyInfo& property, const double* values, std::size_t count,
                int line, uint64_t counter, bool continuous);
  /// Reads `property` back and notes each value stored otherwise than
  /// `asked` (one whole number for a 4-byte property, else doubles).
  void CheckStored(const Operator& op, const PropertyInfo& property, const double* asked,
                   std::size_t count, int line);
  /// `to`, or the earlier frame at which a taken-over voice's fade ends.
  std::size_t NextFadeEnd(std::size_t from, std::size_t to) const;
  /// The notes of the voices whose fade has ended.
  void StartFadedNotes();

  // Rendering (RenderLoop.cpp).
  /// Renders frames [from, from + n) of the block into `out`.
  void RenderSpan(std::size_t from, std::size_t n, double* const* out);
  /// Each of the part's envelopes over the next n samples; `pos` is the
  /// render's sample, for those evaluated by time.
  void FillLevels(Part& part, uint64_t pos, std::size_t n);
  void FillWireGains(std::size_t n);
  /// The part's operators over the next n samples; `factors` are its
  /// voice's pitch factors (null: none).
  void RenderPart(Part& part, const double* factors, std::size_t n);
  /// Puts the block's inputs on `op`'s pins, calls Process and reads its
  /// output into its signal.
  void RenderOperator(Part& part, Operator& op, const double* factors, std::size_t n);
  /// Renders a feedback loop's operators over the block one sample at a
  /// time: each sample of each operator in turn.
  void RenderLoopGroup(Part& part, const OperatorGroup& group, const double* factors,
                       std::size_t n);
  /// sum[k] = what `in`'s sources give sample begin + k of the block, for
  /// k < n: the terms in the order of the wires, the first added to 0.
  void SumSources(const Part& part, const Input& in, std::size_t begin, std::size_t n,
                  double* sum) const;
  /// Adds the host's phase to a phase input's sum, moving it on by the
  /// pitch factors' deviations.
  void DrivePhase(Operator& op, const double* factors, std::size_t begin, std::size_t n,
                  double* sum) const;
  /// out[c][from + i] += each heard signal times its gain (and the fade).
  void Mix(const Part& part, std::size_t n, const double* fade, double* const* out,
           std::size_t from);

  RenderSettings settings_;
  std::string file_;
  std::size_t block_ = 1;
  int channels_ = 1;
  double mixGain_ = 1;
  std::unique_ptr<Part> global_;  ///< the patch's own operators, if any
  std::vector<std::unique_ptr<Voice>> voices_;
  std::vector<std::pair<const Envelope*, std::unique_ptr<EnvelopeRun::Shape>>> shapes_;
  std::vector<std::unique_ptr<PinBuffer>> pins_;
  std::map<std::pair<uint64_t, uint64_t>, PinBuffer*> constantPins_;  ///< by value and scale
  std::vector<PinBuffer*> scratchPins_;                               ///< by input position
  std::vector<PinBuffer*> outputPins_;                                ///< by output position
  std::vector<double> levels_;   ///< each envelope's levels over a block, by slot
  std::vector<double> sum_;      ///< one input's samples over a block, normalized
  std::vector<double> factors_;  ///< a voice's pitch factors over a block
  std::vector<double> fade_;     ///< a fading voice's gain over a block
  std::vector<std::unique_ptr<WireGain>> wireGains_;
  std::vector<double> gainLevels_;  ///< ramping wire gains over a block, by wire
  std::vector<EngineEvent> queue_;  ///< kQueueCapacity, queued_ used
  std::size_t queued_ = 0;
  uint64_t sample_ = 0;  ///< frames rendered before the current block
  uint64_t now_ = 0;     ///< the frame being played
  // The voices' play.
  VoicePlay play_;
  uint64_t fadeSamples_ = 1;
  uint64_t glideSamples_ = 0;
  double lastCents_ = 0;  ///< the last note-on's pitch, for a glide from it
  bool anyNote_ = false;
  bool pedal_[17] = {};   ///< by channel 1..16
  double bend_[17] = {};  ///< by channel: the bend's factor
  std::size_t steals_ = 0;
  int firstStealLine_ = 0;
  SettingReadback readback_;
  NyquistCheck nyquist_;
  std::vector<Readback> readbacks_;
  std::vector<std::string> warnings_;
};

}  // namespace qhost
