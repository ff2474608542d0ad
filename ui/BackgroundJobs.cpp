#include "ui/BackgroundJobs.h"

#include <thread>
#include <utility>

namespace zendrel {

TBackgroundJobs::TBackgroundJobs(TWake wake) : box_(std::make_shared<TPostBox>()) { box_->wake_ = std::move(wake); }

TBackgroundJobs::~TBackgroundJobs() { Close(); }

void TBackgroundJobs::Run(std::function<void()> job, std::function<void()> done) {
    std::thread([job = std::move(job), done = std::move(done), box = box_]() mutable {
        job();
        // The lock keeps the window from going while it is being woken.
        const std::lock_guard lock(box->lock_);
        if (!box->wake_) return;
        box->done_.push_back(std::move(done));
        box->wake_();
    }).detach();
}

void TBackgroundJobs::RunPosted() {
    std::vector<std::function<void()>> ready;
    {
        const std::lock_guard lock(box_->lock_);
        ready.swap(box_->done_);
    }
    for (std::function<void()>& done : ready) done();
}

void TBackgroundJobs::Close() {
    // Dropped outside the lock: what a result holds may take its time to go.
    std::vector<std::function<void()>> dropped;
    TWake wake;
    {
        const std::lock_guard lock(box_->lock_);
        wake.swap(box_->wake_);
        dropped.swap(box_->done_);
    }
}

}  // namespace zendrel
