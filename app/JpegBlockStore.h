// The whole-image coefficient arrays libjpeg asks for (a progressive picture needs every block
// until its last scan): kept whole while they fit the allowance, else only each block's first
// (DC) coefficient, the one thing a picture decoded at an eighth of its size is made of. libjpeg's
// own memory manager, as Debian builds it, would hold them all, 72 MB for 6000 x 4000.
#pragma once

// jpeglib.h needs size_t and FILE first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>
#include <memory>
#include <vector>

namespace zelmora {

class JpegBlockStore
{
public:
    // Takes over the coefficient arrays of the decompressor; it must go before this store.
    JpegBlockStore(jpeg_decompress_struct& decompressor, std::int64_t memoryAllowance);
    ~JpegBlockStore();
    JpegBlockStore(const JpegBlockStore&) = delete;
    JpegBlockStore& operator=(const JpegBlockStore&) = delete;

private:
    struct BlockArray;

    static jvirt_barray_ptr Request(j_common_ptr common, int pool, boolean preZero,
                                    JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess);
    static void Realize(j_common_ptr common);
    static JBLOCKARRAY Access(j_common_ptr common, jvirt_barray_ptr array, JDIMENSION firstRow,
                              JDIMENSION rows, boolean writable);
    static JpegBlockStore& Of(j_common_ptr common);

    void Lay(j_common_ptr common);

    std::int64_t m_allowance;
    void (*m_realizeOthers)(j_common_ptr);
    std::vector<std::unique_ptr<BlockArray>> m_arrays;
};

} // namespace zelmora
