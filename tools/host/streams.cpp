/*
 * Wraps a borrowed byte span and a growing byte vector as CLAP input and output streams whose C
 * callbacks reach the member read and write through ctx. Each call moves at most chunk bytes and
 * is clipped so it stops exactly at a fault offset. From there, any non-empty call returns -1 for
 * Error or 0 for Stall. The helpers allowed and at_fault hold this shared limit logic.
 */
#include "tools/host/streams.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// Bytes a call may move: at most `chunk`, and never past a fault's offset.
uint64_t allowed(uint64_t wanted, size_t chunk, const StreamFault& fault, uint64_t done) {
    // Example: chunk 4, fault at 6, done 4, wanted 10 gives min(10, 4) = 4, then min(4, 6 - 4) =
    // 2. The next call starts at 6 and hits the fault.
    uint64_t n = std::min<uint64_t>(wanted, chunk);
    if (fault.kind != StreamFault::None && fault.at >= done) {
        n = std::min<uint64_t>(n, fault.at - done);
    }
    return n;
}

bool at_fault(const StreamFault& fault, uint64_t done) {
    // Once the position has reached the offset, every later non-empty call keeps failing or
    // stalling.
    return fault.kind != StreamFault::None && done >= fault.at;
}

}  // namespace

InputStream::InputStream(std::span<const uint8_t> bytes, size_t chunk, StreamFault fault)
    : bytes_(bytes), chunk_(std::max<size_t>(chunk, 1)), fault_(fault) {
    // The stream stores this object's address, so the object must stay where it was built, which
    // is why copying is deleted.
    stream_.ctx = this;
    stream_.read = [](const clap_istream_t* stream, void* buffer, uint64_t size) {
        return static_cast<InputStream*>(stream->ctx)->read(buffer, size);
    };
}

int64_t InputStream::read(void* buffer, uint64_t size) {
    if (size > 0 && at_fault(fault_, position_)) {
        return fault_.kind == StreamFault::Error ? -1 : 0;
    }
    uint64_t n = allowed(size, chunk_, fault_, position_);
    // The position never passes the span's end, so this cannot underflow. At the end the read
    // returns 0 as end of stream.
    n = std::min<uint64_t>(n, bytes_.size() - position_);
    if (n > 0) {
        std::memcpy(buffer, bytes_.data() + position_, n);
    }
    position_ += n;
    return static_cast<int64_t>(n);
}

OutputStream::OutputStream(size_t chunk, StreamFault fault)
    : chunk_(std::max<size_t>(chunk, 1)), fault_(fault) {
    stream_.ctx = this;
    stream_.write = [](const clap_ostream_t* stream, const void* buffer, uint64_t size) {
        return static_cast<OutputStream*>(stream->ctx)->write(buffer, size);
    };
}

int64_t OutputStream::write(const void* buffer, uint64_t size) {
    // A zero-size write at the fault offset returns 0 through allowed rather than the fault
    // result.
    if (size > 0 && at_fault(fault_, bytes_.size())) {
        return fault_.kind == StreamFault::Error ? -1 : 0;
    }
    const uint64_t n = allowed(size, chunk_, fault_, bytes_.size());
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    bytes_.insert(bytes_.end(), bytes, bytes + n);
    return static_cast<int64_t>(n);
}

}  // namespace host
