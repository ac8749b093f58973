// A file read in chunks on a thread of its own, each chunk posted to the
// file's SHA-256 on another once it is read: the caller only compares what
// it is handed. make reads its two files through two of these, so that
// reading, digesting and comparing all run at once.
#pragma once

#include "sha256_worker.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// count bytes of file from where it stands into buffer; false, with error
// saying so under path, where the file ends first or the read fails.
bool read_whole(std::FILE* file, unsigned char* buffer, std::size_t count, const std::string& path, std::string& error);

class chunk_reader {
public:
    static constexpr std::size_t chunk_size = 256 * 1024;

    // Reads length bytes of file from where it stands; with one_thread set,
    // each chunk is read and digested in next(), on the caller's thread.
    chunk_reader(std::FILE* file, std::uint64_t length, std::string path, bool one_thread);
    ~chunk_reader();
    chunk_reader(const chunk_reader&) = delete;
    chunk_reader& operator=(const chunk_reader&) = delete;

    // The next chunk (count 0 past the last), valid until the next call;
    // false, with error set, where the file could not be read whole.
    bool next(const unsigned char*& bytes, std::size_t& count, std::string& error);
    // The digest of the whole file in hexadecimal, once next() has handed
    // out every chunk.
    std::string finish();

private:
    static constexpr std::size_t slot_count = 4;

    bool read_slot(std::size_t k);
    std::size_t chunk_length(std::size_t k) const;
    void work();

    std::FILE* file_;
    std::uint64_t length_;
    std::string path_;
    sha256_worker digest_;
    bool one_thread_;  // as the digest runs: on the caller's thread where no threads can be had
    std::size_t chunk_total_;
    std::unique_ptr<unsigned char[]> slots_;
    std::size_t posted_[slot_count] = {};  // by slot: the digest's number for its chunk
    std::string error_;  // set by the reading thread before failed_
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t read_ = 0;    // chunks read
    std::size_t handed_ = 0;  // chunks handed out; all before the last are done with
    bool failed_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
