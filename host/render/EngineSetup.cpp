// Building the engine: every instance set up as the patch says, every wire
// on its input, the order of processing, the heard operators and their
// place between the channels, and every pin and buffer a block needs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "host/core/Operations.h"
#include "host/core/PinBlocks.h"
#include "host/core/PinName.h"
#include "host/patch/PatchLimits.h"
#include "host/reference/Identity.h"
#include "host/reference/PropertyImages.h"
#include "host/reference/ReferenceLogPow.h"
#include "host/reference/ReferenceSine.h"
#include "host/render/EngineParts.h"
#include "host/render/HeardOperators.h"
#include "host/render/UnheardParts.h"

namespace qhost {

namespace {

// Pins are recognised by the name the module reports, not by position, so a module may have its
// phase input anywhere.
bool IsPhasePin(const std::string& name) {
  return name == reference::kInputPinNames[reference::kPhasePin];
}

bool IsAmplitudePin(const std::string& name) {
  return name == reference::kInputPinNames[reference::kAmplPin];
}

/// The registered name of one of the reference's properties.
const char* ReferenceName(int32_t index) {
  return reference::FindShape(index)->name;
}

/// Whether an operator of the patch sets a pitch of its own.
bool SetsPitch(const OperatorEntry& entry) {
  // Either property counts, whatever its value; SetUpPitch then leaves the operator's pitch to its
  // settings instead of the notes.
  for (const auto& [name, value] : entry.properties) {
    if (name == ReferenceName(reference::kPropertyFrequency) ||
        name == ReferenceName(reference::kPropertyPitch)) {
      return true;
    }
  }
  return false;
}

/// How many input and output pins the module's instances have, believed up
/// to kMaxPins; throws ModuleError for a module without an output.
struct PinCounts {
  int32_t inputs = 0;
  int32_t outputs = 0;
};

PinCounts ReadPinCounts(const Module& module) {
  int32_t code = 0;
  ta::DefaultProps defaults{};
  ModuleName(module, &code, &defaults);
  // The counts come from the module, so they are clamped before they size anything: a negative one
  // becomes 0, a huge one kMaxPins.
  const PinCounts pins{std::clamp(defaults.inputPins, 0, kMaxPins),
                       std::clamp(defaults.outputPins, 0, kMaxPins)};
  if (pins.outputs < 1) throw ModuleError("module '" + module.path() + "' has no output pin");
  return pins;
}

/// The gains of a pan p (-1 left ... 1 right) for the left and the right
/// channel: cos and sin of (p + 1) pi / 4, equal power.
std::pair<double, double> PanGains(double pan) {
  constexpr double kQuarterPi = 0.7853981633974483;
  // The left gain uses cos(a) = sin(pi/2 - a), so one sine serves both. Pan 0 gives 0.7071 on each
  // side; pan -1 gives 1 and 0.
  return {reference::ReferenceSine(kQuarterPi * (1 - pan))->hi,
          reference::ReferenceSine(kQuarterPi * (1 + pan))->hi};
}

}  // namespace

// The steps build on each other: the shared pins come first, because CreateOperators takes its
// input count from them; then the parts, whose wires fill wireGains_; then the mix, which counts
// the heard operators; then the block buffers, sized by the slots and wires found.
Engine::Engine(const Module& module, const Patch& patch, const RenderSettings& settings)
    : settings_(settings),
      file_(patch.file),
      block_(static_cast<std::size_t>(std::max(1, settings.blockSize))),
      channels_(settings.channels),
      play_(patch.play),
      nyquist_(settings.sampleRate) {
  const std::size_t voiceOps = patch.voice ? patch.voice->operators.size() : 0;
  // Each voice has its own instance of every voice operator: 8 voices of 4 operators and 2 of the
  // patch's own make 34. Checked before any instance is created.
  const std::size_t instances =
      patch.operators.size() + voiceOps * static_cast<std::size_t>(patch.play.voices);
  if (instances > PatchLimits::kMaxOperators) {
    patch.Fail(patch.voiceLine,
               std::to_string(patch.play.voices) + " voices of " + std::to_string(voiceOps) +
                   " operators and " + std::to_string(patch.operators.size()) + " more are " +
                   std::to_string(instances) + " instances; a render may have at most " +
                   std::to_string(PatchLimits::kMaxOperators));
  }
  const PinCounts pins = ReadPinCounts(module);
  // One shared buffer per pin position, not per operator. pins_ owns the buffers; scratchPins_ and
  // outputPins_ only point at them.
  for (int32_t i = 0; i < pins.inputs; ++i) {
    pins_.push_back(std::make_unique<PinBuffer>(settings_.format, block_));
    scratchPins_.push_back(pins_.back().get());
  }
  for (int32_t i = 0; i < pins.outputs; ++i) {
    pins_.push_back(std::make_unique<PinBuffer>(settings_.format, block_));
    outputPins_.push_back(pins_.back().get());
  }
  std::vector<std::string> unheard;
  if (!patch.operators.empty()) {
    global_ = BuildPart(module, patch, false, &unheard);
    // The patch's own envelopes that run start with the render.
    for (Part::Slot& slot : global_->envelopes) {
      // Slots without a shape are evaluated by the render's time and need no start.
      if (slot.shape != nullptr) slot.run.Start(*slot.shape, 1);
    }
  }
  if (patch.voice) {
    for (int v = 0; v < patch.play.voices; ++v) {
      auto voice = std::make_unique<Voice>();
      // The voices are copies of one sound, so the first alone reports its unheard parts;
      // otherwise each warning would come once per voice.
      voice->part = BuildPart(module, *patch.voice, true, v == 0 ? &unheard : nullptr);
      voice->drive.Configure(settings_.sampleRate, play_.vibratoRate, play_.vibratoDepth);
      voices_.push_back(std::move(voice));
    }
  }
  SetUpMix(patch);
  // A taken-over voice fades over 3 ms, 144 samples at 48000 Hz. At least 1, so that the fade's
  // length is never zero.
  fadeSamples_ =
      std::max<uint64_t>(1, static_cast<uint64_t>(std::nearbyint(0.003 * settings_.sampleRate)));
  glideSamples_ = static_cast<uint64_t>(std::nearbyint(play_.glide * settings_.sampleRate));
  // The bend is a factor, so 1 means no bend; the array's own initial zeros would not.
  for (double& b : bend_) b = 1;

  std::size_t slots = 0;
  if (global_) slots = global_->envelopes.size();
  // The larger count, not the sum: the patch's part and the voices use the same rows in turn. With
  // 2 and 3 envelopes and blocks of 512 that is 3 rows, 1536 values. Voice 0 stands for all, as
  // every copy has the same slots.
  if (!voices_.empty()) slots = std::max(slots, voices_[0]->part->envelopes.size());
  levels_.assign(slots * block_, 0.0);
  sum_.assign(block_, 0.0);
  factors_.assign(block_, 1.0);
  fade_.assign(block_, 1.0);
  gainLevels_.assign(wireGains_.size() * block_, 0.0);
  // The queue gets its full size here and the readbacks their full capacity, so that filling them
  // while playing does not allocate.
  queue_.resize(kQueueCapacity);
  readbacks_.reserve(kReadbackCapacity);

  bool phaseWired = false;
  for (const Patch* sound : {&patch, patch.voice.get()}) {
    if (sound == nullptr) continue;
    for (const Wire& w : sound->wires) phaseWired |= IsPhasePin(w.toPin);
  }
  // What can make the host add phase during play: legato and glide change the pitch within a note,
  // vibrato and the control events bend it. Integer pins then round that phase even when no wire
  // reaches the input.
  const bool drivesPhase = patch.voice && (play_.legato || play_.glide > 0 ||
                                           play_.vibratoDepth > 0 || !settings.controls.empty());
  const FormatInfo& format = Info(settings_.format);
  if ((phaseWired || drivesPhase) && format.isInteger) {
    warnings_.push_back(std::string("warning: with ") + format.name +
                        " pins the phase input carries whole radians: the host rounds each "
                        "phase sample to an integer");
  }
  warnings_.insert(warnings_.end(), unheard.begin(), unheard.end());
  // From here on the instances only play: their callbacks record nothing.
  auto ready = [](Part& part) {
    for (auto& op : part.ops) {
      // Comes after all set-up, since RegisterAndDecode works from what the recorder collected.
      // The reset starts every instance afresh once its settings are in place, and clearing drops
      // the records of the set-up.
      ops::Reset(op->effect->get());
      op->recorder.Clear();
      op->recorder.recording = false;
    }
  };
  if (global_) ready(*global_);
  for (auto& voice : voices_) ready(*voice->part);
}

// Defined here because the header only declares Part, Voice and WireGain; their unique_ptrs need
// the complete types to delete them.
Engine::~Engine() = default;

// Creates the operators in the patch's order, wires them, then moves them into processing order.
// Everything that stores an operator's index has to follow that move: the sources are renumbered
// here, and ChooseHeard runs after it.
std::unique_ptr<Engine::Part> Engine::BuildPart(const Module& module, const Patch& sound,
                                                bool voice, std::vector<std::string>* unheard) {
  auto part = std::make_unique<Part>();
  auto created = CreateOperators(module, sound, voice);
  std::vector<OperatorLink> links;
  WireInputs(sound, *part, created, links, voice);
  const OperatorOrder order = OrderOperators(sound, links);
  // Sources refer to operators by their index in processing order.
  std::vector<std::size_t> position(created.size());
  // Inverts the order: with order {2, 0, 1}, operator 0 is processed second, so position[0] is 1,
  // position[1] is 2 and position[2] is 0.
  for (std::size_t i = 0; i < order.order.size(); ++i) position[order.order[i]] = i;
  for (auto& op : created) {
    for (Input& in : op->inputs) {
      for (Source& s : in.sources) {
        if (s.kind == Wire::Source::kOperator) s.from = position[s.from];
      }
    }
  }
  // Only the owning pointers move. The operators stay where they are in memory, so `phaseInput`
  // and other pointers into them remain valid.
  for (std::size_t i : order.order) part->ops.push_back(std::move(created[i]));
  part->groups = order.groups;
  ChooseHeard(sound, *part);
  if (unheard != nullptr) {
    for (std::string& line : UnheardWarnings(sound, links, part->heardNames)) {
      unheard->push_back(std::move(line));
    }
  }
  // Needs the finished wiring: `varies` and the sources decide which buffer an input gets.
  AssignPins(*part);
  return part;
}

// Takes each instance through creation, sample rate, pin type, registration and then its settings.
// The result is in the patch's order, which the indices in WireInputs refer to.
std::vector<std::unique_ptr<Engine::Operator>> Engine::CreateOperators(const Module& module,
                                                                       const Patch& sound,
                                                                       bool voice) {
  const FormatInfo& format = Info(settings_.format);
  std::vector<std::unique_ptr<Operator>> created;
  for (const OperatorEntry& entry : sound.operators) {
    auto op = std::make_unique<Operator>();
    op->name = entry.name;
    op->line = entry.line;
    // The recorder's answers are filled in before the instance is made, so that they already hold
    // for anything it asks while being created.
    op->recorder.pinTypeAnswer = static_cast<int32_t>(format.flag);
    op->recorder.sampleRateAnswer = settings_.sampleRate;
    // A format bit other than 0x02 is accepted only along with a companion bit, so one is always
    // added.
    const uint32_t flags = format.flag | ta::kPinCompanionA;
    // The answer is kept as raw bytes, so the flags are copied to their field's offset in the
    // record.
    std::memcpy(op->recorder.pinFormatAnswer.data() + offsetof(ta::PinFormatRecord, flags), &flags,
                sizeof(flags));
    op->effect = std::make_unique<Effect>(module, op->recorder);
    void* e = op->effect->get();
    ops::SampleRateChanged(e, settings_.sampleRate, 1);
    ops::PinTypeChanged(e, static_cast<int32_t>(format.flag), 1);
    // The decoded list is needed by the settings below and by SetUpPitch, so registration comes
    // before both.
    op->properties = RegisterAndDecode(e, op->recorder);
    for (const auto& [name, value] : entry.properties) {
      Apply(*op, ResolveSetting(sound, entry.name, op->properties, name, value));
    }
    const double fullScale = format.fullScale;
    // As many inputs as the constructor made shared pins for, so that an input's index is also its
    // place in scratchPins_.
    const std::size_t inputCount = scratchPins_.size();
    for (std::size_t i = 0; i < inputCount; ++i) {
      Input& in = op->inputs.emplace_back();
      in.name = PinName(e, static_cast<int32_t>(i), ta::kDirectionInput);
      in.isPhase = IsPhasePin(in.name);
      // With int16 pins a normalized 1 becomes 32767 on an ordinary input, but 1 on the phase
      // input, which carries radians.
      in.scale = in.isPhase ? 1.0 : fullScale;
    }
    op->signal.assign(block_, 0.0);
    // Comes after the loop above, because it keeps a pointer to one of `inputs`, which another
    // emplace_back could invalidate, and after the settings, because it reads the frequency they
    // led to.
    SetUpPitch(sound, *op, voice);
    // What follows the notes is checked as each note sets it.
    if (!op->followsNote) {
      const std::string place = file_ + ":" + std::to_string(entry.line);
      if (auto warning = nyquist_.Check(e, op->properties, place, op->name)) {
        warnings_.push_back(std::move(*warning));
      }
    }
    created.push_back(std::move(op));
  }
  return created;
}

// Sorts an operator into one of three cases: one of the patch's own, which may have no ratio or
// detune; a voice's with a pitch of its own, which may not have them either; and a voice's that
// follows the notes. Only the last is driven, and only it makes a missing property or phase input
// an error.
void Engine::SetUpPitch(const Patch& sound, Operator& op, bool voice) const {
  const OperatorEntry& entry = *sound.FindOperator(op.name);
  op.notePosition = FindProperty(op.properties, ReferenceName(reference::kPropertyPitch));
  op.frequencyProperty = FindProperty(op.properties, ReferenceName(reference::kPropertyFrequency));
  for (Input& in : op.inputs) {
    if (in.isPhase) op.phaseInput = &in;
  }
  if (!voice) {
    if (entry.ratio || entry.detune != 0) {
      sound.Fail(entry.line, "operator '" + op.name +
                                 "': 'ratio' and 'detune' are for a voice's operators, which "
                                 "follow the notes");
    }
  } else if (SetsPitch(entry)) {
    if (entry.ratio || entry.detune != 0) {
      sound.Fail(entry.line, "operator '" + op.name +
                                 "' has a pitch of its own and a 'ratio' or 'detune' to follow "
                                 "the notes; give one or the other");
    }
  } else {
    op.followsNote = true;
    op.ratio = entry.ratio.value_or(1);
    // Detune is in cents: 1200 gives the factor 2, -1200 gives 0.5, and 0 gives 1.
    op.detune = reference::Pow(2.0, entry.detune / 1200);
    // A note position can express the note itself but not a ratio or a detune, so those go through
    // the frequency. An explicit ratio of 1 counts as none.
    op.setsNotePosition = op.ratio == 1 && entry.detune == 0;
    const PropertyInfo* needed = op.setsNotePosition ? op.notePosition : op.frequencyProperty;
    if (needed == nullptr) {
      sound.Fail(entry.line,
                 "operator '" + op.name + "': the module has no property '" +
                     ReferenceName(op.setsNotePosition ? reference::kPropertyPitch
                                                       : reference::kPropertyFrequency) +
                     "' to play the notes with");
    }
    if (op.phaseInput == nullptr) {
      sound.Fail(entry.line, "operator '" + op.name +
                                 "': the module has no 'phase' input, "
                                 "which a voice's pitch needs");
    }
    op.driven = true;
    // Marks the input as changing even when only constants feed it, so AssignPins gives it the
    // shared pin that is rewritten, plus a rest pin where it can.
    op.phaseInput->varies = true;
  }
  if (op.frequencyProperty != nullptr) {
    double f = 0;
    std::array<uint8_t, 64> bytes{};
    // Only an 8-byte value is read as a double. Another size, or a read that returns 0, leaves the
    // frequency at 0.
    if (op.frequencyProperty->valueSize == 8 &&
        ops::GetProperty(op.effect->get(), op.frequencyProperty->index, bytes.data()) != 0) {
      std::memcpy(&f, bytes.data(), 8);
    }
    op.frequency = f;
  }
}

void Engine::Apply(Operator& op, const PropertySetting& setting) {
  ApplySetting(op.effect->get(), setting);
  const std::string place = file_ + ":" + std::to_string(setting.line);
  // The check reads the property back from the instance, so it has to follow ApplySetting; each
  // line it returns becomes a warning.
  for (std::string& line :
       readback_.Check(op.effect->get(), place, op.name, setting.property, setting.asked)) {
    warnings_.push_back(std::move(line));
  }
}

// Turns each wire into a Source on its target input, in the patch's order, which is also the order
// of summing. Any source that can change during play sets `varies`; an input left without it is
// filled once by AssignPins.
void Engine::WireInputs(const Patch& sound, Part& part,
                        std::vector<std::unique_ptr<Operator>>& created,
                        std::vector<OperatorLink>& links, bool voice) {
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < created.size(); ++i) byName[created[i]->name] = i;
  std::map<const Envelope*, std::size_t> slots;
  for (const Wire& w : sound.wires) {
    // The names must have been checked before: at() throws for an unknown operator, and no patch
    // line is named. A pin is different, as only the module knows its inputs.
    const std::size_t toIndex = byName.at(w.toOperator);
    Operator& to = *created[toIndex];
    const auto pin = std::find_if(to.inputs.begin(), to.inputs.end(),
                                  [&](const Input& in) { return in.name == w.toPin; });
    if (pin == to.inputs.end()) {
      std::string known;
      for (const Input& in : to.inputs) known += (known.empty() ? "" : ", ") + in.name;
      sound.Fail(w.line, "operator '" + to.name + "' has no input '" + w.toPin +
                             "' (inputs: " + known + ")");
    }
    Source s{w.source};
    s.gain = w.gain;
    s.value = w.value;
    s.delayed = w.feedback;
    if (w.source == Wire::Source::kOperator) {
      // Still an index into `created`; BuildPart turns it into the place in processing order once
      // the links have settled that order.
      s.from = byName.at(w.from);
      links.push_back({s.from, toIndex, &w});
      pin->varies = true;
    } else if (w.source == Wire::Source::kEnvelope) {
      const Envelope* envelope = &sound.envelopes.at(w.from);
      // Keyed by the envelope's address, so two wires from one envelope share a slot and it is
      // evaluated once. The insert changes nothing when the envelope already has a slot, and
      // `slot` then gives the existing number.
      const auto [slot, added] = slots.insert({envelope, part.envelopes.size()});
      if (added) {
        Part::Slot& made = part.envelopes.emplace_back();
        made.envelope = envelope;
        // A voice's envelopes, and exponential ones, run from the note-on;
        // a patch's own linear envelope keeps its time from the start.
        if (voice || envelope->exponential) made.shape = &ShapeOf(*envelope, voice);
      }
      s.from = slot->second;
      pin->varies = true;
    }
    if (!w.name.empty()) {
      // Looked up across the whole engine, not this part: the first voice creates the gain and the
      // later ones find it, so one automation event moves the wire in every voice.
      const auto known = std::find_if(wireGains_.begin(), wireGains_.end(),
                                      [&](const auto& g) { return g->name == w.name; });
      if (known == wireGains_.end()) {
        auto gain = std::make_unique<WireGain>();
        gain->name = w.name;
        gain->gain = w.gain;
        // The row equals the index in wireGains_, the number FindWire returns, and the constructor
        // later allots one row per wire.
        gain->slot = wireGains_.size();
        wireGains_.push_back(std::move(gain));
        s.automated = wireGains_.back().get();
      } else {
        s.automated = known->get();
      }
      // Set even for a wire from a constant, since its gain can change; on a pin filled once the
      // change would not be heard.
      pin->varies = true;
    }
    pin->sources.push_back(s);
  }
}

