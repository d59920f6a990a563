#include "finance_digest.h"

#include <algorithm>
#include <cstring>
#include <sodium.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ZORV_HAVE_SHA_NI 1
#endif

namespace zorv::finance {

namespace {

static_assert(sizeof(crypto_hash_sha256_state) <= 128, "room for libsodium's state");

constexpr std::array<std::uint32_t, 8> INITIAL_STATE
    = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

#ifdef ZORV_HAVE_SHA_NI
alignas(16) constexpr std::uint32_t K[64] = {0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
    0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7,
    0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85,
    0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116, 0x1e376c08, 0x2748774c,
    0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
    0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

bool cpu_has_sha_ni()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool ssse3 = (c >> 9) & 1;
    const bool sse41 = (c >> 19) & 1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool sha = (b >> 29) & 1;
    return ssse3 && sse41 && sha;
}

// The compression function on whole 64-byte blocks with the SHA extensions.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_sha_ni(
    std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
    __m128i state1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
    tmp = _mm_shuffle_epi32(tmp, 0xB1);  // CDAB
    state1 = _mm_shuffle_epi32(state1, 0x1B);  // EFGH
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);  // CDGH

    while (blocks--) {
        const __m128i abef = state0;
        const __m128i cdgh = state1;
        __m128i w[4];
#pragma GCC unroll 16
        for (int g = 0; g < 16; ++g) {
            __m128i words;
            if (g < 4) {
                words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byte_swap);
            } else {
                const __m128i partial = _mm_add_epi32(
                    _mm_sha256msg1_epu32(w[g & 3], w[(g - 3) & 3]), _mm_alignr_epi8(w[(g - 1) & 3], w[(g - 2) & 3], 4));
                words = _mm_sha256msg2_epu32(partial, w[(g - 1) & 3]);
            }
            w[g & 3] = words;
            __m128i msg = _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(&K[4 * g])));
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
        data += 64;
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);  // FEBA
    state1 = _mm_shuffle_epi32(state1, 0xB1);  // DCHG
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
    state1 = _mm_alignr_epi8(state1, tmp, 8);  // ABEF
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}
#endif

bool hardware_available()
{
#ifdef ZORV_HAVE_SHA_NI
    static const bool available = cpu_has_sha_ni();
    return available;
#else
    return false;
#endif
}

crypto_hash_sha256_state* sodium(std::array<std::uint8_t, 128>& storage)
{
    return reinterpret_cast<crypto_hash_sha256_state*>(storage.data());
}

}  // namespace

QString to_hex(const std::uint8_t* bytes, std::size_t size)
{
    static const char* const HEX = "0123456789abcdef";
    QString out;
    out.reserve(static_cast<qsizetype>(size * 2));
    for (std::size_t i = 0; i < size; ++i) {
        out += QLatin1Char(HEX[bytes[i] >> 4]);
        out += QLatin1Char(HEX[bytes[i] & 0x0f]);
    }
    return out;
}

bool Sha256::uses_sha_instructions()
{
    return hardware_available();
}

Sha256::Sha256(Engine engine)
    : state_(INITIAL_STATE)
    , hardware_(engine == Engine::Best && hardware_available())
{
    if (!hardware_) {
        static const int ready = sodium_init();
        (void)ready;  // hashing needs no random source; 0 and 1 are both fine
        crypto_hash_sha256_init(sodium(sodium_state_));
    }
}

void Sha256::compress(const std::uint8_t* blocks, std::size_t count)
{
#ifdef ZORV_HAVE_SHA_NI
    compress_sha_ni(state_.data(), blocks, count);
#else
    (void)blocks;
    (void)count;
#endif
}

void Sha256::update(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (!hardware_) {
        crypto_hash_sha256_update(sodium(sodium_state_), bytes, static_cast<unsigned long long>(size));
        return;
    }
    total_ += size;
    if (buffered_ > 0) {
        const std::size_t take = std::min(size, buffer_.size() - buffered_);
        std::memcpy(buffer_.data() + buffered_, bytes, take);
        buffered_ += take;
        bytes += take;
        size -= take;
        if (buffered_ < buffer_.size())
            return;
        compress(buffer_.data(), 1);
        buffered_ = 0;
    }
    const std::size_t whole = size / 64;
    if (whole > 0) {
        compress(bytes, whole);
        bytes += whole * 64;
        size -= whole * 64;
    }
    if (size > 0) {
        std::memcpy(buffer_.data(), bytes, size);
        buffered_ = size;
    }
}

std::array<std::uint8_t, 32> Sha256::finish()
{
    std::array<std::uint8_t, 32> digest {};
    if (!hardware_) {
        crypto_hash_sha256_final(sodium(sodium_state_), digest.data());
        return digest;
    }
    const std::uint64_t bits = total_ * 8;
    std::array<std::uint8_t, 128> tail {};
    std::memcpy(tail.data(), buffer_.data(), buffered_);
    tail[buffered_] = 0x80;
    const std::size_t length = buffered_ + 1 + 8 <= 64 ? 64 : 128;
    for (int i = 0; i < 8; ++i)
        tail[length - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    compress(tail.data(), length / 64);
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(state_[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(state_[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(state_[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(state_[i]);
    }
    return digest;
}

QString Sha256::finish_hex()
{
    const std::array<std::uint8_t, 32> digest = finish();
    return to_hex(digest.data(), digest.size());
}

}  // namespace zorv::finance
