// Where an in-place save on Linux puts the copy of a file's old bytes (see
// interrupted_save.h), so that the save and the recovery after a killed
// save look in the same places. Linux's files alone save in place.
#pragma once

#include <string>

namespace vendramo {

// The name the copy first tries beside the file, or empty when it would be
// too long for a name. Where that name is taken, the copy takes another
// (".NAME.vendramo-XXXXXXXX.old"); in the state folder it is named after
// the file's identity (see save_record.h). The save's record says which.
std::string CopyNameBeside(const std::string& name);

} // namespace vendramo
