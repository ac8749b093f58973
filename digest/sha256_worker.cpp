/*
 * Digests posted spans in order, on a second thread or at once in the caller's. The queue and both
 * counters are shared under one lock, and one condition variable announces new work, finished work
 * and stopping.
 */
#include "sha256_worker.h"

#ifdef DIGEST_WITHOUT_THREADS
constexpr bool threads_available = false;  // a build for a host without threads
#else
constexpr bool threads_available = true;
#endif

sha256_worker::sha256_worker(bool one_thread) : one_thread_(one_thread || !threads_available)
{
    start_digest(digest_);
    if (!one_thread_)
        thread_ = std::thread([this] { work(); });
}

sha256_worker::~sha256_worker()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // Reached when finish() was never called; finishing here releases the handle.
    if (digest_.handle != nullptr)
        finish_digest(digest_);
}

std::size_t sha256_worker::post(const unsigned char* bytes, std::size_t count)
{
    if (one_thread_) {
        add_to_digest(digest_, bytes, count);
        digested_ = ++posted_;
        return posted_;
    }
    std::size_t number;
    {
        std::lock_guard<std::mutex> hold(lock_);
        waiting_.push_back({bytes, count});
        number = ++posted_;
    }
    changed_.notify_all();
    return number;
}

void sha256_worker::wait_until(std::size_t posted)
{
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return digested_ >= posted; });
}

std::string sha256_worker::finish()
{
    // posted_ is read without the lock, so finish() belongs on the thread that posts.
    wait_until(posted_);
    return finish_digest(digest_);
}

void sha256_worker::work()
{
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [&] { return stopping_ || !waiting_.empty(); });
        // Stopping ends the loop only once the queue is empty, so spans already posted are still
        // read and their buffers must outlive the destructor.
        if (waiting_.empty())
            return;
        byte_span next = waiting_.front();
        // The lock is released while digesting, so that posting need not wait for it.
        hold.unlock();
        add_to_digest(digest_, next.bytes, next.length);
        hold.lock();
        waiting_.pop_front();
        ++digested_;
        changed_.notify_all();
    }
}