// Shapes are kept by the envelope's address, so all copies of a voice share one. Each is held by
// its own pointer, which keeps returned references valid when shapes_ grows.
const EnvelopeRun::Shape& Engine::ShapeOf(const Envelope& envelope, bool voice) {
  for (const auto& [e, shape] : shapes_) {
    if (e == &envelope) return *shape;
  }
  auto shape = std::make_unique<EnvelopeRun::Shape>(envelope, settings_.sampleRate);
  // A patch's own envelope releases at its gate, by default so that its
  // release ends with the render.
  if (!voice && !envelope.gate) {
    // A render of 4 s with a release of 0.5 s closes the gate at 3.5 s; a release longer than the
    // render closes it at 0.
    EnvelopeRun::Shape::GateAt(std::max(0.0, settings_.duration - envelope.release),
                               settings_.sampleRate, *shape);
  }
  shapes_.emplace_back(&envelope, std::move(shape));
  return *shapes_.back().second;
}

void Engine::ChooseHeard(const Patch& sound, Part& part) {
  part.heardNames = HeardOperators(sound, settings_.heard);
  for (std::size_t i = 0; i < part.ops.size(); ++i) {
    const auto& names = part.heardNames;
    if (std::find(names.begin(), names.end(), part.ops[i]->name) != names.end()) {
      // The index is into processing order. SetUpMix later replaces the gains of 1.
      part.heard.push_back({i, {1, 1}});
    }
  }
  // The envelopes whose end silences the part; without any such, all.
  const std::vector<std::string> silencing = SilencingEnvelopes(sound, part.heardNames);
  // If the sound names no silencing envelope, every slot is taken, so a voice waits for all its
  // envelopes before it is free.
  for (std::size_t k = 0; k < part.envelopes.size(); ++k) {
    const Envelope* e = part.envelopes[k].envelope;
    const bool silences =
        silencing.empty() || std::any_of(silencing.begin(), silencing.end(), [&](const auto& name) {
          return &sound.envelopes.at(name) == e;
        });
    if (silences) part.silencing.push_back(k);
  }
}

