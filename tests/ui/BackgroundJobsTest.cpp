// Background jobs: the job on a thread of its own, its result on the window's thread once the window
// is woken, nothing after the window goes, and never a wait for a job.
#include "ui/BackgroundJobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zendrel {
namespace {

using namespace std::chrono_literals;

constexpr auto Patience = 10s;  // far beyond what any step here takes; reached only when it fails

// Stands for the window's event queue: the test's own thread is the window's thread, and each wake
// is a posted callback it notes.
class TFakeWindow {
public:
    TBackgroundJobs::TWake Waker() {
        return [this] {
            const std::lock_guard lock(lock_);
            wakers_.push_back(std::this_thread::get_id());
            changed_.notify_all();
        };
    }

    // Waits until at least count wakes came; false when they did not in time.
    bool WaitForWakes(size_t count) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, Patience, [&] { return wakers_.size() >= count; });
    }

    std::vector<std::thread::id> Wakers() {
        const std::lock_guard lock(lock_);
        return wakers_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::thread::id> wakers_;
};

// A job that holds until the test opens it; it says whether it was opened, or gave up waiting.
class TGate {
public:
    std::function<void()> Job(std::shared_ptr<bool> opened) {
        return [future = opened_.get_future().share(), opened] {
            *opened = future.wait_for(Patience) == std::future_status::ready;
        };
    }
    void Open() { opened_.set_value(); }

private:
    std::promise<void> opened_;
};

// True once what watched is gone, within the patience.
bool WaitUntilGone(const std::weak_ptr<int>& watched) {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (!watched.expired()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(BackgroundJobsTest, JobsRunOnThreadsOfTheirOwnAndResultsOnTheWindowsThreadWhenItRunsWhatWasPosted) {
    const auto windowThread = std::this_thread::get_id();
    TFakeWindow window;
    TBackgroundJobs jobs(window.Waker());
    constexpr int JobCount = 3;
    std::mutex lock;
    std::vector<std::thread::id> jobThreads;
    std::vector<std::thread::id> doneThreads;
    std::multiset<int> doneOf;
    for (int i = 0; i < JobCount; ++i) {
        jobs.Run(
            [&] {
                const std::lock_guard guard(lock);
                jobThreads.push_back(std::this_thread::get_id());
            },
            [&, i] {
                doneThreads.push_back(std::this_thread::get_id());
                doneOf.insert(i);
            });
    }
    ASSERT_TRUE(window.WaitForWakes(JobCount));
    EXPECT_TRUE(doneOf.empty()) << "a result ran before the window ran what was posted";
    for (const auto waker : window.Wakers()) EXPECT_NE(waker, windowThread) << "the wake comes from the job's thread";
    {
        const std::lock_guard guard(lock);
        ASSERT_EQ(jobThreads.size(), size_t{JobCount});
        for (const auto thread : jobThreads) EXPECT_NE(thread, windowThread);
    }

    jobs.RunPosted();
    EXPECT_EQ(doneOf, (std::multiset<int>{0, 1, 2}));
    for (const auto thread : doneThreads) EXPECT_EQ(thread, windowThread);
    jobs.RunPosted();
    EXPECT_EQ(doneOf.size(), size_t{JobCount}) << "a result runs once";
}

TEST(BackgroundJobsTest, RunDoesNotWaitForTheJob) {
    TFakeWindow window;
    TBackgroundJobs jobs(window.Waker());
    TGate gate;
    auto opened = std::make_shared<bool>(false);
    bool done = false;
    jobs.Run(gate.Job(opened), [&] { done = true; });
    // Had Run waited, the job would have given up on the gate before this opens it.
    gate.Open();
    ASSERT_TRUE(window.WaitForWakes(1));
    EXPECT_TRUE(*opened);
    jobs.RunPosted();
    EXPECT_TRUE(done);
}

// The window goes while the job still runs, or after its result was posted and before the window
// ran it; by Close or by the jobs' own end with the window. The result is dropped, never run; the
// window is not woken afterwards; and nothing waits for the job.
TEST(BackgroundJobsTest, WhenTheWindowGoesTheResultIsDroppedAndTheJobNotAwaited) {
    enum class TWhen { JobRunning, ResultPosted };
    enum class THow { Close, End };
    const struct {
        TWhen When;
        THow How;
    } cases[] = {
        {TWhen::JobRunning, THow::Close},
        {TWhen::JobRunning, THow::End},
        {TWhen::ResultPosted, THow::Close},
        {TWhen::ResultPosted, THow::End},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << "job still running: " << (test.When == TWhen::JobRunning)
                                        << ", by Close: " << (test.How == THow::Close));
        TFakeWindow window;
        TGate gate;
        auto opened = std::make_shared<bool>(false);
        auto held = std::make_shared<int>(0);  // by the result, so its end shows when the result is dropped
        const std::weak_ptr<int> result = held;
        bool done = false;
        {
            TBackgroundJobs jobs(window.Waker());
            jobs.Run(gate.Job(opened), [&done, held = std::move(held)] { done = true; });
            if (test.When == TWhen::ResultPosted) {
                gate.Open();
                ASSERT_TRUE(window.WaitForWakes(1));
            }
            if (test.How == THow::Close) {
                jobs.Close();
                jobs.RunPosted();
            }
        }
        const size_t wakesBefore = window.Wakers().size();
        if (test.When == TWhen::JobRunning)
            gate.Open();  // had the window's end waited for the job, the job would have given up
        ASSERT_TRUE(WaitUntilGone(result));
        EXPECT_TRUE(*opened);
        EXPECT_FALSE(done);
        EXPECT_EQ(window.Wakers().size(), wakesBefore) << "woken after it went";
    }
}

}  // namespace
}  // namespace zendrel
