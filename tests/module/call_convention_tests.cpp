// The calling conventions of the boundary, seen from the caller's stack
// pointer. Every operation with stack arguments and every export is called
// many times; afterwards the caller's stack pointer must be where it was. A
// caller and a callee that disagree on who removes the arguments (on 32-bit
// Windows the operations pop their own, the exports leave them to the
// caller) move it by the argument bytes on every call. On 32-bit Windows the
// module is also called the way a host may call it, with a stack aligned to
// 4 bytes only.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "host/core/Block.h"
#include "host/reference/Identity.h"
#include "sdk/TAEffect.h"
#include "tests/support/ModuleFixture.h"

// The stack pointer goes through globals, never through the stack itself:
// after a wrong call the stack pointer is not where the compiler believes it.
// STACK_POINTER_CHECK reads it and puts it back where it was before the call,
// so that the function can still leave its frame and report.
#if defined(__i386__)
#define QUIVLET_STACK_POINTER_MARK(mark) asm volatile("movl %%esp, %0" : "=m"(mark) : : "memory")
#define QUIVLET_STACK_POINTER_CHECK(mark, seen) \
  asm volatile("movl %%esp, %0\n\tmovl %1, %%esp" : "=m"(seen) : "m"(mark) : "memory")
#elif defined(__x86_64__)
#define QUIVLET_STACK_POINTER_MARK(mark) asm volatile("movq %%rsp, %0" : "=m"(mark) : : "memory")
#define QUIVLET_STACK_POINTER_CHECK(mark, seen) \
  asm volatile("movq %%rsp, %0\n\tmovq %1, %%rsp" : "=m"(seen) : "m"(mark) : "memory")
#endif

