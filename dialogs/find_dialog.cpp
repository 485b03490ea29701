#include "dialogs/find_dialog.h"
