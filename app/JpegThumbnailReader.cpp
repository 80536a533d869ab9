#include "JpegThumbnailReader.h"

#include "ExifData.h"
#include "JpegBlockStore.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdlib>
#include <jerror.h>
#include <memory>
#include <string_view>

namespace zelmora {
namespace {

// libjpeg reports a broken file by jumping back to where the decode began.
struct JumpingErrors
{
    jpeg_error_mgr Manager;
    std::jmp_buf Back;
};

[[noreturn]] void JumpBack(j_common_ptr common)
{
    std::longjmp(reinterpret_cast<JumpingErrors*>(common->err)->Back, 1);
}

// Warnings about damaged data would go to the terminal for every tile.
void StayQuiet(j_common_ptr) {}

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The pixel layout of QImage::Format_RGB32, alpha always opaque.
constexpr J_COLOR_SPACE Rgb32Layout = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;

constexpr std::int64_t BytesPerPixel = 4;

bool IsCmyk(const jpeg_decompress_struct& decompressor)
{
    return decompressor.jpeg_color_space == JCS_CMYK || decompressor.jpeg_color_space == JCS_YCCK;
}

// The smallest of libjpeg's scales, in eighths, whose output covers the size asked for.
void ChooseScale(jpeg_decompress_struct& decompressor, QSize atLeast)
{
    decompressor.scale_denom = 8;
    for (unsigned eighths = 1; eighths <= 8; ++eighths) {
        decompressor.scale_num = eighths;
        jpeg_calc_output_dimensions(&decompressor);
        if (static_cast<int>(decompressor.output_width) >= atLeast.width() &&
            static_cast<int>(decompressor.output_height) >= atLeast.height())
            return;
    }
}

void CmykToRgb32(const JSAMPLE* cmyk, bool inverted, QRgb* out, JDIMENSION width)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
        // Adobe's files store the inks inverted, as almost every CMYK JPEG is.
        const auto ink = [&](int i) { return inverted ? cmyk[i] : 255 - cmyk[i]; };
        const int black = ink(3);
        out[x] = qRgb(ink(0) * black / 255, ink(1) * black / 255, ink(2) * black / 255);
    }
}

void ReadRows(jpeg_decompress_struct& decompressor, QImage& picture)
{
    const bool cmyk = IsCmyk(decompressor);
    JSAMPARRAY cmykRow =
        cmyk ? (*decompressor.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decompressor),
                                                 JPOOL_IMAGE, decompressor.output_width * 4, 1)
             : nullptr;
    while (decompressor.output_scanline < decompressor.output_height) {
        auto* line = reinterpret_cast<QRgb*>(
            picture.scanLine(static_cast<int>(decompressor.output_scanline)));
        if (!cmyk) {
            auto* rows = reinterpret_cast<JSAMPROW>(line);
            jpeg_read_scanlines(&decompressor, &rows, 1);
            continue;
        }
        jpeg_read_scanlines(&decompressor, cmykRow, 1);
        CmykToRgb32(cmykRow[0], decompressor.saw_Adobe_marker, line, decompressor.output_width);
    }
}

// At an eighth of its size a block is drawn from its first coefficient alone, and a progressive
// file sends those of every block in its first scans.
bool FirstCoefficientsSuffice(const jpeg_decompress_struct& decompressor)
{
    return decompressor.progressive_mode && decompressor.scale_num == 1 &&
           decompressor.scale_denom == 8;
}

// Reads scans up to the first that carries later coefficients of a component after every
// component's first coefficients have begun; gives the number of the last scan read whole.
int ReadFirstCoefficients(jpeg_decompress_struct& decompressor)
{
    std::array<bool, MAX_COMPONENTS> begun{};
    for (;;) {
        // The scan whose header was just read.
        if (decompressor.Ss == 0) {
            for (int i = 0; i < decompressor.comps_in_scan; ++i)
                begun[static_cast<std::size_t>(decompressor.cur_comp_info[i]->component_index)] =
                    true;
        } else if (std::all_of(begun.begin(), begun.begin() + decompressor.num_components,
                               [](bool started) { return started; })) {
            return decompressor.input_scan_number - 1;
        }
        int status = JPEG_SCAN_COMPLETED;
        while (status != JPEG_REACHED_SOS && status != JPEG_REACHED_EOI && status != JPEG_SUSPENDED)
            status = jpeg_consume_input(&decompressor);
        if (status != JPEG_REACHED_SOS)
            return decompressor.input_scan_number;
    }
}

// A preview found in the EXIF data, and the stored size of the picture it stands for.
struct Preview
{
    QByteArray Bytes;
    QSize Of;
};

// What one decode is after.
struct Wanted
{
    QSize AtLeast;
    std::int64_t Allowance = 0;
    // Set when decoding the picture itself: a preview that may do instead goes there, undecoded.
    Preview* Found = nullptr;
    // Set when decoding a preview: the picture it must keep the proportions of.
    QSize PreviewOf;
};

QByteArray SavedPreview(const jpeg_decompress_struct& decompressor)
{
    for (jpeg_saved_marker_ptr marker = decompressor.marker_list; marker != nullptr;
         marker = marker->next) {
        const std::string_view segment(reinterpret_cast<const char*>(marker->data),
                                       marker->data_length);
        if (marker->marker == JPEG_APP0 + 1 && IsExif(segment)) {
            const std::string_view preview = ExifThumbnail(segment);
            return {preview.data(), static_cast<qsizetype>(preview.size())};
        }
    }
    return {};
}