void Engine::SetUpMix(const Patch& patch) {
  // Counts the operators of one voice, however many voices there are: 1 of the patch's and 2 of
  // the voice's give a gain of 1/3 with 1 voice or 16. The level of a note thus does not depend on
  // the polyphony. With nothing heard the gain is 1, which avoids dividing by zero.
  std::size_t heard = global_ ? global_->heard.size() : 0;
  if (!voices_.empty()) heard += voices_[0]->part->heard.size();
  mixGain_ = settings_.gain.value_or(heard == 0 ? 1.0 : 1.0 / static_cast<double>(heard));
  auto place = [&](Part& part, const Patch& sound) {
    for (Part::Heard& h : part.heard) {
      const OperatorEntry& entry = *sound.FindOperator(part.ops[h.op]->name);
      if (channels_ == 1) {
        h.gain[0] = mixGain_;  // mono: the pan has no part in it
        continue;
      }
      // An operator without a pan sits in the middle, so each channel gets 0.7071 times the mix's
      // gain.
      const auto [left, right] = PanGains(entry.pan.value_or(0));
      h.gain[0] = mixGain_ * left;
      h.gain[1] = mixGain_ * right;
    }
  };
  if (global_) place(*global_, patch);
  for (auto& voice : voices_) place(*voice->part, *patch.voice);
}

