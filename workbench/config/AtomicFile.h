#pragma once
// Writing a file so that a failure part-way never destroys the previous file: the bytes go to a
// temporary file in the same folder, which is flushed and then renamed over the target.
#include <cstddef>
#include <cstdint>
#include <string>

namespace talvo {
// Returns 0 on success, otherwise the errno of the step that failed (the target is untouched).
int WriteFileAtomic(const std::string& path, const void* data, size_t size);
// Reads up to `max` bytes; returns false when the file cannot be opened or read.
bool ReadFilePrefix(const std::string& path, std::string& out, size_t max);
} // namespace talvo
