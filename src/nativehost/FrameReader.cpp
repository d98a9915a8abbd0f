/*
 * Splits a byte stream into length-prefixed frames and builds such frames. Callers append() bytes,
 * then call next() repeatedly until NeedMore; frame() holds the body of the last Frame result.
 * m_skip carries the bytes of a refused oversized body that still have to be discarded, across
 * later appends.
 */
#include "FrameReader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstring>

namespace keyfort::nativehost {

void FrameReader::dropSkipped()
{
    // Drops at most what is buffered. For example, m_skip 100000 with 16384 bytes buffered removes
    // 16384 and leaves 83616 to drop from later input.
    const auto drop = static_cast<qsizetype>(qMin<std::uint64_t>(m_skip, m_buffer.size()));
    m_buffer.remove(0, drop);
    m_skip -= drop;
}

FrameReader::Result FrameReader::next()
{
    dropSkipped();
    if (m_skip > 0)
        return Result::NeedMore;
    if (m_buffer.size() < 4)
        return Result::NeedMore;
    std::uint32_t length = 0;
    // The header is read in host byte order, the same order EncodeFrame writes.
    std::memcpy(&length, m_buffer.constData(), sizeof length);
    if (length > MaxFrameSize) {
        if (length > MaxSkippableSize)
            return Result::Lost;
        // A length above MaxFrameSize but within MaxSkippableSize is skipped: the header goes now,
        // and the body goes now or as it arrives.
        m_buffer.remove(0, 4);
        m_skip = length;
        dropSkipped();
        return Result::TooLong;
    }
    if (m_buffer.size() < 4 + static_cast<qsizetype>(length))
        return Result::NeedMore;
    m_frame = m_buffer.mid(4, length);
    m_buffer.remove(0, 4 + length);
    return Result::Frame;
}

QByteArray EncodeFrame(const QByteArray& json)
{
    const auto length = static_cast<std::uint32_t>(json.size());
    // The header is the raw size bytes in host order, the inverse of next().
    QByteArray out(reinterpret_cast<const char*>(&length), sizeof length);
    return out + json;
}

std::optional<QString> FrameType(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // No value is returned for invalid JSON, a top level that is not an object, or a "type" that
    // is missing or not a string.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue type = document.object().value(QStringLiteral("type"));
    if (!type.isString())
        return std::nullopt;
    return type.toString();
}

} // namespace keyfort::nativehost
