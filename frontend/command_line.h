#pragma once
// The command line in two passes, and the input recording of a scripted run.
#include <string>

namespace quarvel {

struct App;

// Writes the recorded input (and the recorded events) to `path`; `frames`
// below 0 writes every recorded frame. True when the whole file was written.
bool write_recording(App& app, std::string const& path, long long frames);

}  // namespace quarvel
