// The checks of Checks.h as the runner and `validate --list` see them.
#include "host/validate/Check.h"
#include "host/validate/Checks.h"

namespace qhost::validate {

const std::vector<Check>& AllChecks() {
  static const std::vector<Check> checks = {
#define QHOST_LIST_CHECK(name, body, summary) {name, summary, body},
      QHOST_CHECKS(QHOST_LIST_CHECK)
#undef QHOST_LIST_CHECK
  };
  return checks;
}

}  // namespace qhost::validate
