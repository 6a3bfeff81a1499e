#pragma once

#include "base/bytes.hpp"

#include <memory>

struct evp_md_ctx_st;

namespace velk {

/// From the system's cryptographic generator.
Bytes randomBytes(std::size_t count);

/// The time taken depends on the lengths only.
bool constantTimeEqual(ByteView left, ByteView right);

Bytes sha256(ByteView data);
Bytes hmacSHA256(ByteView key, ByteView data);

/// SHA-256 of data that arrives in pieces.
class SHA256Hasher {
public:
    SHA256Hasher();

    void update(ByteView data);
    Bytes finish();

private:
    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

} // namespace velk
