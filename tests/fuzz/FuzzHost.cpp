/*
 * Plays the host's part: the callback finds its Host through the instance pointer stored in the
 * effect, logs the message, checks the arguments and answers from the Host's fields. A check that
 * fails ends the process from within the effect's call. The callback only appends to the log, so
 * the log has to be empty when an action starts for CheckMessages to match it exactly.
 */
#include "tests/fuzz/FuzzHost.h"

#include <cinttypes>
#include <cstring>

#include "host/core/Operations.h"
#include "host/core/RawTable.h"
#include "host/reference/PropertyImages.h"
#include "tests/fuzz/FuzzOracle.h"

namespace qfuzz {

namespace ops = qhost::ops;
namespace ref = qhost::reference;

int32_t TA_CDECL HostAnswer(TAEffect* effect, int32_t message, int32_t a, intptr_t b) {
  auto* host = qhost::ReadAt<Host*>(effect, ta::kOffsetHostInstance);
  host->messages.push_back({message, a, b});
  void* pointer = reinterpret_cast<void*>(b);
  switch (message) {
    case ta::kMsgQuerySetting:
      QFUZZ_CHECK(b == 1, "message 11 with b=%" PRIdPTR, b);
      QFUZZ_CHECK(a == ta::kQueryPinType || a == ta::kQuerySampleRate,
                  "message 11 selector %" PRId32, a);
      // The check above lets only two selectors through, so anything but the pin type is the
      // sample rate.
      return a == ta::kQueryPinType ? host->pinTypeAnswer : host->sampleRateAnswer;
    case ta::kMsgReadPinFormat:
      QFUZZ_CHECK(a == 0 && pointer != nullptr, "message 9 with a=%" PRId32 " b=%p", a, pointer);
      // fillBytes must not exceed the record size. When it is smaller, the rest of the effect's
      // buffer keeps what it held.
      std::memcpy(pointer, host->pinFormat.data(), host->fillBytes);
      return host->reply;
    case ta::kMsgApplyPinFormat:
      QFUZZ_CHECK(a == 0 && pointer != nullptr, "message 7 with a=%" PRId32 " b=%p", a, pointer);
      // Becomes the current format, so a later message 9 hands it back.
      std::memcpy(host->pinFormat.data(), pointer, ta::kPinFormatRecordSize);
      return host->reply;
    case ta::kMsgAddProperty:
      CheckDescriptor(a, pointer);
      return host->reply;
    case ta::kMsgPropertyChanged:
      QFUZZ_CHECK(ref::FindShape(a) != nullptr && b == 0,
                  "message 29 with a=%" PRId32 " b=%" PRIdPTR, a, b);
      // These reads re-enter the effect while its own call is still running, so the new values
      // must already be stored when the notice goes out. A pitch change sends two notices, and the
      // second read overwrites the first.
      if (host->readBackOnNotice && host->effect != nullptr) {
        host->readBack = true;
        ops::GetProperty(host->effect, ref::kPropertyMute, &host->readMute);
        ops::GetProperty(host->effect, ref::kPropertyFrequency, &host->readFrequency);
        ops::GetProperty(host->effect, ref::kPropertyPitch, host->readPitch.data());
      }
      return host->reply;
    case ta::kMsgNotify129:
    case ta::kMsgNotify130:
      QFUZZ_CHECK(a == 0 && b == 0, "message %" PRId32 " with a=%" PRId32 " b=%" PRIdPTR, message,
                  a, b);
      return host->reply;
    default:
      Fail("unexpected message %" PRId32 " (a=%" PRId32 ", b=%" PRIdPTR ")", message, a, b);
  }
}

void CheckMessages(const char* what, const Host& host, const MessageLog& want) {
  // Equal sizes are settled first, so the index below stays inside both logs.
  QFUZZ_CHECK(host.messages.size() == want.size(), "%s: %zu messages sent, expected %zu", what,
              host.messages.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Message& got = host.messages[i];
    const Message& m = want[i];
    QFUZZ_CHECK(got.message == m.message && got.a == m.a && got.b == m.b,
                "%s: message %zu is (%" PRId32 ", %" PRId32 ", %" PRIdPTR "), expected (%" PRId32
                ", %" PRId32 ", %" PRIdPTR ")",
                what, i, got.message, got.a, got.b, m.message, m.a, m.b);
  }
}

}  // namespace qfuzz
