// Password hashing (argon2id), account placeholders and the in-memory cache of the last
// verified administrator password.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

#include "status.h"

namespace tavrel::server {

class HashPool;

enum class HashCost { kMin, kInteractive, kModerate };

// Call once before anything else of this file; false if libsodium cannot start.
bool InitCrypto();

// argon2id in libsodium's string form; the cost decides new hashes only, since every hash
// carries its own parameters.
class PasswordHasher {
public:
    // At most `concurrent` (1 to 64) hashes or verifications run at once.
    explicit PasswordHasher(HashCost cost, int concurrent = 4);

    // Memory one hash of this cost takes while it runs.
    std::size_t memory_per_hash() const { return mem_; }
    // The argon2id passes of a hash of this cost.
    unsigned long long ops_limit() const { return ops_; }

    // New hashes are made by the pool's workers from now on (in this process when none is
    // left); nullptr: in this process. Set before the hasher is shared.
    void UseWorkers(HashPool* pool) { pool_ = pool; }

    Result<std::string> Hash(std::string_view password) const;
    bool Verify(const std::string& hash, std::string_view password) const;

private:
    unsigned long long ops_;
    std::size_t mem_;
    HashPool* pool_ = nullptr;
    // Each hash takes mem_ bytes for a while: cap how many run at once.
    mutable std::counting_semaphore<64> slots_;
};

// Length of the placeholder that the list reply sends in place of an account's password.
inline constexpr std::size_t kPlaceholderLength = 16;

// Random printable ASCII (0x21..0x7E), independent of any password.
std::string MakePlaceholder();

// Remembers the last administrator password that passed a full verification, as a keyed
// BLAKE2b of it under a random per-process key, so that repeated logins skip argon2id.
// Nothing of it reaches the disk.
class AdminCredentialCache {
public:
    AdminCredentialCache();
    ~AdminCredentialCache();
    AdminCredentialCache(const AdminCredentialCache&) = delete;
    AdminCredentialCache& operator=(const AdminCredentialCache&) = delete;

    // Take the generation before reading the stored hash, and pass it to Remember: a change of
    // the password in between makes Remember a no-op, so a stale password is never cached.
    std::uint64_t Generation() const;
    bool Matches(std::string_view password) const;
    void Remember(std::string_view password, std::uint64_t generation);
    void Invalidate();

private:
    using Mac = std::array<unsigned char, crypto_generichash_BYTES>;
    Mac MacOf(std::string_view password) const;

    std::array<unsigned char, crypto_generichash_KEYBYTES> key_{};
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::optional<Mac> mac_;
};

}  // namespace tavrel::server
