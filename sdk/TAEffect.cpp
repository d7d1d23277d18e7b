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

// Every argument a host passes is one 32-bit word or a pointer (one stack
// word each on the 32-bit build), and every result comes back in a register:
// nothing, a one-byte bool, a 32-bit word or a pointer.
template <class T>
constexpr bool kIsWord = std::is_pointer_v<T> || std::is_same_v<T, int32_t> ||
                         std::is_same_v<T, uint32_t> || std::is_same_v<T, intptr_t>;
template <class T>
constexpr bool kIsResult = std::is_void_v<T> || std::is_same_v<T, bool> || kIsWord<T>;
template <class Result, class... Parameters>
constexpr bool kIsWordCall = kIsResult<Result> && (... && kIsWord<Parameters>);
#define TA_CHECK_WORDS(slot, name, thread, realTime, Result, parameters, body) \
  static_assert(kIsWordCall<Result TA_TYPES(parameters)>,                      \
                #name " takes or returns more than a word");
TA_OPERATIONS(TA_CHECK_WORDS)
#undef TA_CHECK_WORDS

// reservedWords are deliberately left as allocated.
TAEffect::TAEffect(HostCallback callback, void* instance, int32_t param) noexcept
    : hostCallback(callback),
      headerFlag(0),
      hostInstance(instance),
      headerWordA(0),
      headerWordB(0),
      hostParam(param),
      headerWordC(kHeaderWordCValue) {}

void* TAEffect::DestroyBase(uint32_t flags) noexcept {
  void* const address = this;
  this->TAEffect::~TAEffect();  // qualified: the destructor is not virtual
  if (flags & kDestroyFree) ::operator delete(address);
  return address;
}

// The base bodies, as the list gives them; most ignore their arguments.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TA_DEFINE_BASE_BODY(slot, name, thread, realTime, Result, parameters, body) \
  Result TA_METHOD TAEffect::name(TA_PARAMETERS(parameters)) noexcept body
TA_OPERATIONS(TA_DEFINE_BASE_BODY)
#undef TA_DEFINE_BASE_BODY
#pragma GCC diagnostic pop

}  // namespace ta
