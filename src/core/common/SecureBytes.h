#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <algorithm>
#include <cstddef>
#include <utility>

namespace keyfort {

// Overwrites memory in a way the optimizer may not drop.
inline void SecureWipe(void* data, std::size_t size) noexcept
{
    volatile auto* p = static_cast<volatile unsigned char*>(data);
    while (size--)
        *p++ = 0;
}

inline void SecureWipe(QByteArray& bytes) noexcept
{
    if (!bytes.isEmpty() && !bytes.isDetached()) {
        bytes = QByteArray(); // shared: another owner still holds the bytes
        return;
    }
    if (!bytes.isEmpty())
        SecureWipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

// A byte string holding a secret (master password, key, decrypted database text).
// Invariant: the bytes it owns are zeroed before the memory is released. Copies
// are deep so that wiping one never leaves another copy behind unknowingly.
class SecureBytes
{
public:
    SecureBytes() = default;
    explicit SecureBytes(QByteArrayView bytes) : m_bytes(bytes.data(), bytes.size()) {}
    SecureBytes(const SecureBytes& other) : m_bytes(other.m_bytes.constData(), other.m_bytes.size()) {}
    SecureBytes(SecureBytes&& other) noexcept : m_bytes(std::exchange(other.m_bytes, QByteArray())) {}
    SecureBytes& operator=(const SecureBytes& other)
    {
        if (this != &other) {
            SecureWipe(m_bytes);
            m_bytes = QByteArray(other.m_bytes.constData(), other.m_bytes.size());
        }
        return *this;
    }
    SecureBytes& operator=(SecureBytes&& other) noexcept
    {
        if (this != &other) {
            SecureWipe(m_bytes);
            m_bytes = std::exchange(other.m_bytes, QByteArray());
        }
        return *this;
    }
    ~SecureBytes() { SecureWipe(m_bytes); }

    // Takes over a buffer the caller will not use again (wiped here, not there).
    static SecureBytes adopt(QByteArray&& bytes)
    {
        SecureBytes s;
        s.m_bytes = std::move(bytes);
        s.m_bytes.detach();
        return s;
    }

    const char* constData() const { return m_bytes.constData(); }
    char* data() { return m_bytes.data(); }
    qsizetype size() const { return m_bytes.size(); }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    QByteArrayView view() const { return QByteArrayView(m_bytes); }
    qsizetype capacity() const { return m_bytes.capacity(); }
    // Room for size bytes. Growing beyond the capacity moves the bytes to a new
    // buffer and wipes the old one (a plain realloc would release it unwiped).
    void reserve(qsizetype size)
    {
        if (size <= m_bytes.capacity())
            return;
        QByteArray larger;
        larger.reserve(size);
        larger.append(QByteArrayView(m_bytes)); // a copy, never a share
        SecureWipe(m_bytes);
        m_bytes = std::move(larger);
    }
    // Growing leaves room for a sixteenth more, so that a text growing a little
    // at a time is not moved each time; shrinking wipes the bytes cut off.
    void resize(qsizetype size)
    {
        if (size > m_bytes.capacity())
            reserve(size + size / 16);
        else if (size < m_bytes.size())
            SecureWipe(m_bytes.data() + size, static_cast<std::size_t>(m_bytes.size() - size));
        m_bytes.resize(size);
    }
    void clear() { SecureWipe(m_bytes); }

    bool operator==(const SecureBytes& other) const { return m_bytes == other.m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace keyfort
