// The host boundary as a host sees it: exports, construction, the object
// header by byte offset, and the table of operations by entry position.
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/reference/Identity.h"
#include "sdk/TAEffect.h"
#include "tests/support/ModuleFixture.h"

namespace {

// Checks what a host can observe by calling exports and table entries and by reading object memory
// at byte offsets. Fixture tests share one recorder that plays the host, and NewEffect builds an
// effect wired to it. Since construction itself sends two queries, tests clear the recorder before
// counting what a single operation sends. The loader tests at the end need no effect and go
// through LoadError instead.
class BoundaryTest : public qtest::ModuleTest {};

using qhost::HostCall;
namespace ops = qhost::ops;
namespace ref = qhost::reference;

// Differs from both text and zero padding, so an overwritten guard byte shows. Comparisons cast
// back to uint8_t because a signed char would read as -1, not 255.
constexpr uint8_t kFill = 0xFF;

// ---- Exports ------------------------------------------------------------

TEST_F(BoundaryTest, DefPropsWritesNameKindAndDefaultsOnly) {
  std::array<char, 16> name;
  name.fill(static_cast<char>(kFill));
  int32_t kind = -1;
  // Bytes 8 to 11 and 20 to 23 must still hold this fill after the call.
  std::array<uint8_t, 24> defaults;
  defaults.fill(0xAB);

  module().defProps()(name.data(), &kind, defaults.data());

  EXPECT_EQ(std::memcmp(name.data(), ref::NameField().data(), 12), 0);
  for (std::size_t i = 12; i < name.size(); ++i) EXPECT_EQ(uint8_t(name[i]), kFill) << i;
  EXPECT_EQ(kind, ref::kCode);
  for (const ref::DefaultsWord& w : ref::kDefaultsWords) {
    EXPECT_EQ(qhost::ReadAt<int32_t>(defaults.data(), w.offset), w.value) << w.offset;
  }
  // The word at offset 8 is a gap the export leaves alone, so four untouched 0xAB bytes read back
  // as one word.
  EXPECT_EQ(qhost::ReadAt<uint32_t>(defaults.data(), 8), 0xABABABABu);
  for (std::size_t i = 20; i < defaults.size(); ++i) EXPECT_EQ(defaults[i], 0xAB) << i;
  EXPECT_EQ(recorder.CallCount(), 0u);
}

TEST_F(BoundaryTest, DefPropsWithNullDefaultsWritesNameAndKind) {
  std::array<char, 12> name;
  name.fill(static_cast<char>(kFill));
  int32_t kind = 0;
  module().defProps()(name.data(), &kind, nullptr);
  EXPECT_EQ(std::memcmp(name.data(), ref::NameField().data(), 12), 0);
  EXPECT_EQ(kind, ref::kCode);
}

TEST_F(BoundaryTest, UnLoadNullReturnsOneAndCallsNothing) {
  EXPECT_EQ(module().unloadEffect()(nullptr), 1);
  EXPECT_EQ(recorder.CallCount(), 0u);
}

TEST_F(BoundaryTest, UnLoadReturnsOneAndSendsNothing) {
  TAEffect* effect = module().loadEffect()(&qhost::HostRecorder::Callback, &recorder, 0);
  ASSERT_NE(effect, nullptr);
  // Drops the two queries sent during loading; without this the count below would be 2.
  recorder.Clear();
  EXPECT_EQ(module().unloadEffect()(effect), 1);
  EXPECT_EQ(recorder.CallCount(), 0u);
}

// ---- Construction ---------------------------------------------------------

TEST_F(BoundaryTest, ConstructionAsksPinTypeThenSampleRate) {
  recorder.pinTypeAnswer = 0x20;
  recorder.sampleRateAnswer = 48000;
  auto effect = NewEffect();
  const auto calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 2u);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    // The pointer handed to the host during construction must already be the address that loading
    // later returns.
    EXPECT_EQ(calls[i].effect, effect->get());
    EXPECT_EQ(calls[i].message, ta::kMsgQuerySetting);
    // The loop index doubles as the expected setting: the first query carries 0 and the second 1,
    // so a swapped order fails on both.
    EXPECT_EQ(calls[i].a, static_cast<int32_t>(i));
    EXPECT_EQ(calls[i].b, 1);
  }
}

