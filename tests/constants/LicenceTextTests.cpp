/*
 * Checks the licence text kv_eula in three ways. It must hold only printable 7-bit ASCII and line
 * feeds. Its 18 lines must make 11 paragraphs and 7 blank separators. It must open with the
 * agreement's heading naming the product and mention the maker. splitLines gives the layout test
 * its lines.
 */
#include <gtest/gtest.h>

#include "installer/SharedConstants.h"

#include <string>
#include <vector>

namespace
{
// Keeps empty pieces, so n line feeds always give n + 1 lines: "a\n\nb" gives "a", "" and "b". On
// the last piece find returns npos, so end - start wraps to a huge count, and substr takes the
// rest of the text.
std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;

    for (;;)
    {
        const auto end = text.find ('\n', start);
        lines.push_back (text.substr (start, end - start));

        if (end == std::string::npos)
            return lines;

        start = end + 1;
    }
}
} // namespace

TEST (LicenceText, HoldsOnlyPrintableAsciiAndLineFeeds)
{
    const std::string text = kv_eula.toStdString();

    // Built by the narrow constructor: anything beyond 7-bit ASCII would have been mangled.
    ASSERT_EQ ((size_t)kv_eula.length(), text.size());

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = (unsigned char)text[i];
        EXPECT_TRUE (c == '\n' || (c >= 0x20 && c < 0x7f)) << "character " << (int)c << " at " << i;
    }

    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.find ('\t'), std::string::npos);
}

TEST (LicenceText, OneParagraphPerLineInEightBlocks)
{
    const std::string text = kv_eula.toStdString();
    ASSERT_FALSE (text.empty());
    // A trailing line feed would make splitLines end with an empty line, which the separator check
    // below would reject.
    EXPECT_NE (text.back(), '\n');

    const auto lines = splitLines (text);
    ASSERT_EQ (lines.size(), 18u);

    int paragraphs = 0, separators = 0;
    size_t longest = 0;

    for (size_t i = 0; i < lines.size(); ++i)
    {
        if (lines[i].empty())
        {
            ++separators;
            // A separator stands alone between two paragraphs, never at either end.
            EXPECT_TRUE (i > 0 && i + 1 < lines.size() && !lines[i - 1].empty() && !lines[i + 1].empty())
                << "line " << i;
        }
        else
        {
            ++paragraphs;
            longest = std::max (longest, lines[i].size());
            EXPECT_NE (lines[i].front(), ' ') << "line " << i;
            EXPECT_NE (lines[i].back(), ' ') << "line " << i;
        }
    }

    EXPECT_EQ (paragraphs, 11);
    EXPECT_EQ (separators, 7);
    EXPECT_GT (longest, 500u);
    EXPECT_LT (longest, 1000u);
    EXPECT_GT (text.size(), 4000u);
    EXPECT_LT (text.size(), 6000u);
}

TEST (LicenceText, NamesTheProductAndTheMaker)
{
    EXPECT_TRUE (kv_eula.startsWith ("END-USER LICENSE AGREEMENT FOR VELTRIN 2\n"));
    EXPECT_TRUE (kv_eula.contains ("Veltrin 2"));
    EXPECT_TRUE (kv_eula.contains ("Korvane"));
}
