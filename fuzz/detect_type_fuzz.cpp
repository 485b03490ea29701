// Type detection over tables made from random records or random lines and
// then edited at random. Runs of records are judged through a shortcut (their
// largest value); the answer must be the one the plain rule gives over every
// row's text, and the one the same lines give once loaded as a table file.
#include "fuzz_support.h"

#include "document/analysis/detect_value_type.h"
#include "document/files/big_buffer.h"
#include "document/formats/typed_file.h"
#include "document/table/text_lines.h"

#include <cstring>
#include <memory>

using namespace vendramo;
using namespace vendramo::fuzz;

namespace {

// The detection rule as stated, one value after another, without shortcuts.
std::uint8_t referenceCode(const std::vector<std::string>& lines, char separator) {
    int kind = 1;
    int level = 1;
    bool oneCharacter = true;
    for (const auto& line : lines) {
        const std::string_view value = ValueOf(line);
        if (value.empty())
            continue;
        oneCharacter = oneCharacter && value.size() == 1;
        if (kind == 1) {
            if (const auto x = ParseInteger(value))
                level = ClimbLadder(level, *x);
            else
                kind = 2;
        }
        if (kind == 2 && !IsFloatText(value, separator))
            kind = 3;
    }
    if (kind == 3 && !oneCharacter)
        kind = 4;
    return static_cast<std::uint8_t>(10 * kind + level);
}

} // namespace

// Input: one byte of settings (records or lines, decimal separator, record
// width), then the records or the text; the edits' choices come from the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t settings = data[0];
    ++data;
    --size;
    const bool fromRecords = settings & 1;
    const char separator = settings & 2 ? ',' : '.';
    const int width = 1 + ((settings >> 2) & 3);

    ValueTable table;
    TableModel model;
    OpenFromBytes(data, size, fromRecords, width, table, model);
    FuzzedDataProvider in(data, size);
    ApplyEdits(in, table, model);

    if (table.Count() == 0) {
        try {
            (void)DetectValueType(table, separator);
            Fail("detection on an empty table did not throw");
        } catch (const ListIndexError&) {
        }
        return 0;
    }
    const std::uint8_t code = DetectValueType(table, separator);
    const std::uint8_t want = referenceCode(model.lines, separator);
    FUZZ_CHECK(code == want, "code " + std::to_string(code) + " instead of " + std::to_string(want));

    const std::string text = JoinCrLf(model.lines);
    ValueTable asText;
    asText.LoadLines(
        std::make_shared<const TextLines>(BufferOf(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    FUZZ_CHECK(DetectValueType(asText, separator) == code, "the same lines as text detect otherwise");
    return 0;
}
