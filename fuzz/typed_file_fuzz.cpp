// The typed-file round trip: random records of a random width are read from
// a file, shown as a table, perhaps edited, checked for a width and written
// back (and now and then written as a table file as well). Whatever the checks let through must come out as the low bytes of
// each value; whatever they refuse must be refused for the first bad row and
// leave the file that was there before as it was.
#include "fuzz_support.h"

#include "document/formats/table_file.h"
#include "document/formats/typed_file.h"

using namespace vendramo;
using namespace vendramo::fuzz;

namespace {

enum class Outcome { Saved, NoValue, OutOfRange, NotInteger };

const char* nameOf(Outcome o) {
    switch (o) {
    case Outcome::Saved:
        return "saved";
    case Outcome::NoValue:
        return "no value";
    case Outcome::OutOfRange:
        return "out of range";
    case Outcome::NotInteger:
        return "not an integer";
    }
    return "?";
}

// What checking the rows for `width`-byte records must say: the first row
// that cannot be stored decides.
Outcome expectedCheck(const std::vector<std::string>& lines, int width) {
    const std::int64_t low = width == 4 ? INT32_MIN : -(std::int64_t(1) << (8 * width - 1));
    const std::int64_t high = width == 4 ? INT32_MAX : (std::int64_t(1) << (8 * width)) - 1;
    for (const auto& line : lines) {
        const std::string_view value = ValueOf(line);
        if (value.empty())
            return Outcome::NoValue;
        const auto v = ParseInteger(value);
        if (!v)
            return Outcome::NotInteger;
        if (*v < low || *v > high)
            return Outcome::OutOfRange;
    }
    return Outcome::Saved;
}

std::string recordBytes(const std::vector<std::string>& lines, int width) {
    std::string bytes;
    for (const auto& line : lines) {
        const auto v = static_cast<std::uint32_t>(*ParseInteger(ValueOf(line)));
        for (int b = 0; b < width; ++b)
            bytes += static_cast<char>(v >> (8 * b));
    }
    return bytes;
}

} // namespace

// Input: one byte of settings (the width read, the width written), then the
// file's bytes; the edits' choices come from the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t settings = data[0];
    const std::string file(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int width = 1 + (settings & 3);
    const int saveWidth = settings & 0x10 ? 1 + ((settings >> 2) & 3) : width;

    const auto source = ScratchDir() / "in.bin";
    WriteBytes(source, file);
    const auto records = ReadRecords(source.string(), width);
    FUZZ_CHECK(records->width() == width && records->count() == file.size() / width, "record count");
    TableModel model;
    model.lines.clear();
    for (std::uint64_t i = 0; i < records->count(); ++i) {
        std::uint64_t v = 0;
        for (int b = width - 1; b >= 0; --b)
            v = v << 8 | static_cast<unsigned char>(file[i * width + b]);
        FUZZ_CHECK(records->at(i) == v, "record " + std::to_string(i));
        model.lines.push_back(std::to_string(i + 1) + "=" + std::to_string(v));
    }
    ValueTable table;
    table.LoadRecords(records);
    StartFrom(table, model);
    FuzzedDataProvider in(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const bool edited = in.ConsumeBool();
    if (edited)
        ApplyEdits(in, table, model);

    if (in.ConsumeBool()) {
        // Kept as a table file instead, runs of records are written as lines.
        const auto asText = ScratchDir() / "t.txt";
        WriteTableFile(table, asText.string());
        FUZZ_CHECK(ReadBytes(asText) == JoinCrLf(model.lines), "records written as a table file");
        std::filesystem::remove(asText);
    }

    const Outcome want = expectedCheck(model.lines, saveWidth);
    Outcome got = Outcome::Saved;
    try {
        CheckRecordValues(table, saveWidth);
    } catch (const SaveRefusedError& e) {
        got = std::string_view(e.what()).find("has no value") != std::string_view::npos ? Outcome::NoValue
                                                                                        : Outcome::OutOfRange;
    } catch (const ConvertError&) {
        got = Outcome::NotInteger;
    }
    FUZZ_CHECK(got == want, std::string("CheckRecordValues: ") + nameOf(got) + " instead of " + nameOf(want));

    // Writing needs only integers (the range is the check's business), and a
    // refused write keeps the old file.
    const auto target = ScratchDir() / "out.bin";
    WriteBytes(target, "old");
    bool allIntegers = true;
    for (const auto& line : model.lines)
        allIntegers = allIntegers && ParseInteger(ValueOf(line)).has_value();
    try {
        WriteRecords(table, target.string(), saveWidth);
        FUZZ_CHECK(allIntegers, "WriteRecords wrote a value that is no integer");
    } catch (const ConvertError&) {
        FUZZ_CHECK(!allIntegers, "WriteRecords refused integers");
        FUZZ_CHECK(ReadBytes(target) == "old", "a refused write changed the file");
        FUZZ_CHECK(ScratchEntries() == (std::vector<std::string>{"in.bin", "out.bin"}), "a temporary file was left");
        return 0;
    }
    const std::string written = ReadBytes(target);
    FUZZ_CHECK(written == recordBytes(model.lines, saveWidth), "written records");
    if (!edited && saveWidth == width && want == Outcome::Saved)
        FUZZ_CHECK(written == file.substr(0, records->count() * width), "unchanged records differ from the file");

    if (want == Outcome::Saved) {
        // Read back, the values are the same numbers (as the width reads them).
        const auto back = ReadRecords(target.string(), saveWidth);
        FUZZ_CHECK(back->count() == model.lines.size(), "records read back");
        const std::uint64_t mask = saveWidth == 4 ? 0xFFFFFFFFu : (std::uint64_t(1) << (8 * saveWidth)) - 1;
        for (std::uint64_t i = 0; i < back->count(); ++i) {
            const auto v = static_cast<std::uint32_t>(*ParseInteger(ValueOf(model.lines[i])));
            FUZZ_CHECK(back->at(i) == (v & mask), "record read back " + std::to_string(i));
        }
    }
    return 0;
}