void Engine::AssignPins(Part& part) {
  // An input summed every block, and every output, is put on its pin just
  // before its Process call and read just after, so all operators share
  // one buffer per pin position. An input fed by constants alone gets a
  // buffer filled once, shared by the inputs of the same samples.
  for (auto& op : part.ops) {
    for (std::size_t k = 0; k < op->inputs.size(); ++k) {
      Input& in = op->inputs[k];
      if (in.varies) {
        in.pin = scratchPins_[k];
        // The rest pin spares the driven input its sum in the blocks where the host adds no phase.
        if (&in == op->phaseInput && op->driven) in.restPin = RestPin(in);
      } else {
        in.pin = ConstantPin(in);
      }
      // Pushed in pin order, so that record k belongs to input k.
      op->inputRecords.push_back(in.pin->record());
    }
    for (PinBuffer* pin : outputPins_) op->outputRecords.push_back(pin->record());
  }
}

// Expects constants only: an operator, an envelope or a named wire makes an input vary, and
// RestPin turns those away before it calls here.
PinBuffer* Engine::ConstantPin(const Input& in) {
  // An unwired amplitude-like input is full scale, any other unwired one 0.
  double value = in.sources.empty() && IsAmplitudePin(in.name) ? 1.0 : 0.0;
  for (const Source& s : in.sources) value += s.value * s.gain;
  std::pair<uint64_t, uint64_t> key;
  // The key is the bits of both numbers, so only identical values share a pin and even a NaN keeps
  // the map's order sound. The scale belongs to it because 1 is stored as 1 on a phase pin but as
  // 32767 on another int16 pin.
  std::memcpy(&key.first, &value, 8);
  std::memcpy(&key.second, &in.scale, 8);
  PinBuffer*& pin = constantPins_[key];
  if (pin == nullptr) {
    pins_.push_back(std::make_unique<PinBuffer>(settings_.format, block_));
    pin = pins_.back().get();
    const std::vector<double> values(block_, value);
    StoreHostBlock(settings_.format, values.data(), in.scale, pin->data(), block_);
  }
  return pin;
}