TEST_F(BoundaryTest, HeaderFieldsAtTheirByteOffsets) {
  // All four bytes differ, so a read shifted by even one byte cannot match.
  constexpr int32_t kParam = 0x13572468;
  auto effect = NewEffect(kParam);
  const void* object = effect->get();
  using qhost::ReadAt;
  EXPECT_NE(ReadAt<const void*>(object, ta::kOffsetTable), nullptr);
  EXPECT_EQ(ReadAt<ta::HostCallback>(object, ta::kOffsetHostCallback),
            &qhost::HostRecorder::Callback);
  EXPECT_EQ(ReadAt<uint8_t>(object, ta::kOffsetHeaderFlag), 0);
  EXPECT_EQ(ReadAt<void*>(object, ta::kOffsetHostInstance), &recorder);
  EXPECT_EQ(ReadAt<int32_t>(object, ta::kOffsetHeaderWordA), 0);
  EXPECT_EQ(ReadAt<int32_t>(object, ta::kOffsetHeaderWordB), 0);
  EXPECT_EQ(ReadAt<int32_t>(object, ta::kOffsetHostParam), kParam);
  EXPECT_EQ(ReadAt<int32_t>(object, ta::kOffsetHeaderWordC), 2);
}

TEST_F(BoundaryTest, TableIsInPlaceWhenTheHostIsFirstCalled) {
  std::string nameDuringQuery;
  // Must be installed before NewEffect, because the queries arrive while the constructor is still
  // running.
  recorder.onCall = [&](const HostCall& call) {
    if (call.message == ta::kMsgQuerySetting && call.a == ta::kQueryPinType) {
      std::array<char, 12> name{};
      // Calls back through the table of an object still under construction, which works only if
      // the table pointer is stored before the first query.
      ops::GetName(const_cast<void*>(call.effect), name.data());
      // Bounded by the field size, since a name filling all 12 bytes would have no terminator.
      nameDuringQuery.assign(name.data(), strnlen(name.data(), name.size()));
    }
  };
  auto effect = NewEffect();
  EXPECT_EQ(nameDuringQuery, ref::kName);
}

TEST_F(BoundaryTest, ManyEffectsAreIndependentObjects) {
  // Declared before the effect that points to it, so it is destroyed after that effect.
  qhost::HostRecorder other;
  other.sampleRateAnswer = 96000;
  auto a = NewEffect(1);
  qhost::Effect b(module(), other, 2);
  EXPECT_NE(a->get(), b.get());
  EXPECT_EQ(qhost::ReadAt<void*>(a->get(), ta::kOffsetHostInstance), &recorder);
  EXPECT_EQ(qhost::ReadAt<void*>(b.get(), ta::kOffsetHostInstance), &other);
  // Two queries each; if the objects shared one host pointer, the counts would be 4 and 0.
  EXPECT_EQ(recorder.CallCount(), 2u);
  EXPECT_EQ(other.CallCount(), 2u);
}

// ---- Operations by entry position ----------------------------------------

TEST_F(BoundaryTest, GetNameWritesTwelveBytesOnly) {
  auto effect = NewEffect();
  recorder.Clear();
  std::array<char, 20> buffer;
  buffer.fill(static_cast<char>(kFill));
  ops::GetName(effect->get(), buffer.data());
  // Seven letters plus five zeros make 12 bytes. memcmp checks the padding too, where a string
  // comparison would stop at the first zero.
  EXPECT_EQ(std::memcmp(buffer.data(), "Quivlet\0\0\0\0\0", 12), 0);
  for (std::size_t i = 12; i < buffer.size(); ++i) EXPECT_EQ(uint8_t(buffer[i]), kFill) << i;
  EXPECT_EQ(recorder.CallCount(), 0u);
}

