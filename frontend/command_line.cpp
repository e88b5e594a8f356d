#include "frontend/command_line.h"

#include "frontend/app.h"

namespace quarvel {

// FIXME: the recording file.
bool write_recording(App&, std::string const&, long long) { return false; }

}  // namespace quarvel
