// The module's exports: the only symbols a host finds in the module file.
#include "plugin/PlugIn.h"

using quivlet::PlugIn;

/// Describes the effect without an instance: name, kind code and, when
/// `defaults` is given, its pin counts and defaults words.
TA_EXPORT void TA_CDECL TAMOLFDefProps(char* name, int32_t* kindCode, void* defaults) noexcept {
  quivlet::WriteEffectName(name);
  *kindCode = quivlet::kKindCode;
  if (defaults != nullptr) {
    auto* props = static_cast<ta::DefaultProps*>(defaults);
    props->inputPins = quivlet::kInputPins;
    props->outputPins = quivlet::kOutputPins;
    props->word12 = ta::kDefaultPropsWord12Value;
    props->word16 = ta::kDefaultPropsWord16Value;
  }
}

/// Creates an effect; null when it cannot be allocated.
TA_EXPORT TAEffect* TA_CDECL LoadEffect(ta::HostCallback hostCallback, void* hostInstance,
                                        int32_t hostParam) noexcept {
  return new PlugIn(hostCallback, hostInstance, hostParam);
}

/// Destroys and frees an effect through its destructor entry; 1 always.
TA_EXPORT int32_t TA_CDECL UnLoadEffect(TAEffect* effect) noexcept {
  if (effect != nullptr) effect->Destroy(ta::kDestroyFree);
  return 1;
}

#if defined(_WIN32)
#include <windows.h>
// The module keeps no global state: load and unload only report success.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
#endif
