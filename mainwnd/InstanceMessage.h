#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

// What a later start tells the first copy over the per-user local socket: come forward, and add
// these files. Every message is one frame:
//   4 bytes  "KMC1"
//   4 bytes  the payload's length, big-endian, at most kMaxPayloadBytes
//   payload  4 bytes: the number of paths; then each path as 4 bytes of length and its bytes
// Paths travel as the file system's bytes, so any name the system can hold arrives unchanged.
// The first copy answers each frame with one byte, kAccepted or kRefused. Anything that is not
// such a frame is refused as a whole, however much of it looked right.
namespace InstanceMessage {

inline constexpr char kMagic[] = "KMC1";
inline constexpr qsizetype kHeaderBytes = 8;
// Far above a real hand-over (a command line holds at most a few megabytes, split over frames)
// and small enough that a peer cannot make the first copy hold much.
inline constexpr qsizetype kMaxPayloadBytes = 1 << 20;
// The system's limit for a whole path.
inline constexpr qsizetype kMaxPathBytes = 4096;
inline constexpr char kAccepted = 'A';
inline constexpr char kRefused = 'R';

// The frames that carry the paths, as many as the size limit needs; without paths one frame
// that only asks for the window.
std::vector<QByteArray> EncodeFrames(const QStringList& paths);

// Why a path may not travel, or empty when it may: only an absolute local path that the system
// can hold and that is valid text.
QString PathProblem(const QByteArray& path);

// Reads frames from a stream of bytes, never holding more than one frame's worth.
class FrameReader {
public:
    enum class Status { NeedMore, Frame, Malformed };
    struct Result {
        Status status = Status::NeedMore;
        QStringList paths;
        QString error;
    };

    // How many bytes to read next: the rest of the header, or the rest of the payload.
    qsizetype Wanted() const;
    // Whether part of a frame has been taken.
    bool InFrame() const { return !m_buffer.isEmpty() || m_payloadBytes >= 0; }
    // Takes up to Wanted() bytes. A frame or a fault is reported once its last byte is taken;
    // after a fault the reader takes nothing more.
    Result Take(const QByteArray& bytes);

private:
    Result Decode();

    QByteArray m_buffer;
    qsizetype m_payloadBytes = -1;
    bool m_broken = false;
};

} // namespace InstanceMessage
