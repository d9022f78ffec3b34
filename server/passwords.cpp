/*
 * Wraps libsodium's argon2id for making and checking password hashes, and keeps one keyed digest
 * in memory for quick repeat checks. Hashing in this process and verification draw on the same
 * semaphore slots, while hashing by the pool takes none here. The digest and its generation
 * counter change together under one mutex, so a result computed before an invalidation cannot be
 * stored after it.
 */
#include "passwords.h"

#include <algorithm>

#include "hash_workers.h"

namespace tavrel::server {

namespace {

// libsodium wants a valid pointer even for an empty password.
const char* Bytes(std::string_view s) {
    return s.data() != nullptr ? s.data() : "";
}

}  // namespace

bool InitCrypto() {
    return sodium_init() >= 0;
}

// A count of 0 or less becomes 1, since with no slots the first acquire would block forever; 100
// becomes 64, the semaphore's maximum.
PasswordHasher::PasswordHasher(HashCost cost, int concurrent)
    : slots_(std::clamp<std::ptrdiff_t>(concurrent, 1, 64)) {
    switch (cost) {
        case HashCost::kMin:
            ops_ = crypto_pwhash_OPSLIMIT_MIN;
            mem_ = crypto_pwhash_MEMLIMIT_MIN;
            break;
        case HashCost::kInteractive:
            ops_ = crypto_pwhash_OPSLIMIT_INTERACTIVE;
            mem_ = crypto_pwhash_MEMLIMIT_INTERACTIVE;
            break;
        case HashCost::kModerate:
            ops_ = crypto_pwhash_OPSLIMIT_MODERATE;
            mem_ = crypto_pwhash_MEMLIMIT_MODERATE;
            break;
    }
}

Result<std::string> PasswordHasher::Hash(std::string_view password) const {
    if (pool_ != nullptr) {
        // A failed pool hash is not reported: control falls through to hashing here, under a slot.
        if (auto hash = pool_->Hash(password, ops_, mem_))
            return std::move(*hash);
    }
    char out[crypto_pwhash_STRBYTES];
    slots_.acquire();
    const int rc = crypto_pwhash_str(out, Bytes(password), password.size(), ops_, mem_);
    slots_.release();
    if (rc != 0)
        return Error{"password hashing failed (out of memory?)"};
    return std::string(out);
}

bool PasswordHasher::Verify(const std::string& hash, std::string_view password) const {
    slots_.acquire();
    // A malformed hash gives false just as a wrong password does.
    const int rc = crypto_pwhash_str_verify(hash.c_str(), Bytes(password), password.size());
    slots_.release();
    return rc == 0;
}

std::string MakePlaceholder() {
    constexpr std::uint32_t kFirst = 0x21;
    // 94 characters: the draw is 0 to 93, and 0x21 + 93 = 0x7E.
    constexpr std::uint32_t kCount = 0x7E - 0x21 + 1;
    std::string out(kPlaceholderLength, '\0');
    for (char& c : out)
        c = static_cast<char>(kFirst + randombytes_uniform(kCount));
    return out;
}

AdminCredentialCache::AdminCredentialCache() {
    crypto_generichash_keygen(key_.data());
}

AdminCredentialCache::~AdminCredentialCache() {
    sodium_memzero(key_.data(), key_.size());
    if (mac_)
        sodium_memzero(mac_->data(), mac_->size());
}

AdminCredentialCache::Mac AdminCredentialCache::MacOf(std::string_view password) const {
    Mac mac{};
    crypto_generichash(mac.data(), mac.size(),
                       reinterpret_cast<const unsigned char*>(Bytes(password)), password.size(),
                       key_.data(), key_.size());
    return mac;
}

std::uint64_t AdminCredentialCache::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool AdminCredentialCache::Matches(std::string_view password) const {
    // Computed before locking: key_ stays unchanged between construction and destruction, so the
    // mutex need not cover it.
    const Mac mac = MacOf(password);
    std::lock_guard lock(mutex_);
    return mac_ && sodium_memcmp(mac.data(), mac_->data(), mac.size()) == 0;
}

void AdminCredentialCache::Remember(std::string_view password, std::uint64_t generation) {
    const Mac mac = MacOf(password);
    std::lock_guard lock(mutex_);
    // With generation 5 taken and one Invalidate since, generation_ is 6 and nothing is stored.
    if (generation != generation_)
        return;
    mac_ = mac;
}

void AdminCredentialCache::Invalidate() {
    std::lock_guard lock(mutex_);
    // Advances even when nothing is cached, because a verification may still be under way and call
    // Remember later.
    ++generation_;
    // Wiped first, as reset() only marks the optional empty and leaves its bytes in memory.
    if (mac_)
        sodium_memzero(mac_->data(), mac_->size());
    mac_.reset();
}

}  // namespace tavrel::server
