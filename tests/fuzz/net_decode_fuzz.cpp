// Netplay decoder on arbitrary datagrams. No fault; whatever it accepts
// encodes and decodes again to the message as encode cuts it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "runtime/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    quarvel::net::Message message;
    if (!quarvel::net::decode(data, size, message)) return 0;
    if (message.inputs.size() > quarvel::net::kMaxInputs)
        message.inputs.resize(quarvel::net::kMaxInputs);
    if (message.hashes.size() > quarvel::net::kMaxHashes)
        message.hashes.resize(quarvel::net::kMaxHashes);
    std::vector<std::uint8_t> const bytes = quarvel::net::encode(message);
    quarvel::net::Message again;
    if (!quarvel::net::decode(bytes.data(), bytes.size(), again) || !(again == message))
        std::abort();
    return 0;
}
