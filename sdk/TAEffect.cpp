// Default bodies of the effect interface.
#include "sdk/TAEffect.h"

#include <type_traits>

namespace ta {

// The header is what a host reads by byte offset: check the real members sit
// where the host looks. TAEffect is not standard-layout (it has a table
// pointer), so offsetof is the compiler's extension here; both supported
// compilers lay out single inheritance this way.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(TAEffect, hostCallback) == kOffsetHostCallback);
static_assert(offsetof(TAEffect, reservedWords) == kOffsetReservedWords);
static_assert(offsetof(TAEffect, headerFlag) == kOffsetHeaderFlag);
static_assert(offsetof(TAEffect, hostInstance) == kOffsetHostInstance);
static_assert(offsetof(TAEffect, headerWordA) == kOffsetHeaderWordA);
static_assert(offsetof(TAEffect, headerWordB) == kOffsetHeaderWordB);
static_assert(offsetof(TAEffect, hostParam) == kOffsetHostParam);
static_assert(offsetof(TAEffect, headerWordC) == kOffsetHeaderWordC);
static_assert(sizeof(TAEffect) == kHeaderSize);
#pragma GCC diagnostic pop

// Every operation has the exact signature and the TA_METHOD convention a host
// calls it with. On 32-bit Windows the convention is part of the member
// pointer's type, so an operation in any other convention fails here.
template <class R, class... Args>
using Operation = R (TA_METHOD TAEffect::*)(Args...) noexcept;
static_assert(std::is_same_v<decltype(&TAEffect::Destroy), Operation<void*, uint32_t>>);
static_assert(std::is_same_v<decltype(&TAEffect::GetName), Operation<void, char*>>);
static_assert(std::is_same_v<decltype(&TAEffect::Reset), Operation<void>>);
static_assert(std::is_same_v<decltype(&TAEffect::Process),
                             Operation<int32_t, BufferRecord**, BufferRecord**, int32_t>>);
static_assert(std::is_same_v<decltype(&TAEffect::ReservedHookA), Operation<void>>);
static_assert(
    std::is_same_v<decltype(&TAEffect::GetPinName), Operation<bool, int32_t, int32_t, char*>>);
static_assert(std::is_same_v<decltype(&TAEffect::NotifyHost129), Operation<int32_t>>);
static_assert(std::is_same_v<decltype(&TAEffect::NotifyHost130), Operation<int32_t>>);
static_assert(
    std::is_same_v<decltype(&TAEffect::RelayMessage2), Operation<int32_t, int32_t, intptr_t>>);
static_assert(
    std::is_same_v<decltype(&TAEffect::RelayMessage3), Operation<int32_t, int32_t, intptr_t>>);
static_assert(
    std::is_same_v<decltype(&TAEffect::SetProperty), Operation<void, int32_t, void*, int32_t>>);
static_assert(std::is_same_v<decltype(&TAEffect::GetProperty), Operation<int32_t, int32_t, void*>>);
static_assert(std::is_same_v<decltype(&TAEffect::GetPinFormat),
                             Operation<int32_t, int32_t, int32_t, PinFormatInfo*>>);
static_assert(std::is_same_v<decltype(&TAEffect::ReservedHookB), Operation<int32_t>>);
static_assert(std::is_same_v<decltype(&TAEffect::ReservedHookC), Operation<int32_t, int32_t>>);
static_assert(std::is_same_v<
              decltype(&TAEffect::ReservedHookD),
              Operation<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>>);
static_assert(
    std::is_same_v<decltype(&TAEffect::ReservedHookE), Operation<int32_t, int32_t, int32_t>>);
static_assert(std::is_same_v<decltype(&TAEffect::ReservedHookF), Operation<void>>);
static_assert(std::is_same_v<decltype(&TAEffect::ReservedHookG), Operation<void>>);
static_assert(
    std::is_same_v<decltype(&TAEffect::SampleRateChanged), Operation<void, int32_t, int32_t>>);
static_assert(
    std::is_same_v<decltype(&TAEffect::PinTypeChanged), Operation<void, int32_t, int32_t>>);
static_assert(
    std::is_same_v<decltype(&TAEffect::ReservedHookH), Operation<void, int32_t, int32_t, int32_t>>);
static_assert(std::is_same_v<decltype(&TAEffect::RequestPinFormat),
                             Operation<int32_t, int32_t, int32_t, PinFormatRecord*>>);
static_assert(std::is_same_v<decltype(&TAEffect::ReservedHookI),
                             Operation<int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                       int32_t, int32_t, int32_t, int32_t, int32_t, int32_t>>);
static_assert(std::is_same_v<decltype(&TAEffect::ReservedHookJ),
                             Operation<int32_t, int32_t, int32_t, int32_t, int32_t>>);
static_assert(std::is_same_v<decltype(&TAEffect::RegisterProperties), Operation<void>>);

// reservedWords are deliberately left as allocated.
TAEffect::TAEffect(HostCallback callback, void* instance, int32_t param) noexcept
    : hostCallback(callback),
      headerFlag(0),
      hostInstance(instance),
      headerWordA(0),
      headerWordB(0),
      hostParam(param),
      headerWordC(kHeaderWordCValue) {}

void* TA_METHOD TAEffect::Destroy(uint32_t flags) noexcept {
  void* const address = this;
  this->TAEffect::~TAEffect();  // qualified: the destructor is not virtual
  if (flags & kDestroyFree) ::operator delete(address);
  return address;
}

void TA_METHOD TAEffect::GetName(char*) noexcept {}
void TA_METHOD TAEffect::Reset() noexcept {}
int32_t TA_METHOD TAEffect::Process(BufferRecord**, BufferRecord**, int32_t) noexcept {
  return 1;
}
void TA_METHOD TAEffect::ReservedHookA() noexcept {}
bool TA_METHOD TAEffect::GetPinName(int32_t, int32_t, char*) noexcept {
  return false;
}
int32_t TA_METHOD TAEffect::NotifyHost129() noexcept {
  return SendToHost(kMsgNotify129, 0, 0);
}
int32_t TA_METHOD TAEffect::NotifyHost130() noexcept {
  return SendToHost(kMsgNotify130, 0, 0);
}
int32_t TA_METHOD TAEffect::RelayMessage2(int32_t a, intptr_t b) noexcept {
  return SendToHost(kMsgRelay2, a, b);
}
int32_t TA_METHOD TAEffect::RelayMessage3(int32_t a, intptr_t b) noexcept {
  return SendToHost(kMsgRelay3, a, b);
}
void TA_METHOD TAEffect::SetProperty(int32_t, void*, int32_t) noexcept {}
int32_t TA_METHOD TAEffect::GetProperty(int32_t, void*) noexcept {
  return 0;
}
int32_t TA_METHOD TAEffect::GetPinFormat(int32_t, int32_t, PinFormatInfo*) noexcept {
  return 0;
}
int32_t TA_METHOD TAEffect::ReservedHookB() noexcept {
  return 0;
}
int32_t TA_METHOD TAEffect::ReservedHookC(int32_t) noexcept {
  return 0;
}
int32_t TA_METHOD TAEffect::ReservedHookD(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                          int32_t) noexcept {
  return 1;
}
int32_t TA_METHOD TAEffect::ReservedHookE(int32_t, int32_t) noexcept {
  return 1;
}
void TA_METHOD TAEffect::ReservedHookF() noexcept {}
void TA_METHOD TAEffect::ReservedHookG() noexcept {}
void TA_METHOD TAEffect::SampleRateChanged(int32_t, int32_t) noexcept {}
void TA_METHOD TAEffect::PinTypeChanged(int32_t, int32_t) noexcept {}
void TA_METHOD TAEffect::ReservedHookH(int32_t, int32_t, int32_t) noexcept {}
int32_t TA_METHOD TAEffect::RequestPinFormat(int32_t, int32_t, PinFormatRecord*) noexcept {
  return 0;
}
int32_t TA_METHOD TAEffect::ReservedHookI(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                          int32_t, int32_t, int32_t, int32_t, int32_t) noexcept {
  return 0;
}
int32_t TA_METHOD TAEffect::ReservedHookJ(int32_t, int32_t, int32_t, int32_t) noexcept {
  return 0;
}
void TA_METHOD TAEffect::RegisterProperties() noexcept {}

}  // namespace ta
