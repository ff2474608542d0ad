// Whole-file reads and writes for the tests, the same on every platform.
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/settings/TempFolder.h"

namespace zendrel::test {

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("test cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out.flush()) throw std::runtime_error("test cannot write " + path);
}

}  // namespace zendrel::test
