// Picture files for the thumbnail tests: some that only a decoder looking past the header would
// notice, the rest made by the real encoders the install step brings.
#pragma once

#include "SampleImages.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace zelmora::testing {

inline std::uint32_t Crc32(std::string_view bytes)
{
    std::uint32_t crc = 0xFFFFFFFFU;
    for (const char byte : bytes) {
        crc ^= static_cast<std::uint8_t>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

inline std::string PngChunk(std::string_view type, std::string_view content)
{
    const std::string typed = std::string(type) + std::string(content);
    return BigEndian(static_cast<std::uint32_t>(content.size()), 4) + typed +
           BigEndian(Crc32(typed), 4);
}

// A valid PNG header, checksums and all, stating the dimensions, then a few bytes of pixel data.
inline std::string PngClaiming(std::uint32_t width, std::uint32_t height)
{
    using namespace std::string_literals;
    return "\x89PNG\r\n\x1A\n"s +
           PngChunk("IHDR", BigEndian(width, 4) + BigEndian(height, 4) + "\x08\x02\x00\x00\x00"s) +
           PngChunk("IDAT", "\x78\x9C\x63\x00\x00"s) + PngChunk("IEND", "");
}

// Runs an encoder the install step guarantees, in folder: one missing is a failure, not a skip.
inline bool RunEncoder(const QString& program, const QStringList& arguments,
                       const QString& folder = {})
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is not installed";
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(path, arguments);
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// A JPEG whose EXIF orientation tag says how to turn the picture to show it.
inline bool JpegWithOrientation(const QString& source, const QString& jpeg, int orientation)
{
    return RunEncoder(QStringLiteral("convert"), {source, jpeg}) &&
           RunEncoder(QStringLiteral("exiv2"),
                      {QStringLiteral("-M"),
                       QStringLiteral("set Exif.Image.Orientation %1").arg(orientation), jpeg});
}

} // namespace zelmora::testing
