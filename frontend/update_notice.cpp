#include "frontend/update_notice.h"

#include "frontend/app.h"

namespace quarvel {

// FIXME: the check's thread and notice.
void start_update_check(App&) {}
void take_update_answer(App&) {}

}  // namespace quarvel
