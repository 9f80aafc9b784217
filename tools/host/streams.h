#pragma once
// State streams that behave like a demanding host's: each call moves at most `chunk` bytes, and a
// stream can be told to fail (return -1) or to stall (move nothing) once a given offset is reached.

#include <clap/stream.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host {

// What a stream does once `at` bytes have been moved.
struct StreamFault {
    enum Kind : uint8_t { None, Error, Stall };
    Kind kind = None;
    uint64_t at = 0;
};

class InputStream {
public:
    explicit InputStream(std::span<const uint8_t> bytes, size_t chunk = SIZE_MAX,
                         StreamFault fault = {});
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    const clap_istream_t* clap() const { return &stream_; }
    uint64_t consumed() const { return position_; }

private:
    int64_t read(void* buffer, uint64_t size);

    std::span<const uint8_t> bytes_;
    size_t chunk_;
    StreamFault fault_;
    uint64_t position_ = 0;
    clap_istream_t stream_;
};

class OutputStream {
public:
    explicit OutputStream(size_t chunk = SIZE_MAX, StreamFault fault = {});
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    const clap_ostream_t* clap() const { return &stream_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    int64_t write(const void* buffer, uint64_t size);

    std::vector<uint8_t> bytes_;
    size_t chunk_;
    StreamFault fault_;
    clap_ostream_t stream_;
};

}  // namespace host
