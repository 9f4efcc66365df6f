/*
 * Encodes and decodes the frames that a later start sends to the first copy. EncodeFrames packs
 * the file system's path bytes into as many frames as the payload limit needs. FrameReader takes
 * bytes in the amounts Wanted() gives: first the eight-byte header, whose magic and length are
 * checked as they arrive, then the declared payload, which Decode turns into paths checked by
 * PathProblem. Once a fault is found the reader stays broken and refuses all later bytes.
 */
#include "mainwnd/InstanceMessage.h"

#include <QFile>
#include <QtEndian>

namespace InstanceMessage {

namespace {

void AppendNumber(QByteArray& bytes, quint32 value) {
    char buffer[4];
    // Big-endian, so 260 becomes the bytes 00 00 01 04.
    qToBigEndian(value, buffer);
    bytes.append(buffer, 4);
}

quint32 NumberAt(const QByteArray& bytes, qsizetype offset) {
    return qFromBigEndian<quint32>(bytes.constData() + offset);
}

QByteArray Framed(const QByteArray& payload) {
    // The frame starts with the four magic bytes, without the string's terminating null, followed
    // by the payload's length.
    QByteArray frame(kMagic, 4);
    AppendNumber(frame, static_cast<quint32>(payload.size()));
    return frame + payload;
}

QByteArray Payload(const std::vector<QByteArray>& paths) {
    QByteArray payload;
    AppendNumber(payload, static_cast<quint32>(paths.size()));
    for (const QByteArray& path : paths) {
        AppendNumber(payload, static_cast<quint32>(path.size()));
        payload += path;
    }
    return payload;
}

} // namespace

std::vector<QByteArray> EncodeFrames(const QStringList& paths) {
    std::vector<QByteArray> frames;
    std::vector<QByteArray> batch;
    // size counts the payload so far, starting with the four-byte path count; each path adds four
    // bytes of length plus its own bytes.
    qsizetype size = 4;
    for (const QString& path : paths) {
        const QByteArray bytes = QFile::encodeName(path);
        const qsizetype entry = 4 + bytes.size();
        // A batch is closed when the next path would take it past kMaxPayloadBytes: with a batch
        // at 1048000 bytes, a 1000-byte path (entry 1004) would reach 1049004, so the batch goes
        // out first.
        if (!batch.empty() && size + entry > kMaxPayloadBytes) {
            frames.push_back(Framed(Payload(batch)));
            batch.clear();
            size = 4;
        }
        batch.push_back(bytes);
        size += entry;
    }
    // With no paths at all, one frame with a count of zero is still sent, which only asks for the
    // window.
    if (!batch.empty() || frames.empty()) {
        frames.push_back(Framed(Payload(batch)));
    }
    return frames;
}

QString PathProblem(const QByteArray& path) {
    if (path.isEmpty()) {
        return QStringLiteral("an empty path");
    }
    if (path.size() > kMaxPathBytes) {
        return QStringLiteral("a path longer than the system allows");
    }
    if (!path.startsWith('/')) {
        return QStringLiteral("a path that is not an absolute local path");
    }
    if (path.contains('\0')) {
        return QStringLiteral("a path with a null byte");
    }
    // A round trip through the system's encoding must give back the same bytes, or the name would
    // change on the way.
    if (QFile::encodeName(QFile::decodeName(path)) != path) {
        return QStringLiteral("a path that is not valid text in the system's encoding");
    }
    return {};
}

qsizetype FrameReader::Wanted() const {
    if (m_broken) {
        return 0;
    }
    // m_payloadBytes is -1 while the header is read, so this returns what remains of the header,
    // then what remains of the declared payload.
    return m_payloadBytes < 0 ? kHeaderBytes - m_buffer.size() : m_payloadBytes - m_buffer.size();
}

FrameReader::Result FrameReader::Take(const QByteArray& bytes) {
    if (m_broken || bytes.size() > Wanted()) {
        m_broken = true;
        return {Status::Malformed, {}, QStringLiteral("more bytes than a frame holds")};
    }
    m_buffer += bytes;
    // Whatever is not this program's request is refused by its first byte, not after a wait.
    if (m_payloadBytes < 0 && !QByteArrayView(kMagic, 4).startsWith(m_buffer.left(4))) {
        m_broken = true;
        return {Status::Malformed, {}, QStringLiteral("not a request of this program")};
    }
    if (Wanted() > 0) {
        return {};
    }
    if (m_payloadBytes < 0) {
        const quint32 length = NumberAt(m_buffer, 4);
        // A length under 4 cannot hold the path count, and the upper bound keeps the buffer small.
        if (length < 4 || length > kMaxPayloadBytes) {
            m_broken = true;
            return {
                Status::Malformed, {}, QStringLiteral("a declared length of %1 bytes").arg(length)};
        }
        m_payloadBytes = length;
        m_buffer.clear();
        return {};
    }
    Result result = Decode();
    m_buffer.clear();
    m_payloadBytes = -1;
    // A malformed payload breaks the reader, while a good frame leaves it ready for the next
    // header.
    m_broken = result.status == Status::Malformed;
    return result;
}

FrameReader::Result FrameReader::Decode() {
    const QByteArray& payload = m_buffer;
    const quint32 count = NumberAt(payload, 0);
    // Each path takes at least its length and one byte.
    if (count > static_cast<quint32>((payload.size() - 4) / 5)) {
        return {Status::Malformed, {}, QStringLiteral("more paths than the frame can hold")};
    }
    Result result{Status::Frame, {}, {}};
    qsizetype offset = 4;
    for (quint32 i = 0; i < count; ++i) {
        if (payload.size() - offset < 4) {
            return {Status::Malformed, {}, QStringLiteral("a path's length is cut off")};
        }
        const quint32 length = NumberAt(payload, offset);
        offset += 4;
        if (length > static_cast<quint32>(payload.size() - offset)) {
            return {Status::Malformed, {}, QStringLiteral("a path runs past the frame")};
        }
        const QByteArray path = payload.mid(offset, length);
        offset += length;
        const QString problem = PathProblem(path);
        if (!problem.isEmpty()) {
            return {Status::Malformed, {}, problem};
        }
        result.paths.push_back(QFile::decodeName(path));
    }
    // Every byte of the payload must belong to a path.
    if (offset != payload.size()) {
        return {Status::Malformed, {}, QStringLiteral("bytes after the last path")};
    }
    return result;
}

} // namespace InstanceMessage