PinBuffer* Engine::RestPin(const Input& in) {
  for (const Source& s : in.sources) {
    // A source that moves by itself, or a gain that automation can change, leaves no fixed samples
    // to fall back on. An unwired phase input passes and gets a pin of zeros.
    if (s.kind != Wire::Source::kConstant || s.automated != nullptr) return nullptr;
  }
  return ConstantPin(in);
}

std::vector<std::string> Engine::order() const {
  std::vector<std::string> names;
  if (global_) {
    for (const auto& op : global_->ops) names.push_back(op->name);
  }
  if (!voices_.empty()) {
    for (const auto& op : voices_[0]->part->ops) names.push_back(op->name);
  }
  return names;
}

std::vector<std::string> Engine::heard() const {
  std::vector<std::string> names;
  if (global_) names = global_->heardNames;
  if (!voices_.empty()) {
    const auto& voice = voices_[0]->part->heardNames;
    names.insert(names.end(), voice.begin(), voice.end());
  }
  return names;
}

// Numbers the patch's operators first and the voice's after them: with 3 of the patch's own, the
// voice's second is 4. Both follow processing order, and the patch's operator wins if a name is in
// both.
std::optional<std::size_t> Engine::FindOperator(const std::string& name) const {
  const std::size_t globals = global_ ? global_->ops.size() : 0;
  for (std::size_t i = 0; i < globals; ++i) {
    if (global_->ops[i]->name == name) return i;
  }
  if (!voices_.empty()) {
    const auto& ops = voices_[0]->part->ops;
    for (std::size_t i = 0; i < ops.size(); ++i) {
      if (ops[i]->name == name) return globals + i;
    }
  }
  return std::nullopt;
}

