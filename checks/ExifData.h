#pragma once

#include <optional>
#include <string_view>

namespace zelmora {

// The first APP1 segment holding EXIF data (its bytes after the length) among the segments before
// a JPEG's image data; one that runs past the bytes given is cut at their end.
std::optional<std::string_view> JpegExifSegment(std::string_view jpeg);

// Whether a JPEG's APP1 segment (its bytes after the length) is EXIF data.
bool IsExif(std::string_view app1Segment);

// The TIFF structure that a JPEG's APP1 segment (its bytes after the length) carries when it is
// EXIF data; empty when it is not.
std::string_view ExifTiff(std::string_view app1Segment);

// The small JPEG that cameras and phones put in the EXIF data as a preview (the second directory's
// JPEGInterchangeFormat), as bytes of the segment; empty when there is none or it does not lie
// whole within the segment.
std::string_view ExifThumbnail(std::string_view app1Segment);

} // namespace zelmora
