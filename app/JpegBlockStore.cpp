/*
 * Replaces three functions of libjpeg's memory manager so that the coefficient arrays live in this
 * store. A request only records sizes; memory is laid out at the realize call, when the total is
 * known, either whole or as a window of rows backed by one coefficient per block. Each access then
 * returns row pointers into that memory, moving the window first when needed. The static functions
 * find their store through client_data, which must stay as the constructor set it.
 */
#include "JpegBlockStore.h"

#include <algorithm>
#include <jerror.h>

namespace zelmora {

struct JpegBlockStore::BlockArray
{
    BlockArray(JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess)
        : BlocksPerRow(blocksPerRow), Rows(rows), MaxAccess(maxAccess)
    {}

    JDIMENSION BlocksPerRow;
    JDIMENSION Rows;
    JDIMENSION MaxAccess;
    // The rows handed to libjpeg, DCTSIZE2 coefficients a block: all of them, or a window over
    // the first coefficients.
    std::vector<JCOEF> Blocks;
    std::vector<JBLOCKROW> RowStarts;
    // The first coefficient of every block, when only those are kept.
    std::vector<JCOEF> Firsts;
    JDIMENSION WindowFirst = 0;
    JDIMENSION WindowRows = 0;

    std::int64_t BlockCount() const { return std::int64_t{BlocksPerRow} * Rows; }
    bool Windowed() const { return !Firsts.empty(); }

    std::size_t WindowBlocks() const { return std::size_t{WindowRows} * BlocksPerRow; }

    // Row starts point into Blocks, so Blocks must not be resized after this without laying the
    // rows again.
    void Lay(JDIMENSION windowRows)
    {
        WindowRows = windowRows;
        Blocks.assign(WindowBlocks() * DCTSIZE2, JCOEF{0});
        RowStarts.resize(windowRows);
        for (JDIMENSION row = 0; row < windowRows; ++row)
            RowStarts[row] = reinterpret_cast<JBLOCKROW>(
                Blocks.data() + std::size_t{row} * BlocksPerRow * DCTSIZE2);
    }

    // Saves the window's first coefficients before it is reused: with 10 blocks a row and
    // WindowFirst 3, the window's block 0 goes to Firsts[30].
    void Keep()
    {
        const std::size_t first = std::size_t{WindowFirst} * BlocksPerRow;
        for (std::size_t block = 0; block < WindowBlocks(); ++block)
            Firsts[first + block] = Blocks[block * DCTSIZE2];
    }

    // The rest of each block reads as zero: its picture is a flat square of the first's value.
    void Bring(JDIMENSION firstRow)
    {
        // Near the end the window stops at its last full position: with 10 rows, a window of 4 and
        // firstRow 8, it starts at 6. WindowRows is at most Rows, so the subtraction cannot wrap.
        WindowFirst = std::min(firstRow, Rows - WindowRows);
        std::fill(Blocks.begin(), Blocks.end(), JCOEF{0});
        const std::size_t first = std::size_t{WindowFirst} * BlocksPerRow;
        for (std::size_t block = 0; block < WindowBlocks(); ++block)
            Blocks[block * DCTSIZE2] = Firsts[first + block];
    }
};

JpegBlockStore::JpegBlockStore(jpeg_decompress_struct& decompressor, std::int64_t memoryAllowance)
    : m_allowance(memoryAllowance), m_realizeOthers(decompressor.mem->realize_virt_arrays)
{
    // The initializer list has already saved the old realize function, which the lines below
    // replace.
    decompressor.client_data = this;
    decompressor.mem->request_virt_barray = &JpegBlockStore::Request;
    decompressor.mem->realize_virt_arrays = &JpegBlockStore::Realize;
    decompressor.mem->access_virt_barray = &JpegBlockStore::Access;
}

JpegBlockStore::~JpegBlockStore() = default;

JpegBlockStore& JpegBlockStore::Of(j_common_ptr common)
{
    return *static_cast<JpegBlockStore*>(common->client_data);
}

jvirt_barray_ptr JpegBlockStore::Request(j_common_ptr common, int, boolean, JDIMENSION blocksPerRow,
                                         JDIMENSION rows, JDIMENSION maxAccess)
{
    // Every array starts zeroed, as libjpeg may ask.
    auto array = std::make_unique<BlockArray>(blocksPerRow, rows, maxAccess);
    // The handle is the array's heap address, so it stays valid while m_arrays grows.
    auto* handle = reinterpret_cast<jvirt_barray_ptr>(array.get());
    Of(common).m_arrays.push_back(std::move(array));
    return handle;
}

void JpegBlockStore::Realize(j_common_ptr common)
{
    JpegBlockStore& store = Of(common);
    // Arrays requested through the functions left in place, such as those of samples, are still
    // libjpeg's own to realize.
    store.m_realizeOthers(common);
    store.Lay(common);
}

void JpegBlockStore::Lay(j_common_ptr common)
{
    std::int64_t blocks = 0;
    for (const auto& array : m_arrays)
        blocks += array->BlockCount();
    // A block is 64 coefficients of 2 bytes: 562,500 blocks take 72,000,000 bytes whole, but
    // 1,125,000 as first coefficients alone.
    if (blocks * static_cast<std::int64_t>(sizeof(JBLOCK)) <= m_allowance) {
        for (const auto& array : m_arrays)
            array->Lay(array->Rows);
        return;
    }
    if (blocks * static_cast<std::int64_t>(sizeof(JCOEF)) > m_allowance)
        ERREXIT1(common, JERR_OUT_OF_MEMORY, 0);
    for (const auto& array : m_arrays) {
        array->Firsts.assign(static_cast<std::size_t>(array->BlockCount()), JCOEF{0});
        array->Lay(std::min(array->MaxAccess, array->Rows));
    }
}

JBLOCKARRAY JpegBlockStore::Access(j_common_ptr common, jvirt_barray_ptr handle,
                                   JDIMENSION firstRow, JDIMENSION rows, boolean writable)
{
    BlockArray& array = *reinterpret_cast<BlockArray*>(handle);
    if (rows > array.WindowRows || firstRow + rows > array.Rows)
        ERREXIT(common, JERR_BAD_VIRTUAL_ACCESS);
    const bool inWindow =
        firstRow >= array.WindowFirst && firstRow + rows <= array.WindowFirst + array.WindowRows;
    // A write inside the window leaves it alone, so coefficients already decoded there survive.
    // Otherwise Keep must run before Bring, which overwrites the window.
    if (array.Windowed() && (!inWindow || !writable)) {
        // Reading for output drops what scans of the other coefficients left in the window.
        array.Keep();
        array.Bring(firstRow);
    }
    return array.RowStarts.data() + (firstRow - array.WindowFirst);
}

} // namespace zelmora
