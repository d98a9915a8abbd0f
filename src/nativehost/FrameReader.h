#pragma once

// Cuts a byte stream into frames: a 32-bit length in the machine's byte order,
// then that many bytes of JSON. A frame over the limit is refused; its bytes
// are skipped when the length is plausible, otherwise the stream cannot be
// trusted to find the next frame again.

#include <QByteArray>
#include <cstdint>
#include <optional>

namespace keyfort::nativehost {

inline constexpr std::uint32_t MaxFrameSize = 64 * 1024;
// A longer declared length is taken as a stream out of step, not a frame.
inline constexpr std::uint32_t MaxSkippableSize = 64 * 1024 * 1024;

class FrameReader
{
public:
    enum class Result
    {
        Frame,    // a frame is in frame()
        NeedMore, // nothing complete yet
        TooLong,  // a frame over the limit was refused (skipped)
        Lost,     // a length beyond any skipping: the stream is out of step
    };

    void append(const char* data, qsizetype size) { m_buffer.append(data, size); }
    Result next();
    const QByteArray& frame() const { return m_frame; }

private:
    void dropSkipped();

    QByteArray m_buffer;
    QByteArray m_frame;
    std::uint64_t m_skip = 0;
};

// Frame header and body for one message.
QByteArray EncodeFrame(const QByteArray& json);

// A JSON object with a string "type"; empty when the frame is not one.
std::optional<QString> FrameType(const QByteArray& json);

} // namespace keyfort::nativehost
