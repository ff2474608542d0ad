// Fuzzes loading a key list file and reading values out of it: beyond crashes and undefined
// behaviour, the lookups must agree with each other and the list must survive a save and reload.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "settings/DInifile.h"

namespace {

// Set once in LLVMFuzzerInitialize and then overwritten by each input, so fuzzing processes that
// run at the same time need different ZENDREL_FUZZ_DIR folders.
std::string filePath;

// Aborts instead of returning a failure, because the fuzzer records an input only when the process
// dies. Unlike assert, it also works in builds with NDEBUG.
void Require(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "key list fuzzer: %s\n", what);
    std::abort();
}

void CheckKey(const zendrel::TKeyList& list, const std::string& key) {
    const std::optional<int32_t> value = zendrel::FindKeyInt(list, key);
    const std::optional<std::string> text = zendrel::FindKeyText(list, key);
    Require(text.has_value() || !value.has_value(), "a value without a matching line");
    // The text is what follows the key, so key + *text rebuilds the line: "SHARD=$19" gives "$19"
    // and 25, and a list of that line alone must give 25 again.
    if (text) Require(zendrel::FindKeyInt({key + *text}, key) == value, "the value depends on more than its line");
    if (value) {
        Require(zendrel::FindKeyInt({key + std::to_string(*value)}, key) == value,
                "a value does not read back from its decimal text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* folder = std::getenv("ZENDREL_FUZZ_DIR");
    filePath = std::string(folder != nullptr ? folder : ".") + "/zendrel.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before LoadKeyList opens it.
    std::ofstream(filePath, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(size));

    zendrel::TKeyList list;
    Require(zendrel::LoadKeyList(list, filePath), "the written file did not load");
    Require(list == zendrel::SplitKeyLines(text), "loading differs from splitting the text");
    for (const std::string& line : list)
        Require(line.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, "a line holds a break or NUL");

    for (const char* key : {"SHARD=", "FORMX=", "PINGSUFFIX=", "", "x"}) CheckKey(list, key);
    // "SHARD=3" gives the key "SHARD=". Without a "=", npos + 1 wraps to 0 and the key is empty.
    if (!list.empty()) CheckKey(list, list.front().substr(0, list.front().find('=') + 1));

    zendrel::SaveKeyList(list, filePath);
    zendrel::TKeyList reloaded;
    Require(zendrel::LoadKeyList(reloaded, filePath) && reloaded == list, "the list changed through save and load");
    return 0;
}
