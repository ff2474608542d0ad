// Jobs run on threads of their own, their results handed to the window's thread: the part of a
// front end's RunInBackground that needs no toolkit.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zendrel {

class TBackgroundJobs {
public:
    // Asks the window's thread to call RunPosted soon. Called on a job's thread while the window
    // stands (Close has not begun), so it may name the window; it must not block.
    using TWake = std::function<void()>;

    explicit TBackgroundJobs(TWake wake);
    ~TBackgroundJobs();  // closes
    TBackgroundJobs(const TBackgroundJobs&) = delete;
    TBackgroundJobs& operator=(const TBackgroundJobs&) = delete;

    // Runs job on a thread of its own, then leaves done for RunPosted and wakes the window. A
    // detached thread: a name lookup cannot be interrupted, and the window must not wait for it
    // to end. job must not throw and must touch only what it owns.
    void Run(std::function<void()> job, std::function<void()> done);

    // On the window's thread: calls every done left so far, in the order they came.
    void RunPosted();

    // The window goes: the results left and still to come are dropped, and the window is woken no
    // more. Waits for no job.
    void Close();

private:
    // Shared with the jobs, which may outlive both the window and this object.
    struct TPostBox {
        std::mutex lock_;
        TWake wake_;  // empty once closed
        std::vector<std::function<void()>> done_;
    };

    std::shared_ptr<TPostBox> box_;
};

}  // namespace zendrel
