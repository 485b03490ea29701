// Inputs the fuzz targets in fuzz/ found to break the document core, kept as
// ordinary cases. Some only fail visibly under the sanitizers
// (tools/sanitize.sh), which is how the fuzzers caught them.
#include "document/analysis/detect_value_type.h"
#include "document/errors.h"
#include "document/files/big_buffer.h"
#include "document/table/text_lines.h"
#include "document/table/value_table.h"
#include "tests/support/test_support.h"

using namespace vendramo;
using namespace vendramo::test;

// An empty file is read into a buffer with no memory behind it; looking for
// the NUL that ends the text handed memchr a null pointer. A text that a NUL
// ends at once must come out the same.
TEST(FuzzFindings, AnEmptyTextHasNoLines) {
    for (const std::string_view bytes : {std::string_view(), std::string_view("\0a=1\r\n", 6)}) {
        SCOPED_TRACE(bytes.size());
        auto lines = std::make_shared<const TextLines>(bytes.empty() ? BigBuffer() : bufferOf(bytes));
        EXPECT_EQ(lines->count(), 0u);
        EXPECT_TRUE(lines->crlfThroughout());
        EXPECT_TRUE(lines->keysAreIntegers(0, 0));
        EXPECT_EQ(spanOf(*lines, 0, 0), "");

        ValueTable table;
        table.LoadLines(lines);
        EXPECT_EQ(table.Count(), 0);
        EXPECT_EQ(table.RowCount(), 2);
        EXPECT_FALSE(table.IsEmptyRow(GridRow(1)));
        EXPECT_THROW(DetectValueType(table, '.'), ListIndexError);
    }
}
