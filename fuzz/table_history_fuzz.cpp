// The change history: long random runs of edits, inserts, deletes of
// single rows and of selected runs of rows, pastes, copies of runs of rows,
// renumbering, changes of values and replacements by rule over runs of
// rows, groups, loading, undo and redo, on a table opened from records or
// from text, checked after every operation against the plain model and
// against what a view learns from the table's notifications; at the end,
// undoing everything must give back the opened rows and redoing everything
// the last ones.
#include "fuzz_support.h"

#include "document/files/big_buffer.h"
#include "document/formats/typed_file.h"
#include "document/table/text_lines.h"

#include <cstring>
#include <memory>

using namespace vendramo;
using namespace vendramo::fuzz;

// Input: one byte of settings (records or text, the record width, how much
// of the input is the file), the file's bytes, and then the operations'
// choices, taken from the end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t settings = data[0];
    ++data;
    --size;
    const bool fromRecords = settings & 1;
    const int width = 1 + ((settings >> 1) & 3);
    const std::size_t fileSize = std::min<std::size_t>(size, (settings >> 3) * 8u);

    ValueTable table;
    TableModel model;
    OpenFromBytes(data, fileSize, fromRecords, width, table, model);
    model::ViewOfTable view(table);
    table.Subscribe(view);

    FuzzedDataProvider in(data + fileSize, size - fileSize);
    PickFrom pick{in};
    for (int step = 0; step < 400 && in.remaining_bytes() > 0; ++step)
        if (const auto difference = model::ApplyRandomOperation(pick, table, model, &view))
            Fail("table and model differ", *difference);
    if (const auto difference = model::UndoAndRedoEverything(table, model, &view))
        Fail("undo and redo", *difference);
    return 0;
}
