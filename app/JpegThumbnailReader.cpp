#include "JpegThumbnailReader.h"

#include "JpegBlockStore.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <jerror.h>
#include <memory>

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

// Fills picture; libjpeg jumps out of here on a broken file, so nothing here owns memory.
bool Decompress(jpeg_decompress_struct& decompressor, std::FILE* input, QSize atLeast,
                std::int64_t allowance, QImage& picture)
{
    jpeg_stdio_src(&decompressor, input);
    if (jpeg_read_header(&decompressor, TRUE) != JPEG_HEADER_OK)
        return false;
    ChooseScale(decompressor, atLeast);
    const std::int64_t outputBytes =
        std::int64_t{decompressor.output_width} * decompressor.output_height * BytesPerPixel;
    if (outputBytes > allowance)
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
                        std::FILE* input, QSize atLeast, std::int64_t allowance, QImage& picture)
{
    if (setjmp(errors.Back) != 0)
        return false;
    return Decompress(decompressor, input, atLeast, allowance, picture);
}

} // namespace

QImage JpegThumbnailReader::Read(const QString& file, QSize atLeast) const
{
    const std::unique_ptr<std::FILE, FileCloser> input(
        std::fopen(QFile::encodeName(file).constData(), "rb"));
    if (!input)
        return {};
    JumpingErrors errors{};
    jpeg_decompress_struct decompressor{};
    decompressor.err = jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = JumpBack;
    errors.Manager.output_message = StayQuiet;
    jpeg_create_decompress(&decompressor);
    QImage picture;
    bool decoded = false;
    {
        // Half for the coefficients, half for the picture and libjpeg's rows.
        JpegBlockStore blocks(decompressor, m_allowance / 2);
        decoded = DecompressOrGiveUp(errors, decompressor, input.get(), atLeast, m_allowance / 2,
                                     picture);
        jpeg_destroy_decompress(&decompressor);
    }
    return decoded ? picture : QImage();
}

} // namespace zelmora
