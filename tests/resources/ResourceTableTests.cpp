/*
 * Checks the BinaryData lookup functions against the resourceRows table: order and file names,
 * lookup of each name to its own data and size, rejection of near-miss names, name-to-file-name
 * mapping, and that each blob holds its source file's bytes plus trailing zeros. Each lookup's
 * size out-parameter is preset to a stale value so that a lookup which fails to write it shows up.
 */
#include "ResourceTestSupport.h"
#include <cstring>
#include <gtest/gtest.h>

namespace
{
// A nonzero sentinel, so a lookup that skips writing the size cannot pass by accident.
constexpr int staleSize = 12345;

TEST (ResourceTable, ListsTheResourcesInTableOrder)
{
    const auto& rows = resourceRows();
    // 22 is the length of resourceRows; a resource added to only one side fails here.
    ASSERT_EQ (BinaryData::namedResourceListSize, 22);
    ASSERT_EQ (rows.size(), size_t (BinaryData::namedResourceListSize));

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        SCOPED_TRACE (i);
        // namedResourceList and originalFilenames are index-aligned with each other and with the
        // table order.
        EXPECT_STREQ (BinaryData::namedResourceList[i], rows[size_t (i)].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], rows[size_t (i)].fileName);
    }
}

TEST (ResourceTable, EveryNameLooksUpItsOwnSymbolPair)
{
    for (const auto& row : resourceRows())
    {
        SCOPED_TRACE (row.name);
        int size = staleSize;
        // Compares pointers, so the name must lead to that exact symbol, not to an equal copy.
        EXPECT_EQ (BinaryData::getNamedResource (row.name, size), row.data);
        EXPECT_EQ (size, row.size);
    }

    // Spot checks by literal name, independent of the table, at its first, middle and last kinds
    // of resource.
    int size = 0;
    EXPECT_EQ (BinaryData::getNamedResource ("vst3_zip", size), BinaryData::vst3_zip);
    EXPECT_EQ (size, BinaryData::vst3_zipSize);
    EXPECT_EQ (BinaryData::getNamedResource ("SFProRoundedSemibold_otf", size),
               BinaryData::SFProRoundedSemibold_otf);
    EXPECT_EQ (size, BinaryData::SFProRoundedSemibold_otfSize);
    EXPECT_EQ (BinaryData::getNamedResource ("logo_korvane_svg", size), BinaryData::logo_korvane_svg);
    EXPECT_EQ (size, BinaryData::logo_korvane_svgSize);
}

TEST (ResourceTable, UnknownNamesGiveNullAndClearTheSize)
{
    // Near misses must all fail: the file name, an empty name, other case, a trailing space and a
    // font's file name.
    for (const char* name : {"vst3.zip", "", "VST3_ZIP", "vst3_zip ", "SF-Pro-Rounded-Regular.otf"})
    {
        SCOPED_TRACE (name);
        int size = staleSize;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }

    int size = staleSize;
    // A null name must also clear the size rather than leave it stale.
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (ResourceTable, MapsResourceNamesToTheirFileNames)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"SFProRoundedRegular_otf", "SF-Pro-Rounded-Regular.otf"},
        {"logo_korvane_svg", "logo_korvane.svg"},
        {"lv2_zip", "lv2.zip"},
        {"lv2.zip", nullptr},
        {"", nullptr},
        {"logo_korvane", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (c.name), c.expected);
    }
}

// The generator escapes every byte into a string literal; comparing with the
// files it read catches any byte that comes out wrong.
TEST (ResourceTable, BlobsHoldTheFilesBytesFollowedByZeros)
{
    for (const auto& row : resourceRows())
    {
        SCOPED_TRACE (row.fileName);
        juce::MemoryBlock file;
        // sourceFileOf chooses the staged or the committed copy; a missing file stops this row.
        ASSERT_TRUE (sourceFileOf (row).loadFileAsData (file));
        ASSERT_EQ (size_t (row.size), file.getSize());
        EXPECT_EQ (std::memcmp (row.data, file.getData(), file.getSize()), 0);

        // Every blob ends in a zero byte. Text blobs have none inside, so strlen equals the size,
        // and binary blobs get a second zero.
        EXPECT_EQ (row.data[row.size], 0);
        if (isTextResource (row))
            EXPECT_EQ (std::strlen (row.data), size_t (row.size)) << "text resources hold no zero byte";
        else
            EXPECT_EQ (row.data[row.size + 1], 0);
    }
}
} // namespace