// A preview must show the picture within a pixel of its own size: the 4:3 one that some
// cameras letterbox a 3:2 photograph into is passed by.
bool KeepsProportions(const jpeg_decompress_struct& preview, QSize picture)
{
    const std::int64_t width = preview.image_width;
    const std::int64_t height = preview.image_height;
    const std::int64_t slack = std::max(picture.width(), picture.height());
    return std::abs(width * picture.height() - height * picture.width()) <= slack;
}

bool Covers(const jpeg_decompress_struct& decompressor, QSize atLeast)
{
    return static_cast<int>(decompressor.output_width) >= atLeast.width() &&
           static_cast<int>(decompressor.output_height) >= atLeast.height();
}

// Fills picture; libjpeg jumps out of here on a broken file, so nothing here owns memory.
bool Decompress(jpeg_decompress_struct& decompressor, const Wanted& wanted, QImage& picture)
{
    if (wanted.Found != nullptr)
        jpeg_save_markers(&decompressor, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&decompressor, TRUE) != JPEG_HEADER_OK)
        return false;
    if (wanted.Found != nullptr) {
        wanted.Found->Bytes = SavedPreview(decompressor);
        wanted.Found->Of = QSize(static_cast<int>(decompressor.image_width),
                                 static_cast<int>(decompressor.image_height));
        // Decoding the preview instead skips nearly every byte of a photograph.
        if (!wanted.Found->Bytes.isEmpty())
            return false;
    }
    if (wanted.PreviewOf.isValid() && !KeepsProportions(decompressor, wanted.PreviewOf))
        return false;
    ChooseScale(decompressor, wanted.AtLeast);
    const std::int64_t outputBytes =
        std::int64_t{decompressor.output_width} * decompressor.output_height * BytesPerPixel;
    if (outputBytes > wanted.Allowance || !Covers(decompressor, wanted.AtLeast))
        return false;
    decompressor.out_color_space = IsCmyk(decompressor) ? JCS_CMYK : Rgb32Layout;
    // Smoothing only helps a picture shown before its last scan arrives.
    decompressor.do_block_smoothing = FALSE;
    picture = QImage(static_cast<int>(decompressor.output_width),
                     static_cast<int>(decompressor.output_height), QImage::Format_RGB32);
    if (picture.isNull())
        return false;
    if (FirstCoefficientsSuffice(decompressor)) {
        // The rest of the file, most of its bits, is never read.
        decompressor.buffered_image = TRUE;
        jpeg_start_decompress(&decompressor);
        jpeg_start_output(&decompressor, ReadFirstCoefficients(decompressor));
        ReadRows(decompressor, picture);
        return true;
    }
    jpeg_start_decompress(&decompressor);
    ReadRows(decompressor, picture);
    jpeg_finish_decompress(&decompressor);
    return true;
}

bool DecompressOrGiveUp(JumpingErrors& errors, jpeg_decompress_struct& decompressor,
                        const Wanted& wanted, QImage& picture)
{
    if (setjmp(errors.Back) != 0)
        return false;
    return Decompress(decompressor, wanted, picture);
}

// One decode, from the source that attach gives the decompressor.
template <typename AttachSource> QImage Decode(const AttachSource& attach, const Wanted& wanted)
{
    JumpingErrors errors{};
    jpeg_decompress_struct decompressor{};
    decompressor.err = jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = JumpBack;
    errors.Manager.output_message = StayQuiet;
    jpeg_create_decompress(&decompressor);
    QImage picture;
    bool decoded = false;
    {
        JpegBlockStore blocks(decompressor, wanted.Allowance);
        attach(decompressor);
        decoded = DecompressOrGiveUp(errors, decompressor, wanted, picture);
        jpeg_destroy_decompress(&decompressor);
    }
    return decoded ? picture : QImage();
}

} // namespace

QImage JpegThumbnailReader::Read(const QString& file, QSize atLeast) const
{
    const std::unique_ptr<std::FILE, FileCloser> input(
        std::fopen(QFile::encodeName(file).constData(), "rb"));
    if (!input)
        return {};
    const auto fromFile = [&input](jpeg_decompress_struct& decompressor) {
        jpeg_stdio_src(&decompressor, input.get());
    };
    // Half for the coefficients, half for the picture and libjpeg's rows.
    const std::int64_t allowance = m_allowance / 2;
    Preview preview;
    QImage picture = Decode(fromFile, Wanted{atLeast, allowance, &preview, {}});
    if (preview.Bytes.isEmpty())
        return picture;
    const auto fromPreview = [&preview](jpeg_decompress_struct& decompressor) {
        jpeg_mem_src(&decompressor, reinterpret_cast<const unsigned char*>(preview.Bytes.data()),
                     static_cast<unsigned long>(preview.Bytes.size()));
    };
    picture = Decode(fromPreview, Wanted{atLeast, allowance, nullptr, preview.Of});
    if (!picture.isNull())
        return picture;
    // A preview too small, of other proportions or broken: the picture itself after all.
    std::rewind(input.get());
    return Decode(fromFile, Wanted{atLeast, allowance, nullptr, {}});
}

} // namespace zelmora