TEST_F(BoundaryTest, ReservedHooksGiveBaseAnswersWithoutCallingTheHost) {
  auto effect = NewEffect();
  void* e = effect->get();
  recorder.Clear();
  // Hooks without a result are covered only by the call count at the end.
  ops::ReservedHookA(e);
  EXPECT_EQ(ops::ReservedHookB(e), 0);
  EXPECT_EQ(ops::ReservedHookC(e, 11), 0);
  EXPECT_EQ(ops::ReservedHookD(e, 1, 2, 3, 4, 5, 6, 7), 1);
  EXPECT_EQ(ops::ReservedHookE(e, 1, 2), 1);
  ops::ReservedHookF(e);
  ops::ReservedHookG(e);
  ops::ReservedHookH(e, 1, 2, 3);
  EXPECT_EQ(ops::ReservedHookI(e, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11), 0);
  EXPECT_EQ(ops::ReservedHookJ(e, 1, 2, 3, 4), 0);
  EXPECT_EQ(recorder.CallCount(), 0u);
}

// Captureless lambdas convert to the plain function pointer, so relays with arguments and notices
// without them fit one table.
struct NoticeCase {
  const char* name;
  int32_t (*call)(void* effect);
  int32_t message;
};

// The relays of PlugIn answer with its own notices 129 and 130; the notices
// themselves are the base bodies. Each returns the host's reply unchanged.
TEST_F(BoundaryTest, RelaysAndNoticesSendTheirMessageAndPassTheReplyBack) {
  const NoticeCase cases[] = {
      {"RelayMessage2", [](void* e) { return ops::RelayMessage2(e, 5, 6); }, ta::kMsgNotify129},
      {"RelayMessage3", [](void* e) { return ops::RelayMessage3(e, 5, 6); }, ta::kMsgNotify130},
      {"NotifyHost129", [](void* e) { return ops::NotifyHost129(e); }, ta::kMsgNotify129},
      {"NotifyHost130", [](void* e) { return ops::NotifyHost130(e); }, ta::kMsgNotify130},
  };
  auto effect = NewEffect();
  int32_t reply = 1000;
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.name);
    recorder.Clear();
    // A new value for each case, 1001 to 1004, so a stale or constant answer cannot pass.
    recorder.reply = ++reply;
    EXPECT_EQ(c.call(effect->get()), reply);
    const auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].effect, effect->get());
    EXPECT_EQ(calls[0].message, c.message);
    // The relays were given 5 and 6, yet the host must see zeros: their arguments are not
    // forwarded.
    EXPECT_EQ(calls[0].a, 0);
    EXPECT_EQ(calls[0].b, 0);
  }
}

TEST_F(BoundaryTest, DestroyEntryReturnsTheObjectAndSendsNothing) {
  TAEffect* effect = module().loadEffect()(&qhost::HostRecorder::Callback, &recorder, 0);
  ASSERT_NE(effect, nullptr);
  recorder.Clear();
  // The result is only compared as an address; the object must not be touched after this call.
  EXPECT_EQ(ops::Destroy(effect, ta::kDestroyFree), static_cast<void*>(effect));
  EXPECT_EQ(recorder.CallCount(), 0u);
}

// ---- Loader errors --------------------------------------------------------

std::string LoadError(const std::string& path) {
  try {
    qhost::Module module(path);
  } catch (const qhost::ModuleError& error) {
    // Copies the text out, as the exception object ends with the handler.
    return error.what();
  }
  return "";
}

TEST(ModuleLoad, MissingFileNamesTheFile) {
  const std::string path = "/nonexistent/dir/NoSuchModule.so";
  const std::string message = LoadError(path);
  EXPECT_NE(message.find(path), std::string::npos) << message;
}

TEST(ModuleLoad, FileThatIsNotAModuleNamesTheFile) {
  const auto path = std::filesystem::temp_directory_path() / "quivlet-not-a-module.so";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // load is tried.
  std::ofstream(path) << "this is text, not a module\n";
  const std::string message = LoadError(path.string());
  std::filesystem::remove(path);
  EXPECT_NE(message.find(path.string()), std::string::npos) << message;
}

TEST(ModuleLoad, MissingExportNamesFileAndExport) {
  const std::string message = LoadError(QUIVLET_PARTIAL_MODULE_PATH);
  EXPECT_NE(message.find(QUIVLET_PARTIAL_MODULE_PATH), std::string::npos) << message;
  // The quotes are part of the match: without the opening one, a message about UnLoadEffect would
  // also pass.
  EXPECT_NE(message.find("'LoadEffect'"), std::string::npos) << message;
}

}  // namespace
