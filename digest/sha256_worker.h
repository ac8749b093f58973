// A SHA-256 digest taken on a thread of its own, so that a program can read
// and compare while the digest runs: bytes posted are digested in order,
// and the caller may reuse a buffer once the digest is past it. Made with
// one_thread set, it digests at once on the caller's thread instead.
#pragma once

#include "byte_span.h"
#include "sha256.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class sha256_worker {
public:
    explicit sha256_worker(bool one_thread);
    ~sha256_worker();
    sha256_worker(const sha256_worker&) = delete;
    sha256_worker& operator=(const sha256_worker&) = delete;

    // Digests count bytes at bytes, which must stay as they are until
    // wait_until(the returned number) returns.
    std::size_t post(const unsigned char* bytes, std::size_t count);
    // Returns once the bytes of the posts numbered up to posted are digested.
    void wait_until(std::size_t posted);
    // True where it digests on the caller's thread: asked to, or built
    // where no threads can be had.
    bool on_callers_thread() const { return one_thread_; }
    // The digest of all that was posted, in hexadecimal.
    std::string finish();

private:
    void work();

    sha256_digest digest_;
    bool one_thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<byte_span> waiting_;
    std::size_t posted_ = 0;
    std::size_t digested_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};
