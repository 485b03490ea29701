/*
 * Sets the file, type code and modified mark together, so no change mark outlives the document it
 * belonged to.
 */
#include "document/document_state.h"

#include <utility>

namespace vendramo {

void DocumentState::MakeNew() noexcept {
    file.reset();
    typeCode = 0;
    modified = false;
}

void DocumentState::Became(std::filesystem::path path, FileFormat newFormat, int newTypeCode) {
    file = std::move(path);
    format = newFormat;
    typeCode = newTypeCode;
    modified = false;
}

} // namespace vendramo
