#include "document/formats/typed_save.h"

#include "document/analysis/detect_value_type.h"
#include "document/errors.h"
#include "document/formats/element_types.h"
#include "document/formats/typed_file.h"

namespace vendramo {

namespace {
constexpr std::uint8_t kIntegerKind = 1;
}

std::optional<int> SavedTypeOf(std::uint8_t detected) noexcept {
    const int kind = detected / 10, level = detected % 10;
    if (kind != kIntegerKind || level < 1 || level > 5)
        return std::nullopt;
    return level; // the ladder's levels are the first five type codes
}

int SaveTypedFile(const ValueTable& table, const std::string& path, char decimalSeparator, const Progress& progress) {
    // The type is detected once, for the record width and the caller's report.
    const std::uint8_t detected = DetectValueType(table, decimalSeparator, progress.Part(0, 1, 3));
    const std::optional<int> typeCode = SavedTypeOf(detected);
    if (!typeCode)
        throw NoRecordTypeError(detected);
    const int width = Width(*typeCode);
    CheckRecordValues(table, width, progress.Part(1, 1, 3));
    WriteRecords(table, path, width, progress.Part(2, 1, 3));
    return *typeCode;
}

} // namespace vendramo
