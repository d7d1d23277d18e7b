// The check of the change notices' arguments: message 29 carries the
// property's index and 0, from every cause of a notice.
#include <array>
#include <functional>
#include <string>

#include "host/reference/PropertyImages.h"
#include "host/validate/CheckHelpers.h"
#include "host/validate/Checks.h"
#include "host/validate/Instance.h"

namespace qhost::validate {

// Runs each cause on one shared instance and judges the notices recorded while it acts. Only the
// second argument is required to be 0; the index in the first appears in the failure message but
// is not compared with an expected property.
void CheckNoticeArguments(CheckContext& ctx) {
  struct Cause {
    const char* what;
    std::function<void(void*)> act;  // must make the module send notices
  };
  // Each cause follows the ones before it on one instance.
  const Cause causes[] = {
      {"Mute 1", [](void* e) { SetMute(e, 1); }},
      {"Mute -5", [](void* e) { SetMute(e, -5); }},
      {"Mute 0", [](void* e) { SetMute(e, 0); }},
      {"Frequency 1000", [](void* e) { SetFrequency(e, 1000); }},
      {"Frequency 20000 (limited)", [](void* e) { SetFrequency(e, 20000); }},
      {"Frequency 0 (limited)", [](void* e) { SetFrequency(e, 0); }},
      {"Frequency NaN", [](void* e) { SetFrequency(e, kNaN); }},
      {"note position (2, 3, 10)",
       [](void* e) {
         StackSettings::SetNote(e, {2, 3, 10});
       }},
      {"note position (12, 15, 70) (limited)",
       [](void* e) {
         StackSettings::SetNote(e, {12, 15, 70});
       }},
      {"note position (NaN, 9, 0)",
       [](void* e) {
         StackSettings::SetNote(e, {kNaN, 9, 0});
       }},
      {"PinTypeChanged(0x41, 1)", [](void* e) { ops::PinTypeChanged(e, 0x41, 1); }},
      {"SetProperty(0) with accepted flags 0x21", [](void* e) { OfferPinFormat(e, 0x21, false); }},
      {"RequestPinFormat with accepted flags 0x108",
       [](void* e) { OfferPinFormat(e, 0x108, true); }},
  };
  // Made once, outside the loop, so settings carry over: Mute 0 acts after Mute -5, and Frequency
  // 0 after 20000. Moving a cause in the list changes the state it starts from.
  auto in = MakeInstance(ctx);
  void* e = in->e();
  for (const Cause& cause : causes) {
    // Drops what construction or the previous cause sent, so that a notice found below can only
    // come from this cause.
    in->recorder.Clear();
    cause.act(e);
    const auto notices = in->recorder.CallsOf(ta::kMsgPropertyChanged);
    // Without this, a cause that sends nothing would pass, since the loop below would have no
    // notice to judge.
    ctx.Require(!notices.empty(), Msg(cause.what, ": sent no notice, expected at least one (",
                                      MessagesOf(in->recorder), ")"));
    // A cause may send several notices, and one nonzero second argument among them is enough to
    // fail.
    for (const HostCall& c : notices) {
      ctx.Require(c.b == 0, Msg(cause.what, ": notice 29(", c.a, ") carries ", c.b, " (0x",
                                std::hex, c.b, ") as its second argument, which must be 0"));
    }
  }
}

}  // namespace qhost::validate
