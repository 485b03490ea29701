#include "document/row_clipboard.h"
