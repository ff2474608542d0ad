// The echo component frees its request and reply buffers when its platform throws during the echo.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "echo/DICMP.h"
#include "tests/echo/FakeIcmpPlatform.h"

// Counts the bytes held through operator new in this test program, so a leaked buffer shows. Every
// form that allocates or frees through the count is replaced, plain and array, throwing and
// nothrow: a sanitizer runtime supplies its own of each, and a block from one of those freed here
// (or one of ours freed there) would be read at the wrong offset. The aligned forms, used by no
// buffer here, pair with each other wherever they come from.
namespace {

std::atomic<size_t> LiveBytes{0};
constexpr size_t Prefix = alignof(std::max_align_t);

[[gnu::noinline]] void* CountedAllocation(std::size_t size) noexcept {
    auto* block = static_cast<unsigned char*>(std::malloc(size + Prefix));
    if (!block) return nullptr;
    *reinterpret_cast<std::size_t*>(block) = size;
    LiveBytes += size;
    return block + Prefix;
}

[[gnu::noinline]] void CountedRelease(void* pointer) noexcept {
    if (!pointer) return;
    auto* block = static_cast<unsigned char*>(pointer) - Prefix;
    LiveBytes -= *reinterpret_cast<std::size_t*>(block);
    std::free(block);
}

void* CountedOrThrow(std::size_t size) {
    void* pointer = CountedAllocation(size);
    if (!pointer) throw std::bad_alloc();
    return pointer;
}

}  // namespace

void* operator new(std::size_t size) { return CountedOrThrow(size); }
void* operator new[](std::size_t size) { return CountedOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAllocation(size); }

void operator delete(void* pointer) noexcept { CountedRelease(pointer); }
void operator delete[](void* pointer) noexcept { CountedRelease(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { CountedRelease(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { CountedRelease(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { CountedRelease(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { CountedRelease(pointer); }

namespace zendrel {
namespace {

TEST(BufferReleaseTest, BuffersAreFreedWhenThePlatformThrows) {
    auto state = std::make_shared<test::TFakeIcmpState>();
    TDICMP echo(std::make_unique<test::TFakeIcmpPlatform>(state));
    echo.SetAddress("127.0.0.1");
    echo.SetSize(777);
    state->Sent.reserve(1);
    state->Calls.reserve(16);

    size_t liveDuringEcho = 0;
    state->DuringEcho = [&] {
        liveDuringEcho = LiveBytes;
        throw std::bad_alloc();
    };

    bool thrown = false;
    try {
        echo.Ping();
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    ASSERT_TRUE(thrown);
    EXPECT_EQ(LiveBytes, liveDuringEcho - 777 - (777 + 28));
}

}  // namespace
}  // namespace zendrel
