#include "host/core/X87Control.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/core/Module.h"

namespace qhost {

void ApplyX87ControlFromEnvironment() {
  const char* text = std::getenv("QUIVLET_X87_CONTROL");
  if (text == nullptr || *text == '\0') return;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (errno != 0 || *end != '\0' || value > 0xFFFF) {
    throw ModuleError(std::string("QUIVLET_X87_CONTROL '") + text +
                      "' is not a 16-bit number (such as 0x027F)");
  }
#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
  const auto control = static_cast<uint16_t>(value);
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control) : "memory");
#endif
}

}  // namespace qhost
