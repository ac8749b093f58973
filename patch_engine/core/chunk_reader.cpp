#include "chunk_reader.h"
#include "open_failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

bool read_whole(std::FILE* file, unsigned char* buffer, std::size_t count, const std::string& path, std::string& error)
{
    if (std::fread(buffer, 1, count, file) == count)
        return true;
    error = path + ": cannot be read whole" + (std::ferror(file) ? std::string(": ") + system_reason(errno) : "");
    return false;
}

chunk_reader::chunk_reader(std::FILE* file, std::uint64_t length, std::string path, bool one_thread)
    : file_(file), length_(length), path_(std::move(path)), digest_(one_thread),
      one_thread_(digest_.on_callers_thread()),
      chunk_total_(static_cast<std::size_t>((length + chunk_size - 1) / chunk_size)),
      slots_(new unsigned char[slot_count * chunk_size])
{
    if (!one_thread_)
        thread_ = std::thread([this] { work(); });
}

chunk_reader::~chunk_reader()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::size_t chunk_reader::chunk_length(std::size_t k) const
{
    return static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size, length_ - std::uint64_t(k) * chunk_size));
}

// Chunk k into its slot, once the digest is done with the chunk there, and
// posted to the digest; false, with error_ set, where the file ends early
// or the read fails.
bool chunk_reader::read_slot(std::size_t k)
{
    unsigned char* slot = slots_.get() + (k % slot_count) * chunk_size;
    std::size_t count = chunk_length(k);
    digest_.wait_until(posted_[k % slot_count]);
    if (!read_whole(file_, slot, count, path_, error_))
        return false;
    posted_[k % slot_count] = digest_.post(slot, count);
    return true;
}

bool chunk_reader::next(const unsigned char*& bytes, std::size_t& count, std::string& error)
{
    bytes = nullptr;
    count = 0;
    if (one_thread_) {
        if (handed_ == chunk_total_)
            return true;
        if (failed_ || !read_slot(handed_)) {
            failed_ = true;
            error = error_;
            return false;
        }
        bytes = slots_.get() + (handed_ % slot_count) * chunk_size;
        count = chunk_length(handed_);
        ++handed_;
        return true;
    }
    std::unique_lock<std::mutex> hold(lock_);
    if (handed_ == chunk_total_)
        return true;
    // Asking for chunk k frees the slot of chunk k - 1 for the reader.
    std::size_t k = handed_++;
    changed_.notify_all();
    changed_.wait(hold, [&] { return read_ > k || failed_; });
    if (read_ <= k) {
        error = error_;
        return false;
    }
    bytes = slots_.get() + (k % slot_count) * chunk_size;
    count = chunk_length(k);
    return true;
}

std::string chunk_reader::finish()
{
    {
        // A caller that stopped early gets a digest of part of the file,
        // and the reader, which may wait for a slot, is stopped.
        std::lock_guard<std::mutex> hold(lock_);
        if (handed_ < chunk_total_)
            stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    return digest_.finish();
}

// A slot is refilled once the caller has asked for the chunk after the one
// it held, and the digest is past it.
void chunk_reader::work()
{
    for (std::size_t k = 0; k < chunk_total_; ++k) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || k < handed_ + slot_count - 1; });
            if (stopping_)
                return;
        }
        bool read = read_slot(k);
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (read)
                read_ = k + 1;
            else
                failed_ = true;
        }
        changed_.notify_all();
        if (!read)
            return;
    }
}
