#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

inline File open_bytes(std::string_view bytes) {
    return {fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r"), std::fclose};
}

/// Each harness defines this; the bytes are never empty.
void try_input(std::string_view bytes);

// NOLINTNEXTLINE(misc-definitions-in-headers): a harness is one file
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0) try_input({reinterpret_cast<const char*>(data), size});
    return 0;
}