// `voice` matters only for a voice's target. Nothing is range-checked, so `target` has to come
// from FindOperator.
Engine::Operator& Engine::TargetOf(std::size_t target, std::size_t voice) const {
  const std::size_t globals = global_ ? global_->ops.size() : 0;
  if (target < globals) return *global_->ops[target];
  return *voices_[voice]->part->ops[target - globals];
}

bool Engine::InVoice(std::size_t target) const {
  return target >= (global_ ? global_->ops.size() : 0);
}

const std::vector<PropertyInfo>& Engine::PropertiesOf(std::size_t target) const {
  // Voice 0 answers for all copies, which are instances of the same module.
  return TargetOf(target, 0).properties;
}

std::optional<std::size_t> Engine::FindWire(const std::string& name) const {
  for (std::size_t i = 0; i < wireGains_.size(); ++i) {
    if (wireGains_[i]->name == name) return i;
  }
  return std::nullopt;
}

// Meant to be called before a setting event is queued, since a failure here throws, naming the
// patch's line. All copies of a voice's operator are alike, so voice 0 is enough.
void Engine::CheckSetting(std::size_t target, const PropertySetting& setting, bool continuous,
                          const Patch& patch) const {
  const Operator& op = TargetOf(target, 0);
  const bool pitch = setting.property.name == ReferenceName(reference::kPropertyPitch) ||
                     setting.property.name == ReferenceName(reference::kPropertyFrequency);
  if (continuous && !pitch) {
    patch.Fail(setting.line, "'continuous' is for a pitch change ('" +
                                 std::string(ReferenceName(reference::kPropertyFrequency)) +
                                 "' or '" + ReferenceName(reference::kPropertyPitch) + "'), not '" +
                                 setting.property.name + "'");
  }
  // Needed even when the setting is the note position: the phase to make up is worked out from the
  // frequency the module reports and is added at the phase input.
  if (continuous && (op.frequencyProperty == nullptr || op.phaseInput == nullptr)) {
    patch.Fail(setting.line, "operator '" + op.name +
                                 "' cannot change its pitch continuously: its module has no '" +
                                 ReferenceName(reference::kPropertyFrequency) +
                                 "' to read or no 'phase' input");
  }
  // Holds for stepped changes as well as continuous ones, because the notes set the pitch of such
  // an operator.
  if (pitch && op.followsNote) {
    patch.Fail(setting.line, "operator '" + op.name +
                                 "' follows the notes; its pitch is theirs (give it a pitch of "
                                 "its own in the voice to automate it)");
  }
}

// Counts voices by their `used` mark, so a voice that has played and is free again still counts.
std::size_t Engine::voicesUsed() const {
  return static_cast<std::size_t>(
      std::count_if(voices_.begin(), voices_.end(), [](const auto& v) { return v->used; }));
}

}  // namespace qhost
