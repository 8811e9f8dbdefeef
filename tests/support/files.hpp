#pragma once

// What tests that write files share: a folder of their own, and the bytes a file holds.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace quorvale::test_support {

// A new folder under /tmp, removed with everything in it at the end. `made()` is false
// when it could not be made.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& stem) {
        std::string pattern = "/tmp/quorvale-" + stem + "-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TemporaryFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::vector<unsigned char> file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The little-endian 32-bit word at `offset`, as any reader of a WAV file takes it.
inline std::uint32_t u32_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The little-endian IEEE single at `offset`.
inline float float_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return __builtin_bit_cast(float, u32_at(bytes, offset));
}

}  // namespace quorvale::test_support
