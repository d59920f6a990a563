/*
 * Seals small secrets into printable text and opens them again, using libsodium's secretbox and a
 * key kept in a private file. Protecting loads the key, making the file if needed, and returns a
 * prefix followed by base64; unprotecting reverses this but never makes a key. Both go through
 * load_key, which caches the key under a mutex and hands out copies, so the cryptography itself
 * runs outside the lock. Key files are put in place without replacing one that exists, so programs
 * starting together settle on the same key. Callers reach all this through data_protector(), which
 * gives an installed replacement priority over the built-in protector.
 */
#include "data_protection.h"

#include "data_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorv::platform {

namespace {

constexpr char PREFIX[] = "zorv-protect:v1:";
// Without the closing zero byte: 16 characters.
constexpr qsizetype PREFIX_LENGTH = sizeof(PREFIX) - 1;
constexpr std::size_t KEY_SIZE = crypto_secretbox_KEYBYTES;

bool sodium_ready()
{
    // sodium_init gives 0 the first time, 1 when already done and -1 on failure. The answer is
    // kept, so a failure lasts until the program ends.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray native_path(const QString& path)
{
    return QFile::encodeName(path);
}

// Creates `folder` and every missing parent with mode 0700. A folder made a
// moment before by another thread or process is no error.
bool make_private_folder(const QString& folder)
{
    // An absolute, clean path lets the recursion climb to the root, which is its own parent.
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    struct stat st
    {
    };
    // Something that exists but is no folder gives false.
    if (::stat(native_path(clean).constData(), &st) == 0)
        return S_ISDIR(st.st_mode);
    const QString parent = QFileInfo(clean).path();
    if (parent != clean && !make_private_folder(parent))
        return false;
    if (::mkdir(native_path(clean).constData(), 0700) == 0)
        return true;
    return errno == EEXIST && ::stat(native_path(clean).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// write may take only part: if 20 of 32 bytes go out, the next round sends the remaining 12. An
// interrupted call is repeated.
bool write_all(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Kept apart because they lead to different steps: Missing and Damaged may end in a new key, Error
// never does, so a key that merely cannot be read now is not replaced.
enum class KeyRead { Ok, Missing, Damaged, Error };

KeyRead read_key(const QByteArray& path, std::array<unsigned char, KEY_SIZE>& key)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyRead::Missing : KeyRead::Error;
    // One byte more than a key, so a file that is too long is noticed: 33 bytes read is Damaged,
    // just as 31 is.
    std::array<unsigned char, KEY_SIZE + 1> buffer {};
    std::size_t total = 0;
    bool failed = false;
    while (total < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    ::close(fd);
    KeyRead result = KeyRead::Damaged;
    if (failed)
        result = KeyRead::Error;
    else if (total == KEY_SIZE) {
        // `key` is written only here, so the other results leave it as it was.
        std::memcpy(key.data(), buffer.data(), KEY_SIZE);
        result = KeyRead::Ok;
    }
    sodium_memzero(buffer.data(), buffer.size());
    return result;
}

// Writes a fresh key to a private temporary file and links it into place, so
// the key file appears whole and with mode 0600, and an existing key is never
// replaced. Gives false when another writer was first (EEXIST) or on error.
bool create_key(const QString& path, std::array<unsigned char, KEY_SIZE>& key, bool* lost_race)
{
    *lost_race = false;
    // The key is filled in before it is known to be stored; on false the caller must discard it.
    randombytes_buf(key.data(), key.size());
    // Beside the key file, because a hard link cannot cross file systems. mkostemp writes the
    // chosen name back into `temp`.
    QByteArray temp = native_path(path + QStringLiteral(".tmp-XXXXXX"));
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0)
        return false;
    // Synced before the link is made, so the final name is not given to bytes that may still be
    // unwritten.
    const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, key.data(), key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    bool placed = false;
    if (written) {
        // Unlike rename, link fails when the target exists; that is what protects another writer's
        // key.
        if (::link(temp.constData(), native_path(path).constData()) == 0) {
            placed = true;
        } else if (errno == EEXIST) {
            *lost_race = true;
        } else {
            // File systems without hard links: an exclusive create with the
            // private mode still never replaces a key.
            const int out = ::open(native_path(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (out >= 0) {
                placed = write_all(out, key.data(), key.size()) && ::fsync(out) == 0;
                ::close(out);
                // O_EXCL means this call made the file, so removing the incomplete one cannot take
                // away another writer's key.
                if (!placed)
                    ::unlink(native_path(path).constData());
            } else if (errno == EEXIST) {
                *lost_race = true;
            }
        }
    }
    ::unlink(temp.constData());
    return placed;
}

// Moves a damaged key file aside so a new key can be made; the old bytes
// stay on disk for whoever wants to look at them.
bool set_key_aside(const QString& path)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    // rename would replace an existing target, so a second damaged key within the same second gets
    // "-2", the next "-3".
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    return ::rename(native_path(path).constData(), native_path(target).constData()) == 0;
}

// Sealed text is the prefix and then base64 of nonce, authentication tag and ciphertext in one
// run. The nonce is not secret and travels along because opening needs the same one. Failures come
// back as an empty optional.
class SodiumProtector final : public DataProtector
{
public:
    explicit SodiumProtector(QString key_path)
        : fixed_path_(std::move(key_path))
    { }
    ~SodiumProtector() override { sodium_memzero(key_.data(), key_.size()); }

    std::optional<QString> protect(const QByteArray& plain) override
    {
        if (!sodium_ready())
            return std::nullopt;
        std::array<unsigned char, KEY_SIZE> key {};
        if (!load_key(true, key))
            return std::nullopt;
        // Room for 24 bytes of nonce, 16 of tag and the text: 5 plain bytes make 45, which is 60
        // characters of base64 and 76 with the prefix.
        QByteArray sealed(
            static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(),
            Qt::Uninitialized);
        auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
        // A nonce must not repeat under one key. Drawing it afresh also makes the same text seal
        // differently each time.
        randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
        const int rc = crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
            reinterpret_cast<const unsigned char*>(plain.constData()), static_cast<unsigned long long>(plain.size()),
            nonce, key.data());
        // Wiped before the result is looked at, so both ways out are covered.
        sodium_memzero(key.data(), key.size());
        if (rc != 0)
            return std::nullopt;
        return QString::fromLatin1(PREFIX) + QString::fromLatin1(sealed.toBase64());
    }

    std::optional<QByteArray> unprotect(const QString& protected_text) override
    {
        const QString text = protected_text.trimmed();
        if (!text.startsWith(QLatin1String(PREFIX)) || !sodium_ready())
            return std::nullopt;
        const QString body = text.mid(PREFIX_LENGTH);
        // toLatin1 would swap characters it cannot hold for others, so such text is refused first.
        for (const QChar c : body) {
            if (c.unicode() > 0x7f)
                return std::nullopt;
        }
        // Stops at a bad character instead of skipping it, as the plain decoder would.
        const auto decoded = QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        const QByteArray& sealed = *decoded;
        constexpr auto overhead = static_cast<qsizetype>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
        // Keeps the size of `plain` below from going negative. Exactly 40 bytes is valid and opens
        // to an empty array.
        if (sealed.size() < overhead)
            return std::nullopt;
        std::array<unsigned char, KEY_SIZE> key {};
        // No key is made here: a fresh one could not open text sealed earlier.
        if (!load_key(false, key))
            return std::nullopt;
        const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
        QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
        // Checks the tag first, so a wrong key or a changed byte gives an error and no text.
        const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
            nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce, key.data());
        sodium_memzero(key.data(), key.size());
        if (rc != 0)
            return std::nullopt;
        return plain;
    }

private:
    // Copies the key into `out`, reading (and, when `create`, making) the key
    // file the first time a path is used.
    bool load_key(bool create, std::array<unsigned char, KEY_SIZE>& out)
    {
        // The default path is worked out on every call; if it changes, the cached key no longer
        // matches and the new file is read.
        const QString path = fixed_path_.isEmpty() ? default_protect_key_path() : fixed_path_;
        std::lock_guard lock(mutex_);
        if (!have_key_ || cached_path_ != path) {
            // Reading writes straight into key_, so the cache is marked invalid first and stays so
            // if reading fails.
            have_key_ = false;
            if (!read_or_make_key(path, create))
                return false;
            cached_path_ = path;
            have_key_ = true;
        }
        out = key_;
        return true;
    }

    bool read_or_make_key(const QString& path, bool create)
    {
        const QByteArray native = native_path(path);
        // A further round comes only after losing the race to another writer, whose key is then
        // read; the limit keeps this from going on forever.
        for (int attempt = 0; attempt < 3; ++attempt) {
            switch (read_key(native, key_)) {
            case KeyRead::Ok:
                return true;
            case KeyRead::Error:
                return false;
            case KeyRead::Damaged:
                // Only protecting may move the file; unprotecting leaves it where it is.
                if (!create || !set_key_aside(path))
                    return false;
                // With the damaged file out of the way, the path is as free as if no key had
                // existed.
                [[fallthrough]];
            case KeyRead::Missing: {
                if (!create || !make_private_folder(QFileInfo(path).path()))
                    return false;
                bool lost_race = false;
                if (create_key(path, key_, &lost_race))
                    return true;
                // These random bytes never became the stored key, and anything sealed with them
                // could not be opened later.
                sodium_memzero(key_.data(), key_.size());
                if (!lost_race)
                    return false;
                break;  // another writer was first: read its key
            }
            }
        }
        return false;
    }

    const QString fixed_path_;
    // Guards the three members below, which change together.
    std::mutex mutex_;
    QString cached_path_;
    bool have_key_ = false;
    // Meaningful only while have_key_ is true, and then it belongs to cached_path_.
    std::array<unsigned char, KEY_SIZE> key_ {};
};

std::mutex g_protector_mutex;
std::unique_ptr<DataProtector> g_installed;

}  // namespace

QString protected_prefix()
{
    return QString::fromLatin1(PREFIX);
}

bool looks_protected(const QString& text)
{
    // Looks at the prefix only; the text may still fail to open.
    return text.trimmed().startsWith(QLatin1String(PREFIX));
}

QString default_protect_key_path()
{
    return QDir(user_config_root()).filePath(QStringLiteral("ZORV/protect.key"));
}

DataProtector& data_protector()
{
    // The empty path selects the default key file.
    static SodiumProtector real {QString()};
    std::lock_guard lock(g_protector_mutex);
    // The reference outlives the lock, so it must not be used after set_data_protector_for_tests
    // has replaced the installed protector.
    if (g_installed)
        return *g_installed;
    return real;
}

void set_data_protector_for_tests(std::unique_ptr<DataProtector> protector)
{
    std::lock_guard lock(g_protector_mutex);
    // Destroys the one installed before; null brings the built-in protector back.
    g_installed = std::move(protector);
}

std::unique_ptr<DataProtector> make_sodium_protector(const QString& key_path)
{
    return std::make_unique<SodiumProtector>(key_path);
}

}  // namespace zorv::platform
