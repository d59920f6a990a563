#pragma once

// SHA-256 digests of snapshot files. Uses the processor's SHA instructions
// when it has them (several times faster on large ledgers) and libsodium
// otherwise; both give the same digest.

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>

namespace zorv::finance {

class Sha256 final
{
public:
    enum class Engine {
        Best,  // the SHA instructions when present
        Portable,  // always libsodium
    };
    explicit Sha256(Engine engine = Engine::Best);
    void update(const void* data, std::size_t size);
    std::array<std::uint8_t, 32> finish();
    // Lower-case hexadecimal form of finish().
    QString finish_hex();

    // Whether the instruction path is in use on this machine.
    static bool uses_sha_instructions();

private:
    void compress(const std::uint8_t* blocks, std::size_t count);

    std::array<std::uint32_t, 8> state_ {};
    std::array<std::uint8_t, 64> buffer_ {};
    std::size_t buffered_ = 0;
    std::uint64_t total_ = 0;
    bool hardware_ = false;
    alignas(16) std::array<std::uint8_t, 128> sodium_state_ {};  // crypto_hash_sha256_state when !hardware_
};

QString to_hex(const std::uint8_t* bytes, std::size_t size);

}  // namespace zorv::finance