namespace {

namespace ops = qhost::ops;

#if defined(QUIVLET_STACK_POINTER_MARK)

constexpr int kCalls = 2000;

/// Everything a call needs: the effect, its module and records to pass.
struct Target {
  void* effect;
  const qhost::Module* module;
  qhost::HostRecorder* recorder;
  std::array<float, 64> in0{};
  std::array<float, 64> in1{};
  std::array<float, 64> out{};
  ta::BufferRecord inputs[2]{};
  ta::BufferRecord output{};
  ta::BufferRecord* inputList[2]{};
  ta::BufferRecord* outputList[1]{};
  ta::PinFormatInfo info{};
  ta::PinFormatRecord format{};
  char text[16]{};
  int32_t value = 0;
};

struct Measured {
  int movedCalls = 0;       ///< calls after which the stack pointer had moved
  intptr_t firstDrift = 0;  ///< bytes it had moved by after the first of them
  int wrongAnswers = 0;     ///< calls whose fixed result was not returned
};

uintptr_t stackMark;
uintptr_t stackSeen;

/// Calls `Call` `times` times, comparing the stack pointer after each call
/// with the one before. The call is inlined into this function (flatten),
/// down to the indirect call through the table, so the stack pointer seen is
/// the caller's own.
template <auto Call>
[[gnu::flatten, gnu::noinline]] Measured Run(Target& t, int times) {
  Measured m;
  for (int i = 0; i < times; ++i) {
    QUIVLET_STACK_POINTER_MARK(stackMark);
    const bool answered = Call(t);
    QUIVLET_STACK_POINTER_CHECK(stackMark, stackSeen);
    if (!answered) ++m.wrongAnswers;
    if (stackSeen != stackMark && m.movedCalls++ == 0) {
      m.firstDrift = static_cast<intptr_t>(stackSeen - stackMark);
    }
  }
  return m;
}

struct StackCase {
  const char* name;
  int argumentWords;  ///< stack words besides the object
  Measured (*run)(Target&, int);
};

// Results fixed by the interface are checked, so each call is known to have
// reached its operation; the others only must not move the stack pointer.
const StackCase kCases[] = {
    {"ReservedHookD", 7,
     Run<[](Target& t) { return ops::ReservedHookD(t.effect, 1, 2, 3, 4, 5, 6, 7) == 1; }>},
    {"ReservedHookI", 11, Run<[](Target& t) {
       return ops::ReservedHookI(t.effect, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11) == 0;
     }>},
    {"ReservedHookJ", 4,
     Run<[](Target& t) { return ops::ReservedHookJ(t.effect, 1, 2, 3, 4) == 0; }>},
    {"ReservedHookH", 3, Run<[](Target& t) {
       ops::ReservedHookH(t.effect, 1, 2, 3);
       return true;
     }>},
    {"ReservedHookE", 2, Run<[](Target& t) { return ops::ReservedHookE(t.effect, 1, 2) == 1; }>},
    {"ReservedHookC", 1, Run<[](Target& t) { return ops::ReservedHookC(t.effect, 1) == 0; }>},
    {"Process", 3,
     Run<[](Target& t) { return ops::Process(t.effect, t.inputList, t.outputList, 0) == 1; }>},
    // A one-byte boolean: read from AL, both answers.
    {"GetPinName", 3, Run<[](Target& t) {
       return ops::GetPinName(t.effect, 0, ta::kDirectionInput, t.text) &&
              !ops::GetPinName(t.effect, 2, ta::kDirectionInput, t.text);
     }>},
    {"GetPinFormat", 3, Run<[](Target& t) {
       return ops::GetPinFormat(t.effect, 0, ta::kDirectionInput, &t.info) == 0;
     }>},
    {"RequestPinFormat", 3,
     Run<[](Target& t) { return ops::RequestPinFormat(t.effect, 0, 0, &t.format) == 0; }>},
    {"SetProperty", 3, Run<[](Target& t) {
       t.value = 0;  // Mute off: the state the effect starts in
       ops::SetProperty(t.effect, 1, &t.value, 0);
       return true;
     }>},
    {"GetProperty", 2,
     Run<[](Target& t) { return ops::GetProperty(t.effect, 1, &t.value) == 1 && t.value == 0; }>},
    {"RelayMessage2", 2,
     Run<[](Target& t) { return ops::RelayMessage2(t.effect, 5, 6) == t.recorder->reply; }>},
    {"RelayMessage3", 2,
     Run<[](Target& t) { return ops::RelayMessage3(t.effect, 5, 6) == t.recorder->reply; }>},
    {"SampleRateChanged", 2, Run<[](Target& t) {
       ops::SampleRateChanged(t.effect, 48000, 1);
       return true;
     }>},
    {"PinTypeChanged", 2, Run<[](Target& t) {
       ops::PinTypeChanged(t.effect, ta::kPinFloat32, 1);
       return true;
     }>},
    {"GetName", 1, Run<[](Target& t) {
       ops::GetName(t.effect, t.text);
       return t.text[0] == 'Q';
     }>},
    // The exports (cdecl) and the destructor entry, on effects of their own.
    {"LoadEffect+Destroy", 3 + 1, Run<[](Target& t) {
       TAEffect* e = t.module->loadEffect()(&qhost::HostRecorder::Callback, t.recorder, 0);
       return e != nullptr && ops::Destroy(e, ta::kDestroyFree) == static_cast<void*>(e);
     }>},
    {"LoadEffect+UnLoadEffect", 3 + 1, Run<[](Target& t) {
       TAEffect* e = t.module->loadEffect()(&qhost::HostRecorder::Callback, t.recorder, 0);
       return e != nullptr && t.module->unloadEffect()(e) == 1;
     }>},
    {"TAMOLFDefProps", 3, Run<[](Target& t) {
       int32_t kind = 0;
       std::array<int32_t, 5> defaults{};
       t.module->defProps()(t.text, &kind, defaults.data());
       return kind == qhost::reference::kCode;
     }>},
};

class CallConvention : public qtest::ModuleTest {};

TEST_F(CallConvention, CallsLeaveTheCallersStackPointerUnchanged) {
  recorder.pinTypeAnswer = ta::kPinFloat32;
  recorder.sampleRateAnswer = 48000;
  recorder.reply = 77;
  auto effect = NewEffect();
  Target t{effect->get(), &module(), &recorder};
  t.in0.fill(0.0f);
  t.in1.fill(1.0f);
  t.inputs[0] = {t.in0.data(), ta::kPinFloat32, 0, static_cast<int32_t>(t.in0.size())};
  t.inputs[1] = {t.in1.data(), ta::kPinFloat32, 0, static_cast<int32_t>(t.in1.size())};
  t.output = {t.out.data(), ta::kPinFloat32, 0, static_cast<int32_t>(t.out.size())};
  t.inputList[0] = &t.inputs[0];
  t.inputList[1] = &t.inputs[1];
  t.outputList[0] = &t.output;
  t.format.flags = ta::kPinFloat32;

  for (const StackCase& c : kCases) {
    SCOPED_TRACE(c.name);
    recorder.Clear();
    const Measured m = c.run(t, kCalls);
    EXPECT_EQ(m.movedCalls, 0) << "of " << kCalls << " calls with " << c.argumentWords
                               << " argument words; first moved by " << m.firstDrift << " bytes";
    EXPECT_EQ(m.wrongAnswers, 0);
  }
}

#endif  // QUIVLET_STACK_POINTER_MARK

#if defined(_WIN32) && defined(__i386__)

// A 32-bit Windows host keeps its stack aligned to 4 bytes only, so the
// module must not rely on more. CallMisaligned(fn, object, words, count,
// misalign) calls `fn` with ECX = object and `count` argument words pushed
// right to left, the stack pointer at the call being misalign (mod 16). The
// stack pointer is restored from the frame afterwards, so this one caller
// serves both the operations (callee pops) and the exports (caller pops).
// Returns EAX.
[[gnu::naked]] uint32_t CallMisaligned(const void* /*fn*/, void* /*object*/,
                                       const uint32_t* /*words*/, uint32_t /*count*/,
                                       uint32_t /*misalign*/) {
  asm(R"(
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 16(%ebp), %esi
    movl 20(%ebp), %ecx
    leal (,%ecx,4), %ebx
    movl %esp, %eax
    subl %ebx, %eax
    andl $-16, %eax
    subl $16, %eax
    addl 24(%ebp), %eax
    addl %ebx, %eax
    movl %eax, %esp
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl 12(%ebp), %ecx
    call *8(%ebp)
    leal -12(%ebp), %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
  )");
}

template <class... Words>
uint32_t CallAt(uint32_t misalign, const void* fn, void* object, Words... words) {
  const uint32_t list[] = {static_cast<uint32_t>(words)..., 0};
  return CallMisaligned(fn, object, list, sizeof...(Words), misalign);
}

uint32_t Word(const void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

const void* EntryOf(void* effect, int entry) {
  return qhost::TableOf(effect)[entry];
}

/// One block of 64 samples in `format`: phase a ramp (radians), ampl three
/// quarters of full scale.
std::unique_ptr<qhost::Block> RampBlock(qhost::SampleFormat format) {
  auto block = std::make_unique<qhost::Block>(format, 64);
  const qhost::FormatInfo& f = qhost::Info(format);
  for (std::size_t i = 0; i < 64; ++i) {
    const double step = static_cast<double>(i);
    block->phase.Set(i, f.isInteger ? 100 * step : 0.1 * step);
    block->ampl.Set(i, 0.75 * f.fullScale);
  }
  return block;
}

// Every kind of work the module does (construction, pitch conversion,
// property records, rendering in each format on the processor's kernel),
// called with each stack misalignment and compared with the same calls made
// the ordinary way on a second effect.
TEST_F(CallConvention, OperationsAndExportsWorkOnAStackAlignedToFourBytes) {
  const void* const load = reinterpret_cast<const void*>(module().loadEffect());
  const void* const unload = reinterpret_cast<const void*>(module().unloadEffect());
  const void* const defProps = reinterpret_cast<const void*>(module().defProps());

  for (uint32_t misalign : {0u, 4u, 8u, 12u}) {
    SCOPED_TRACE(testing::Message() << "stack pointer at the call = " << misalign << " mod 16");
    qhost::HostRecorder reference;
    auto aligned = std::make_unique<qhost::Effect>(module(), reference, 0);
    void* r = aligned->get();
    recorder.Clear();
    void* e = reinterpret_cast<void*>(CallAt(
        misalign, load, nullptr,
        Word(reinterpret_cast<const void*>(&qhost::HostRecorder::Callback)), Word(&recorder), 0));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(recorder.CallCount(), 2u);

    char name[12] = {};
    int32_t kind = 0;
    CallAt(misalign, defProps, nullptr, Word(name), Word(&kind), 0);
    EXPECT_EQ(kind, qhost::reference::kCode);
    EXPECT_STREQ(name, qhost::reference::kName);

    // A one-byte boolean: only AL counts.
    char pin[8] = {};
    EXPECT_EQ(uint8_t(CallAt(misalign, EntryOf(e, ta::kEntryGetPinName), e, 0, 0, Word(pin))), 1);
    EXPECT_STREQ(pin, "phase");
    EXPECT_EQ(uint8_t(CallAt(misalign, EntryOf(e, ta::kEntryGetPinName), e, 2, 0, Word(pin))), 0);

    // Pitch by note position, then frequency: logarithm and power.
    const double note[3] = {5, 2, 13.5};
    CallAt(misalign, EntryOf(e, ta::kEntrySetProperty), e, 3, Word(note), 0);
    ops::SetProperty(r, 3, const_cast<double*>(note));
    double frequency = 0;
    double expectedFrequency = 0;
    EXPECT_EQ(CallAt(misalign, EntryOf(e, ta::kEntryGetProperty), e, 2, Word(&frequency)), 1u);
    ops::GetProperty(r, 2, &expectedFrequency);
    EXPECT_EQ(frequency, expectedFrequency);
    double freq = 1234.5;
    CallAt(misalign, EntryOf(e, ta::kEntrySetProperty), e, 2, Word(&freq), 0);
    ops::SetProperty(r, 2, &freq);
    double position[3] = {};
    double expectedPosition[3] = {};
    CallAt(misalign, EntryOf(e, ta::kEntryGetProperty), e, 3, Word(position));
    ops::GetProperty(r, 3, expectedPosition);
    EXPECT_EQ(std::memcmp(position, expectedPosition, sizeof(position)), 0);

    recorder.Clear();
    reference.Clear();
    CallAt(misalign, EntryOf(e, ta::kEntryRegisterProperties), e);
    ops::RegisterProperties(r);
    const auto got = recorder.Calls();
    const auto want = reference.Calls();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].message, want[i].message) << i;
      // The descriptor, but for its pointer to the detail record.
      std::vector<uint8_t> a = got[i].record;
      std::vector<uint8_t> b = want[i].record;
      ASSERT_EQ(a.size(), sizeof(ta::PropertyDescriptor)) << i;
      ASSERT_EQ(b.size(), a.size()) << i;
      const std::size_t pointerAt = offsetof(ta::PropertyDescriptor, detail);
      std::memset(a.data() + pointerAt, 0, sizeof(void*));
      std::memset(b.data() + pointerAt, 0, sizeof(void*));
      EXPECT_EQ(a, b) << i;
      EXPECT_EQ(got[i].detail, want[i].detail) << i;
    }

    for (const qhost::FormatInfo& f : qhost::kFormats) {
      SCOPED_TRACE(f.name);
      auto mine = RampBlock(f.format);
      auto theirs = RampBlock(f.format);
      CallAt(misalign, EntryOf(e, ta::kEntryReset), e);
      ops::Reset(r);
      for (int block = 0; block < 3; ++block) {
        EXPECT_EQ(CallAt(misalign, EntryOf(e, ta::kEntryProcess), e, Word(mine->inputs),
                         Word(mine->outputs), 0),
                  1u);
        EXPECT_EQ(theirs->Run(r), 1);
        const auto& out = mine->out.bytes();
        EXPECT_EQ(out, theirs->out.bytes()) << "block " << block;
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](uint8_t b) { return b != 0; }));
      }
    }

    EXPECT_EQ(CallAt(misalign, unload, nullptr, Word(e)), 1u);
  }
}

#endif  // _WIN32 && __i386__

}  // namespace
