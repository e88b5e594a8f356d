#pragma once
#include <string>
#include <utility>

namespace quarvel {

// Gives a failing step's sentence to the caller that asked for one and the
// false it returns: `return fail(error, "the file is empty");`.
inline bool fail(std::string* error, std::string sentence) {
    if (error != nullptr) *error = std::move(sentence);
    return false;
}

}  // namespace quarvel
