// A C stream whose text stays in memory: for libraries that report
// through a FILE* (qhull writes its errors to one) when the text belongs in
// an exception rather than on standard error.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vexo {

class MemoryText {
public:
    MemoryText() : file_(open_memstream(&buffer_, &size_)) {}
    ~MemoryText() {
        if (file_) std::fclose(file_);
        std::free(buffer_);
    }
    MemoryText(const MemoryText&) = delete;
    MemoryText& operator=(const MemoryText&) = delete;

    // The stream to hand over; null when it could not be made.
    [[nodiscard]] FILE* file() const { return file_; }

    // The first line of what was written, without leading blanks and line
    // breaks, or `fallback` when nothing (or nothing but blanks) was.
    [[nodiscard]] std::string first_line(const std::string& fallback) {
        if (!file_) return fallback;
        std::fflush(file_);
        const std::string text = buffer_ ? std::string(buffer_, size_) : std::string();
        const std::size_t start = text.find_first_not_of(" \n");
        if (start == std::string::npos) return fallback;
        const std::size_t end = text.find('\n', start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    FILE* file_;
};

}  // namespace vexo
